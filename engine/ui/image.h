#pragma once

#include <memory>

#include "engine/resources.h"
#include "engine/ui/graphic.h"

namespace nf {

// A sprite, or a plain rectangle of `color` without one, filling its node's
// rect. A sprite with borders (its "name.png.json" side file) is drawn nine-
// sliced when `sliced` is on: the corners keep their size, the edges stretch
// along one axis and the centre along both. One sprite pixel of border is
// 100 / pixelsPerUnit / pixelsPerUnitMultiplier canvas units.
//
// Scene file fields (besides "color" and "raycastTarget", default true):
//   "sprite": resource path without extension ("ui/button")
//   "sliced": bool, default true (only matters for sprites with borders)
//   "pixelsPerUnitMultiplier": float, default 1 (larger: thinner borders)
class Image : public Graphic {
 public:
  std::shared_ptr<Sprite> sprite;
  bool sliced = true;
  float pixelsPerUnitMultiplier = 1;

  bool HasBorders() const;
  void Submit(DrawList& list) override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
