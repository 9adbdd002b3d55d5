#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/resources.h"

namespace nf {

// Sorting layers, drawn in this order.
enum class SortingLayer { Default = 0, Element = 1, UI = 2 };
SortingLayer SortingLayerFromName(const std::string& name);
const char* SortingLayerName(SortingLayer layer);

enum class DrawSpace { World, Screen };

// One textured or plain quad. `transform` maps the unit square centred on the
// origin to world units (World) or to screen pixels (Screen, y down).
struct DrawItem {
  std::shared_ptr<Sprite> sprite;  // null: a plain rectangle of `color`
  Color color;
  Affine2 transform;
  DrawSpace space = DrawSpace::World;
  SortingLayer layer = SortingLayer::Default;
  int order = 0;
  std::string debugName;  // the node's name, for tests and debugging
  // What drew the item, the same from frame to frame: the submitting
  // component and a number of the item within it (a particle's). Unique in a
  // frame; an item with no source is matched by its place among such items.
  ObjectId source;
  uint32_t part = 0;
  // Text instead of a quad when non-empty (screen space): drawn inside
  // `transform`'s box with the given size and alignment (-1 left, 0 centre, 1 right).
  std::string text;
  float fontSize = 0;
  int align = 0;
  bool bold = false;
  // Nine-slice: the drawn box measured in sprite pixels, so a border of n
  // pixels takes n / sliceSize of the box. Zero stretches the whole sprite.
  Vec2 sliceSize{};

  // Whether `o` puts the same pixels on the same screen: every field but the
  // names (debugName, source, part) and the sort keys (layer, order), which
  // decide nothing more once the list is in drawing order.
  bool SamePixels(const DrawItem& o) const {
    return sprite == o.sprite && color == o.color && transform == o.transform && space == o.space &&
           fontSize == o.fontSize && align == o.align && bold == o.bold && sliceSize == o.sliceSize && text == o.text;
  }
};

// What one frame draws: the world sprites sorted by layer and order under the
// camera, then the screen-space UI in tree order.
struct DrawList {
  Vec2 cameraPosition{};
  float orthographicSize = 5;
  Color clearColor{0.11f, 0.13f, 0.18f, 1};
  std::vector<DrawItem> world;
  std::vector<DrawItem> screen;
  void Clear() {
    world.clear();
    screen.clear();
  }
};

}  // namespace nf
