#include <gtest/gtest.h>

#include <memory>

#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// An engine on the null devices with a full-screen button on a canvas.
struct Rig {
  explicit Rig(Vec2 screen) {
    Backend b = MakeNullBackend(screen);
    platform = static_cast<NullPlatform*>(b.platform.get());
    engine = std::make_unique<Engine>(std::move(b));
    SceneNode* canvasNode = engine->Root().CreateChild("UICanvas");
    canvasNode->AddComponent<Canvas>();
    SceneNode* node = canvasNode->CreateChild("Button");
    auto* rt = node->AddComponent<RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    button = node->AddComponent<Button>();
  }
  NullPlatform* platform = nullptr;
  std::unique_ptr<Engine> engine;
  Button* button = nullptr;
};

// Everything an engine holds ends with it: the next one starts from nothing,
// with no reset by hand in between.
TEST(EngineStateTest, ASecondEngineStartsFreshAfterTheFirst) {
  Log::SetQuiet(true);
  Ref<SceneNode> fromFirst;
  Sequence leftRunning;
  {
    Rig first({400, 800});
    fromFirst = first.button->Owner();
    first.platform->SetPointer(true, {200, 400});  // pressed, never released
    leftRunning = MakeSequence().AppendInterval(100);
    for (int i = 0; i < 10; ++i) first.engine->Frame();
    ASSERT_EQ(EventSystem::PressedSelectable(), first.button);
    ASSERT_TRUE(Input::PointerHeld());
    ASSERT_EQ(Screen::width(), 400);
    ASSERT_EQ(Time::frameCount(), 10u);
  }
  EXPECT_FALSE(leftRunning.IsActive()) << "the tweens went with their engine";
  EXPECT_EQ(Time::frameCount(), 0u) << "no engine: the clocks read as a fresh one's";

  Rig second({720, 1280});
  EXPECT_FALSE(fromFirst) << "a handle from the first engine names nothing in the second";
  EXPECT_EQ(Time::frameCount(), 0u);
  EXPECT_EQ(Time::time(), 0);
  EXPECT_EQ(Screen::width(), 720);
  EXPECT_FALSE(Input::PointerHeld());
  EXPECT_EQ(EventSystem::PressedSelectable(), nullptr);
  EXPECT_EQ(second.engine->Tweens().ActiveCount(), 0u);
  EXPECT_EQ(Canvas::All().size(), 1u) << "only the second engine's canvas";

  int clicks = 0;
  second.button->AddListener([&] { ++clicks; });
  second.platform->SetPointer(true, {360, 640});
  second.engine->Frame();
  second.platform->SetPointer(false, {360, 640});
  second.engine->Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Time::frameCount(), 2u);
  Log::SetQuiet(false);
}

// The pointer pass is a step of its own before any Update: every component
// sees the same outcome of this frame's press whatever its place in the tree.
TEST(EngineStateTest, ThePointerPassRunsBeforeEveryUpdate) {
  Log::SetQuiet(true);
  struct Watcher : Component {
    Button* button = nullptr;
    std::vector<bool> sawPressed;
    void Update() override { sawPressed.push_back(button->IsPressed()); }
  };
  Rig rig({720, 1280});
  // Before the canvas in the tree, so it updates before any widget does.
  auto* watcher = rig.engine->Root().CreateChild("Watcher")->AddComponent<Watcher>();
  rig.engine->Root().GetChild(0)->SetParent(&rig.engine->Root());  // the canvas after it
  watcher->button = rig.button;
  rig.engine->Frame();
  rig.platform->SetPointer(true, {360, 640});
  rig.engine->Frame();
  EXPECT_EQ(watcher->sawPressed, (std::vector<bool>{false, true}));
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
