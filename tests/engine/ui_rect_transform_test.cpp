/*
 * Checks how anchors, pivot, size, position and scale become a rectangle in screen pixels, and
 * that images are drawn there. Nodes hang under the fixture's canvas, and the layout tests read
 * bounds straight after a change without running a frame; only the drawing test runs one, to fill
 * the draw list. Canvas y goes up and screen y goes down, so expected values are flipped.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "tests/engine/ui_fixture.h"

namespace nf {
namespace {

using test::ExpectRectNear;
using test::UiTest;

class UiRectTransformTest : public UiTest {};

// The scale is the smaller of width / 720 and height / 1280, and the canvas size is the screen
// divided by it. For 1280x1280 that is min(1.78, 1) = 1, which leaves a canvas 1280 units wide.
TEST_F(UiRectTransformTest, CanvasScalesTheReferenceToFitAndExpandsAlongTheLongerSide) {
  struct Case {
    Vec2 screen;
    float scale;
    Vec2 size;
  } cases[] = {
      {{720, 1280}, 1, {720, 1280}},
      {{1080, 1920}, 1.5f, {720, 1280}},
      {{360, 640}, 0.5f, {720, 1280}},
      {{1280, 1280}, 1, {1280, 1280}},  // wider: more canvas width
      {{720, 1600}, 1, {720, 1600}},    // taller: more canvas height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
    platform->SetScreenSize(c.screen);
    EXPECT_FLOAT_EQ(canvas->ScaleFactor(), c.scale);
    EXPECT_FLOAT_EQ(canvas->Size().x, c.size.x);
    EXPECT_FLOAT_EQ(canvas->Size().y, c.size.y);
  }
}

// Screen rects (pixels, top-left origin) of one layout on a 720x1280 screen;
// on 1080x1920 every number is 1.5 times as large.
TEST_F(UiRectTransformTest, AnchorsPivotAndPositionPlaceTheRectOnBothScreens) {
  struct Case {
    const char* name;
    // sizeDelta is added to the span between the anchors: full stretch with -40 gives 720 - 40 =
    // 680, while equal anchors leave sizeDelta as the size itself. The pivot is the point of the
    // rect that pos places: for bottom-right, the right edge is at 720 - 10 = 710 and the bottom
    // at 1280 - 10 = 1270.
    Vec2 anchorMin, anchorMax, pivot, sizeDelta, pos;
    nf::Rect at720;
  } cases[] = {
      {"centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, {260, 590, 200, 100}},
      {"top-left", {0, 1}, {0, 1}, {0, 1}, {100, 50}, {20, -30}, {20, 30, 100, 50}},
      {"bottom-right", {1, 0}, {1, 0}, {1, 0}, {100, 100}, {-10, 10}, {610, 1170, 100, 100}},
      {"stretch with margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -40}, {0, 0}, {20, 20, 680, 1240}},
      {"top bar", {0, 1}, {1, 1}, {0.5f, 1}, {0, 120}, {0, 0}, {0, 0, 720, 120}},
      {"moved up", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100}, {0, 200}, {310, 390, 100, 100}},
  };
  for (Vec2 screen : {Vec2{720, 1280}, Vec2{1080, 1920}}) {
    platform->SetScreenSize(screen);
    // Both screens have the same shape, so one factor serves x and y.
    float k = screen.x / 720;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(screen.x)));
      SceneNode* node = Rect(canvasNode, c.name, c.anchorMin, c.anchorMax, c.pivot, c.sizeDelta, c.pos);
      ExpectRectNear(node->GetComponent<RectTransform>()->ScreenBounds(),
                     {c.at720.x * k, c.at720.y * k, c.at720.w * k, c.at720.h * k});
      engine->DestroyImmediate(node);
    }
  }
}

TEST_F(UiRectTransformTest, ScaleActsAboutThePivotAndCarriesToChildren) {
  // Pivot at the bottom-left: doubling grows the box right and up only.
  SceneNode* grow = Rect(canvasNode, "grow", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100});
  // The pivot stays at screen (360, 640), so the doubled box covers x 360..560 and y 440..640.
  grow->SetLocalScale({2, 2, 1});
  ExpectRectNear(RectTransform::LayoutOf(grow).ScreenBounds(), {360, 440, 200, 200});

  // A half-size parent halves its child, anchored to the parent's top-right.
  SceneNode* parent = Box(canvasNode, "parent", {400, 400});
  parent->SetLocalScale({0.5f, 0.5f, 1});
  // The halved parent covers x 260..460 and y 540..740. The child's top-right corner sits on (460,
  // 540) and its 100 units shrink to 50, so it starts at x 410.
  SceneNode* child = Rect(parent, "child", {1, 1}, {1, 1}, {1, 1}, {100, 100});
  ExpectRectNear(RectTransform::LayoutOf(parent).ScreenBounds(), {260, 540, 200, 200});
  ExpectRectNear(RectTransform::LayoutOf(child).ScreenBounds(), {410, 540, 50, 50});

  // Squashing the height, as the spring effect does, keeps the width.
  parent->SetLocalScale({1, 0.95f, 1});
  // 400 * 0.95 = 380, taken evenly from both ends because the pivot is central: the top moves from
  // 440 to 450.
  ExpectRectNear(RectTransform::LayoutOf(parent).ScreenBounds(), {160, 450, 400, 380});
}

TEST_F(UiRectTransformTest, PlainNodesStretchOverTheirParentAndNodesOutsideACanvasHaveNoLayout) {
  SceneNode* layer = canvasNode->CreateChild("Panel");  // no RectTransform
  SceneNode* view = layer->CreateChild("HomePanel");
  SceneNode* corner = Rect(view, "corner", {0, 0}, {0, 0}, {0, 0}, {10, 10});
  ExpectRectNear(RectTransform::LayoutOf(layer).ScreenBounds(), {0, 0, 720, 1280});
  // The corner's bottom edge is on the screen's bottom, 1280, through two plain nodes that each
  // pass on the full canvas area.
  ExpectRectNear(RectTransform::LayoutOf(corner).ScreenBounds(), {0, 1270, 10, 10});
  // A plain node's position still moves what it holds.
  view->SetLocalPosition({-920, 0, 0});
  ExpectRectNear(RectTransform::LayoutOf(corner).ScreenBounds(), {-920, 1270, 10, 10});

  SceneNode* world = engine->Root().CreateChild("world");
  SceneNode* stray = Box(world, "stray", {10, 10});
  // The node has a RectTransform, but no ancestor is a canvas, so the returned layout tests as
  // false.
  EXPECT_FALSE(RectTransform::LayoutOf(stray));
}

TEST_F(UiRectTransformTest, ImageDrawsItsRectInScreenSpaceInTreeOrder) {
  platform->SetScreenSize({1080, 1920});
  SceneNode* back = Rect(canvasNode, "back", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0});
  back->AddComponent<Image>()->color = {0, 0, 0, 0.5f};
  SceneNode* box = Box(canvasNode, "box", {200, 100}, {0, 200});
  box->AddComponent<Image>();
  SceneNode* hidden = Box(canvasNode, "hidden", {10, 10});
  hidden->AddComponent<Image>();
  // An inactive node must add no draw item, hence the two items expected below.
  hidden->SetActive(false);
  engine->Frame();

  const auto& items = engine->LastDrawList().screen;
  // Stops the test here on a wrong count, since the lines below index both items.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].debugName, "back");
  EXPECT_EQ(items[1].debugName, "box");
  const DrawItem& item = items[1];
  EXPECT_EQ(item.space, DrawSpace::Screen);
  // The unit square's top-left (y down) lands on the rect's top-left pixel.
  Vec2 topLeft = item.transform.Apply({-0.5f, -0.5f});
  Vec2 bottomRight = item.transform.Apply({0.5f, 0.5f});
  // At 720x1280 the box covers x 260..460 and y 390..490; times 1.5 that is 390..690 and 585..735.
  EXPECT_NEAR(topLeft.x, 390, 0.01);
  EXPECT_NEAR(topLeft.y, 585, 0.01);
  EXPECT_NEAR(bottomRight.x, 690, 0.01);
  EXPECT_NEAR(bottomRight.y, 735, 0.01);
}

}  // namespace
}  // namespace nf
