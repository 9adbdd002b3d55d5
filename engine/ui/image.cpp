/*
 * Turns a node's rect into one screen-space draw item, with or without a sprite. Submit drops
 * empty rects and fully transparent images first, and sets a slice size only for a sprite with
 * borders.
 */
#include "engine/ui/image.h"

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {
namespace {
// Canvas units per sprite pixel at 100 pixels per unit.
constexpr float REFERENCE_PIXELS_PER_UNIT = 100;
}  // namespace

bool Image::HasBorders() const {
  return sprite && (sprite->borderL > 0 || sprite->borderB > 0 || sprite->borderR > 0 || sprite->borderT > 0);
}

void Image::Submit(DrawList& list) {
  RectLayout layout = Layout();
  if (!layout || layout.size.x <= 0 || layout.size.y <= 0) return;
  Color c = DrawColor();
  c.a *= Owner()->Opacity();
  if (c.a <= 0) return;
  DrawItem item;
  item.sprite = sprite;
  item.color = c;
  item.transform = layout.BoxToScreen();
  item.space = DrawSpace::Screen;
  item.layer = SortingLayer::UI;
  item.debugName = Owner()->Name();
  item.source = Id();
  if (sliced && HasBorders()) {
    float ppu = sprite->pixelsPerUnit > 0 ? sprite->pixelsPerUnit : REFERENCE_PIXELS_PER_UNIT;
    float multiplier = pixelsPerUnitMultiplier > 0 ? pixelsPerUnitMultiplier : 1;
    float spritePixelsPerUnit = ppu / REFERENCE_PIXELS_PER_UNIT * multiplier;
    // The rect's size in sprite pixels. With 200 pixels per unit and multiplier 1 the factor is 2,
    // so a rect 300 units wide counts as 600 pixels and a 20 pixel border covers 10 units.
    item.sliceSize = {layout.size.x * spritePixelsPerUnit, layout.size.y * spritePixelsPerUnit};
  }
  list.screen.push_back(std::move(item));
}

void Image::Load(const nlohmann::json& j, SceneLoadContext&) {
  LoadGraphic(j);
  if (j.contains("sprite")) {
    std::string path = j["sprite"].get<std::string>();
    sprite = Resources::Load<Sprite>(path);
    // A failed load is not fatal: sprite stays null and the image becomes a plain rectangle.
    if (!sprite) Log::Warning("Image " + Owner()->Name() + ": missing sprite " + path);
  }
  sliced = j.value("sliced", sliced);
  pixelsPerUnitMultiplier = j.value("pixelsPerUnitMultiplier", pixelsPerUnitMultiplier);
}

NF_REGISTER_COMPONENT(Image);

}  // namespace nf
