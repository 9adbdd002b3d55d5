#include "engine/redraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace nf {
namespace {

const ScreenBox SCREEN{0, 0, 720, 1280};

// A plain quad of 40x40 pixels at (x, y) in screen space, drawn by source n.
DrawItem Quad(uint32_t n, float x, float y, float size = 40) {
  DrawItem item;
  item.space = DrawSpace::Screen;
  item.color = {0.5f, 0.5f, 0.5f, 1};
  item.transform = Affine2::Trs({x + size / 2, y + size / 2}, 0, {size, size});
  item.source = ObjectId{1, n, 1};
  return item;
}

ScreenBox BoxOf(const DrawItem& item) {
  Vec2 a = item.transform.Apply({-0.5f, -0.5f}), b = item.transform.Apply({0.5f, 0.5f});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

class RedrawTrackerTest : public ::testing::Test {
 protected:
  std::vector<ScreenBox> Frame(const std::vector<DrawItem>& items, const DrawList& view = {}) {
    tracker.Begin(SCREEN, view);
    for (const DrawItem& item : items) tracker.Add(item, BoxOf(item));
    return tracker.End();
  }
  static bool Covered(const std::vector<ScreenBox>& boxes, const ScreenBox& b) {
    for (const ScreenBox& box : boxes)
      if (box.x0 <= b.x0 && box.y0 <= b.y0 && box.x1 >= b.x1 && box.y1 >= b.y1) return true;
    return false;
  }
  static bool Touches(const std::vector<ScreenBox>& boxes, const ScreenBox& b) {
    for (const ScreenBox& box : boxes)
      if (box.Overlaps(b)) return true;
    return false;
  }
  static bool IsWhole(const std::vector<ScreenBox>& boxes) { return boxes.size() == 1 && boxes[0] == SCREEN; }

  RedrawTracker tracker;
};

TEST_F(RedrawTrackerTest, TheFirstFrameIsWholeAndAnUnchangedOneDrawsNothing) {
  std::vector<DrawItem> items = {Quad(1, 100, 100), Quad(2, 300, 300)};
  EXPECT_TRUE(IsWhole(Frame(items)));
  EXPECT_TRUE(Frame(items).empty());
  tracker.Invalidate();
  EXPECT_TRUE(IsWhole(Frame(items)));
}

// Each change damages the boxes of the item it concerns, old and new, and
// leaves a far item alone.
TEST_F(RedrawTrackerTest, AChangeDamagesTheOldAndTheNewBoxOfItsItemOnly) {
  const DrawItem a = Quad(1, 100, 100), b = Quad(2, 400, 100), far = Quad(3, 600, 1200);
  DrawItem moved = b;
  moved.transform.tx += 120;
  DrawItem recoloured = b;
  recoloured.color.g = 0.9f;
  DrawItem retexted = b;
  retexted.text = "12";
  DrawItem fresh = Quad(4, 250, 600);
  struct Case {
    const char* what;
    std::vector<DrawItem> next;
    std::vector<ScreenBox> damaged;
  };
  const Case cases[] = {
      {"moved", {a, moved, far}, {BoxOf(b), BoxOf(moved)}},
      {"recoloured", {a, recoloured, far}, {BoxOf(b)}},
      {"text changed", {a, retexted, far}, {BoxOf(b)}},
      {"gone", {a, far}, {BoxOf(b)}},
      {"new in the middle of the order", {a, fresh, b, far}, {BoxOf(fresh)}},
      {"moved past another in the order", {b, a, far}, {BoxOf(a)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tracker = RedrawTracker();
    Frame({a, b, far});
    std::vector<ScreenBox> boxes = Frame(c.next);
    ASSERT_FALSE(boxes.empty());
    EXPECT_FALSE(IsWhole(boxes));
    for (const ScreenBox& d : c.damaged) EXPECT_TRUE(Covered(boxes, d));
    EXPECT_FALSE(Touches(boxes, BoxOf(far)));
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].Overlaps(boxes[j]));
  }
}

// A new item among items that have no source shifts their places: those
// after it count as changed where they differ from the one before them.
TEST_F(RedrawTrackerTest, ItemsWithoutASourceAreMatchedByTheirPlace) {
  DrawItem x = Quad(0, 100, 100), y = Quad(0, 300, 100), z = Quad(0, 500, 100);
  x.source = y.source = z.source = ObjectId{};
  Frame({x, z});
  std::vector<ScreenBox> boxes = Frame({x, y, z});
  EXPECT_TRUE(Covered(boxes, BoxOf(y)));
  EXPECT_TRUE(Covered(boxes, BoxOf(z)));
  EXPECT_FALSE(Touches(boxes, BoxOf(x)));
}

TEST_F(RedrawTrackerTest, AMovedCameraARepeatedSourceOrAChangeOfMostOfTheScreenRedrawsAll) {
  std::vector<DrawItem> items = {Quad(1, 100, 100), Quad(2, 300, 300)};
  Frame(items);
  DrawList moved;
  moved.cameraPosition = {0.5f, 0};
  EXPECT_TRUE(IsWhole(Frame(items, moved)));

  Frame(items);
  EXPECT_TRUE(IsWhole(Frame({Quad(1, 100, 100), Quad(1, 300, 300)}))) << "two items claim one source";

  Frame(items);
  EXPECT_TRUE(IsWhole(Frame({Quad(1, 100, 100), Quad(2, 0, 0, 1100)})));
}

// A change that meets an item drawn whole (a scaled texture, sampled from
// where a clipped part starts) redraws all of that item, and whatever the
// grown box then meets of such items too; a plain one is cut where it may.
TEST_F(RedrawTrackerTest, ABoxThatMeetsAnItemDrawnWholeHoldsAllOfIt) {
  const DrawItem panel = Quad(1, 100, 100, 300), button = Quad(2, 380, 380, 100), plain = Quad(3, 100, 700, 300),
                 far = Quad(4, 600, 1200);
  DrawItem particle = Quad(5, 120, 120, 10), dot = Quad(6, 120, 720, 10);
  auto frame = [&](const DrawItem& p, const DrawItem& d) {
    tracker.Begin(SCREEN, {});
    tracker.Add(panel, BoxOf(panel), true);
    tracker.Add(button, BoxOf(button), true);
    tracker.Add(plain, BoxOf(plain), false);
    tracker.Add(far, BoxOf(far), true);
    tracker.Add(p, BoxOf(p), true);
    tracker.Add(d, BoxOf(d), true);
    return tracker.End();
  };
  frame(particle, dot);
  particle.transform.ty += 3;
  dot.transform.ty += 3;
  std::vector<ScreenBox> boxes = frame(particle, dot);
  EXPECT_TRUE(Covered(boxes, BoxOf(panel)));
  EXPECT_TRUE(Covered(boxes, BoxOf(button))) << "it meets the grown box";
  EXPECT_FALSE(Covered(boxes, BoxOf(plain)));
  EXPECT_FALSE(Touches(boxes, BoxOf(far)));
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].Overlaps(boxes[j]));
}

