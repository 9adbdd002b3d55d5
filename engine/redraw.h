#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/render.h"

namespace nf {

// A box on screen in pixels, y down, covering [x0, x1) × [y0, y1).
struct ScreenBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return !(x1 > x0 && y1 > y0); }
  float Area() const { return Empty() ? 0 : (x1 - x0) * (y1 - y0); }
  bool Overlaps(const ScreenBox& o) const { return !Empty() && !o.Empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  ScreenBox Union(const ScreenBox& o) const;
  ScreenBox Intersect(const ScreenBox& o) const;
  constexpr bool operator==(const ScreenBox&) const = default;
};

// Which parts of a retained picture a frame must draw again.
//
// Every frame the device reports each item it draws, in drawing order, with
// the box on screen its pixels fall in. Items are matched with the previous
// frame's by what drew them (DrawItem::source and part), keeping the order
// of the matched ones; an item that changed (sprite, colour, transform,
// text...) damages its old box and its new one, and so does an item that
// appeared, went, or moved past others in the order. A pixel outside every
// damaged box is then covered by the same items in the same order as in the
// previous frame and keeps its colour; redrawing a box means clearing it and
// drawing, clipped to it, every item whose box meets it.
class RedrawTracker {
 public:
  // Damage left in more boxes than this is merged until it fits: each box
  // is a pass over the frame's items.
  static constexpr size_t MAX_BOXES = 32;
  // Two boxes whose bounding box adds at most this many pixels to theirs
  // are drawn as one.
  static constexpr float CHEAP_MERGE = 1024;
  // Damage covering more of the screen than this redraws the whole screen.
  static constexpr float WHOLE_SHARE = 0.6f;
  // Pixels added around each damaged box: filtering and the rounding of the
  // clip rectangle to device pixels reach a little past a quad's corners.
  static constexpr float MARGIN = 2;

  // Starts a frame drawn on `screen` with `list`'s view (camera and clear
  // colour); a different screen or view from the last frame's damages all.
  void Begin(ScreenBox screen, const DrawList& list);
  // The next item in drawing order and its box (empty when it draws
  // nothing). An item that is `drawnWhole` must never be drawn clipped: a
  // box to draw again that meets it grows until it holds all of it, unless
  // the part of the item within that box lies inside `exact`, where a
  // clipped draw gives the pixels of a whole one (the even middle of a
  // sprite: every texel there alike).
  void Add(const DrawItem& item, ScreenBox box, bool drawnWhole = false, ScreenBox exact = {});
  // The boxes to draw again, whole pixels within the screen, at most
  // MAX_BOXES and none overlapping another; empty when nothing changed.
  const std::vector<ScreenBox>& End();
  // The next frame draws the whole screen (the retained picture was lost).
  void Invalidate() { whole_ = true; }

 private:
  struct Key {
    ObjectId source;
    uint32_t part = 0;
    constexpr bool operator==(const Key&) const = default;
  };
  // An item as drawn in one frame.
  struct Drawn {
    Key key;
    DrawItem item;
    ScreenBox box;
    bool drawnWhole = false;
    ScreenBox exact;
  };

  void Damage(const ScreenBox& box);
  // `box` grown by MARGIN to whole pixels, within the screen.
  ScreenBox Grown(const ScreenBox& box) const;
  // Grows the damage over every item drawn whole that it meets, merging
  // boxes that come to overlap, until no box cuts such an item.
  void HoldWholeItems();
  // Fills the two frames' matches (-1: none); false when a key repeats.
  bool Match();
  void Merge();

  ScreenBox screen_;
  Vec2 camera_;
  float orthographicSize_ = 0;
  Color clear_;
  bool whole_ = true;        // nothing is retained yet
  std::vector<Drawn> last_;  // the previous frame's items, in order
  std::vector<Drawn> next_;  // this frame's; slots are reused from frame to frame
  size_t count_ = 0;         // items added this frame
  uint32_t unkeyed_ = 0;     // items without a source added this frame
  std::vector<int> lastToNext_, nextToLast_;
  struct Sorted {
    Key key;
    int index;
    bool next;
  };
  std::vector<Sorted> sorted_;
  std::vector<ScreenBox> damage_;
  std::vector<ScreenBox> boxes_;
};

}  // namespace nf
