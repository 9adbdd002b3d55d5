#pragma once

#include "engine/math.h"
#include "engine/renderer.h"
#include "engine/ui/rect_transform.h"

namespace nf {

// Something a canvas draws over its node's rect, in tree order (later is on
// top). The base of Image and Text.
//
// Scene file fields shared by every graphic:
//   "color": "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)] in 0..1
//   "raycastTarget": whether the pointer hits it (Image: true, Text: false)
class Graphic : public Renderer {
 public:
  Graphic* AsGraphic() final { return this; }
  Color color = Color::White();
  bool raycastTarget = true;
  // Multiplied into `color` when drawn; a Selectable sets it for its states.
  Color tint = Color::White();

  Color DrawColor() const {
    return {color.r * tint.r, color.g * tint.g, color.b * tint.b, color.a * tint.a};
  }
  RectLayout Layout() const { return RectTransform::LayoutOf(Owner()); }
  // Whether the pointer can hit this graphic at all (not where).
  bool IsRaycastTarget() const { return raycastTarget && IsActiveAndEnabled(); }

 protected:
  void LoadGraphic(const nlohmann::json& fields);
};

}  // namespace nf