// A box inside the even middle of an item drawn whole is cut there (every
// texel alike, a clipped draw is the whole one); one that reaches past it
// holds all of the item. Holding an item takes its own pixels only, so the
// quad that meets it edge to edge is not pulled in, nor the next.
TEST_F(RedrawTrackerTest, AnItemDrawnWholeIsCutInItsEvenMiddleAndHoldsNoNeighbour) {
  const DrawItem board = Quad(1, 100, 100, 500), a = Quad(2, 200, 200, 60), b = Quad(3, 260, 200, 60),
                 c = Quad(4, 320, 200, 60);
  const ScreenBox middle{120, 120, 580, 580};
  auto frame = [&](const DrawItem& spark) {
    tracker.Begin(SCREEN, {});
    tracker.Add(board, BoxOf(board), true, middle);
    for (const DrawItem* cell : {&a, &b, &c}) tracker.Add(*cell, BoxOf(*cell), true);
    tracker.Add(spark, BoxOf(spark), false);
    return tracker.End();
  };
  struct Case {
    const char* what;
    float x, y;
    bool board, a, b;
  };
  const Case cases[] = {{"in the board's middle", 400, 400, false, false, false},
                        {"over one square", 220, 220, false, true, false},
                        {"across the board's rim, holding all of it", 104, 400, true, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tracker.Invalidate();
    DrawItem spark = Quad(5, k.x, k.y, 10);
    frame(spark);
    spark.transform.ty += 3;
    std::vector<ScreenBox> boxes = frame(spark);
    EXPECT_EQ(Covered(boxes, BoxOf(board)), k.board);
    EXPECT_EQ(Covered(boxes, BoxOf(a)), k.a);
    EXPECT_EQ(Covered(boxes, BoxOf(b)), k.b);
    if (!k.board) {
      EXPECT_FALSE(Touches(boxes, BoxOf(c)));
    }
  }
}

// Changes all over the screen (drifting particles) stay small boxes, few
// enough to draw, each change inside one.
TEST_F(RedrawTrackerTest, ScatteredChangesMergeIntoFewBoxesThatCoverThemAll) {
  std::vector<DrawItem> before, after;
  for (uint32_t i = 0; i < 40; ++i) {
    float x = static_cast<float>((i * 97) % 680), y = static_cast<float>((i * 211) % 1240);
    before.push_back(Quad(i + 1, x, y, 12));
    after.push_back(Quad(i + 1, x, y + 1, 12));
  }
  Frame(before);
  std::vector<ScreenBox> boxes = Frame(after);
  EXPECT_LE(boxes.size(), RedrawTracker::MAX_BOXES);
  float area = 0;
  for (const ScreenBox& b : boxes) area += b.Area();
  EXPECT_LT(area, 0.1f * SCREEN.Area());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(Covered(boxes, BoxOf(before[i])));
    EXPECT_TRUE(Covered(boxes, BoxOf(after[i])));
  }
}

}  // namespace
}  // namespace nf
