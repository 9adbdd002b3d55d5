#include "engine/redraw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nf {
namespace {

// More damaged boxes than this are first merged by a coarse grid of the
// screen: the pairwise merge is quadratic in their number per step.
constexpr size_t MAX_PAIRWISE = 64;
constexpr size_t GRID_COLUMNS = 4, GRID_ROWS = 8;

}  // namespace

ScreenBox ScreenBox::Union(const ScreenBox& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

ScreenBox ScreenBox::Intersect(const ScreenBox& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

void RedrawTracker::Begin(ScreenBox screen, const DrawList& list) {
  if (!(screen == screen_) || !(list.cameraPosition == camera_) || list.orthographicSize != orthographicSize_ ||
      !(list.clearColor == clear_))
    whole_ = true;
  screen_ = screen;
  camera_ = list.cameraPosition;
  orthographicSize_ = list.orthographicSize;
  clear_ = list.clearColor;
  count_ = 0;
  unkeyed_ = 0;
  damage_.clear();
}

void RedrawTracker::Add(const DrawItem& item, ScreenBox box, bool drawnWhole, ScreenBox exact) {
  if (count_ == next_.size()) next_.emplace_back();
  Drawn& d = next_[count_++];
  // An item with no source is known by its place among such items; the
  // generation 0 keeps these keys apart from every live object's.
  d.key = item.source ? Key{item.source, item.part} : Key{ObjectId{0, unkeyed_++, 0}, 0};
  d.item = item;  // reuses the capacity of the slot's strings
  d.box = box;
  d.drawnWhole = drawnWhole;
  d.exact = exact;
}

ScreenBox RedrawTracker::Grown(const ScreenBox& box) const {
  ScreenBox grown{std::floor(box.x0 - MARGIN), std::floor(box.y0 - MARGIN), std::ceil(box.x1 + MARGIN),
                  std::ceil(box.y1 + MARGIN)};
  return grown.Intersect(screen_);
}

void RedrawTracker::Damage(const ScreenBox& box) {
  if (box.Empty()) return;
  ScreenBox clipped = Grown(box);
  if (!clipped.Empty()) damage_.push_back(clipped);
}

void RedrawTracker::HoldWholeItems() {
  std::vector<ScreenBox>& d = damage_;
  for (bool grew = true; grew;) {
    grew = false;
    for (ScreenBox& b : d)
      for (const Drawn& item : last_) {
        if (!item.drawnWhole || item.box.Empty() || !item.box.Overlaps(b)) continue;
        ScreenBox cut = item.box.Intersect(b);
        if (!item.exact.Empty() && cut.x0 >= item.exact.x0 && cut.y0 >= item.exact.y0 && cut.x1 <= item.exact.x1 &&
            cut.y1 <= item.exact.y1)
          continue;
        // Its own pixels, no margin: a margin would reach the item beside it
        // and grow the box on from item to item.
        ScreenBox all = ScreenBox{std::floor(item.box.x0), std::floor(item.box.y0), std::ceil(item.box.x1),
                                  std::ceil(item.box.y1)}
                            .Intersect(screen_);
        ScreenBox u = b.Union(all);
        if (!(u == b)) b = u, grew = true;
      }
    if (!grew) break;
    // Grown boxes may now overlap: one box for each pair, then look again.
    for (size_t i = 0; i < d.size(); ++i)
      for (size_t j = i + 1; j < d.size();) {
        if (d[i].Overlaps(d[j])) {
          d[i] = d[i].Union(d[j]);
          d[j] = d.back();
          d.pop_back();
          j = i + 1;
        } else {
          ++j;
        }
      }
  }
}

bool RedrawTracker::Match() {
  lastToNext_.assign(last_.size(), -1);
  nextToLast_.assign(count_, -1);
  sorted_.clear();
  for (size_t i = 0; i < last_.size(); ++i) sorted_.push_back({last_[i].key, static_cast<int>(i), false});
  for (size_t j = 0; j < count_; ++j) sorted_.push_back({next_[j].key, static_cast<int>(j), true});
  auto less = [](const Sorted& a, const Sorted& b) {
    const ObjectId &x = a.key.source, &y = b.key.source;
    if (x.table != y.table) return x.table < y.table;
    if (x.index != y.index) return x.index < y.index;
    if (x.generation != y.generation) return x.generation < y.generation;
    if (a.key.part != b.key.part) return a.key.part < b.key.part;
    return a.next < b.next;
  };
  std::sort(sorted_.begin(), sorted_.end(), less);
  for (size_t k = 0; k < sorted_.size(); ++k) {
    bool sameAsNext = k + 1 < sorted_.size() && sorted_[k + 1].key == sorted_[k].key;
    if (!sameAsNext) continue;
    const Sorted &a = sorted_[k], &b = sorted_[k + 1];
    if (a.next == b.next) return false;  // two items of one frame claim one key
    lastToNext_[a.index] = b.index;
    nextToLast_[b.index] = a.index;
  }
  return true;
}

const std::vector<ScreenBox>& RedrawTracker::End() {
  boxes_.clear();
  bool matched = !whole_ && Match();
  if (matched) {
    // Walks both frames in order. A pair is kept in step only when both are
    // next in their frames; whatever is passed over appeared, went or moved.
    int nLast = static_cast<int>(last_.size()), nNext = static_cast<int>(count_);
    int i = 0, j = 0;
    while (i < nLast || j < nNext) {
      if (i < nLast && j < nNext && lastToNext_[i] == j) {
        if (!(last_[i].box == next_[j].box) || !last_[i].item.SamePixels(next_[j].item)) {
          // A small step overlaps where it came from: one box for both.
          if (last_[i].box.Overlaps(next_[j].box)) Damage(last_[i].box.Union(next_[j].box));
          else Damage(last_[i].box), Damage(next_[j].box);
        }
        ++i, ++j;
      } else if (j < nNext && nextToLast_[j] < i) {
        Damage(next_[j].box);  // new, or its old place was passed already
        ++j;
      } else {
        Damage(last_[i].box);  // gone, or it comes later in this frame
        ++i;
      }
    }
  }
  // This frame becomes the retained one; the old slots are written over next.
  std::swap(last_, next_);
  last_.resize(count_);
  ScreenBox whole{std::floor(screen_.x0), std::floor(screen_.y0), std::ceil(screen_.x1), std::ceil(screen_.y1)};
  if (!matched) {
    whole_ = false;
    if (!whole.Empty()) boxes_.push_back(whole);
    return boxes_;
  }
  Merge();
  HoldWholeItems();
  float area = 0;
  for (const ScreenBox& b : damage_) area += b.Area();
  if (area > WHOLE_SHARE * whole.Area()) boxes_.push_back(whole);
  else boxes_ = damage_;
  return boxes_;
}

void RedrawTracker::Merge() {
  std::vector<ScreenBox>& d = damage_;
  auto mergeOverlaps = [&d] {
    for (size_t i = 0; i < d.size(); ++i)
      for (size_t j = i + 1; j < d.size();) {
        if (d[i].Overlaps(d[j])) {
          d[i] = d[i].Union(d[j]);
          d[j] = d.back();
          d.pop_back();
          j = i + 1;  // the grown box may meet one it missed
        } else {
          ++j;
        }
      }
  };
  mergeOverlaps();
  if (d.size() > MAX_PAIRWISE) {
    // Too many for the pairwise search below: one box per cell of a coarse
    // grid, by where each box's centre falls.
    std::vector<ScreenBox> cells(GRID_COLUMNS * GRID_ROWS);
    float w = screen_.x1 - screen_.x0, h = screen_.y1 - screen_.y0;
    for (const ScreenBox& b : d) {
      float cx = ((b.x0 + b.x1) / 2 - screen_.x0) / w, cy = ((b.y0 + b.y1) / 2 - screen_.y0) / h;
      size_t col = std::min(GRID_COLUMNS - 1, static_cast<size_t>(std::max(0.0f, cx) * GRID_COLUMNS));
      size_t row = std::min(GRID_ROWS - 1, static_cast<size_t>(std::max(0.0f, cy) * GRID_ROWS));
      cells[row * GRID_COLUMNS + col] = cells[row * GRID_COLUMNS + col].Union(b);
    }
    d.clear();
    for (const ScreenBox& c : cells)
      if (!c.Empty()) d.push_back(c);
    mergeOverlaps();
  }
  // Then the pair whose union adds the least area, while that is cheap or
  // there are too many boxes.
  while (d.size() >= 2) {
    size_t bi = 0, bj = 1;
    float bestCost = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < d.size(); ++i)
      for (size_t j = i + 1; j < d.size(); ++j) {
        float cost = d[i].Union(d[j]).Area() - d[i].Area() - d[j].Area();
        if (cost < bestCost) bi = i, bj = j, bestCost = cost;
      }
    if (bestCost > CHEAP_MERGE && d.size() <= MAX_BOXES) break;
    d[bi] = d[bi].Union(d[bj]);
    d[bj] = d.back();
    d.pop_back();
    mergeOverlaps();
  }
}

}  // namespace nf
