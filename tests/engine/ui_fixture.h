#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/scene_node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "tests/test_support.h"

namespace nf::test {

// An engine on the null devices with a "UICanvas" and helpers to lay out
// rect nodes and to script the pointer through whole frames.
class UiTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    canvasNode = engine->Root().CreateChild("UICanvas");
    canvas = canvasNode->AddComponent<Canvas>();
  }

  // A child with a RectTransform; `pos` is its anchored position.
  SceneNode* Rect(SceneNode* parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot,
                  Vec2 sizeDelta, Vec2 pos = {}) {
    SceneNode* node = parent->CreateChild(name);
    auto* rt = node->AddComponent<RectTransform>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->pivot = pivot;
    rt->sizeDelta = sizeDelta;
    node->SetLocalPosition({pos.x, pos.y, 0});
    return node;
  }
  // A centred box of `size` at anchored position `pos`.
  SceneNode* Box(SceneNode* parent, const std::string& name, Vec2 size, Vec2 pos = {}) {
    return Rect(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, size, pos);
  }

  // One frame with the pointer in this state.
  void Pointer(bool down, Vec2 at) {
    platform->SetPointer(down, at);
    engine->Frame();
  }
  // Press at `from`, hold a frame, move to `to` and release there.
  void Tap(Vec2 from, Vec2 to) {
    Pointer(true, from);
    Pointer(true, from);
    Pointer(true, to);
    Pointer(false, to);
  }
  void Tap(Vec2 at) { Tap(at, at); }

  SceneNode* canvasNode = nullptr;
  Canvas* canvas = nullptr;
};

inline void ExpectRectNear(const nf::Rect& actual, const nf::Rect& expected, float tolerance = 0.01f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
  EXPECT_NEAR(actual.h, expected.h, tolerance);
}

}  // namespace nf::test
