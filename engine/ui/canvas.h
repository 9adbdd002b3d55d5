#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace nf {

// The root of a screen-space UI tree (the scene's "UICanvas" node). Its
// children are laid out in canvas units: the reference resolution scaled to
// the screen by
//   scale = min(screenWidth / referenceWidth, screenHeight / referenceHeight)
// and the canvas rect is the whole screen divided by that scale. The reference
// rect therefore always fits on screen, a taller or wider screen adds canvas
// units along its longer side only, and full-screen panels (anchors 0..1)
// stretch to the screen edges. The canvas node's own position, rotation and
// scale are ignored; canvas space has its origin at the screen centre, x right,
// y up, one unit = `scale` screen pixels.
//
// Scene file fields:
//   "referenceResolution": [720, 1280]
// A canvas nested below another one starts a new screen-filling root.
class Canvas : public Component {
 public:
  Canvas* AsCanvas() final { return this; }
  Vec2 referenceResolution{720, 1280};

  // Screen pixels per canvas unit.
  float ScaleFactor() const;
  // The canvas rect in canvas units.
  Vec2 Size() const;
  // Canvas space (origin at the centre, y up) to screen pixels (origin
  // top-left, y down).
  Affine2 ToScreen() const;
  bool IsActive() const { return IsActiveAndEnabled(); }

  // The screen size the canvas fits: the running engine's backend, or Screen
  // when no engine exists.
  static Vec2 ScreenPixels();

  // Every live canvas of the running engine, in the order they were created
  // (the hit test walks these instead of the whole scene).
  static std::vector<Ref<Canvas>>& All();

  void Awake() override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
