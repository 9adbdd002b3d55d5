/*
 * Follows input events from the platform, or from an override, through a frame to the Input
 * queries that a component makes in Update. The tests queue events with a delay in frames, run the
 * frames, and compare what a KeyWatcher noted in each. The noting is done inside Update because
 * the answers change from frame to frame, and a look after the run would miss the earlier ones.
 * The name test at the end stands apart and needs no engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// What an Update saw of the keyboard and the controllers, frame by frame.
struct KeyWatcher : Component {
  // Update fills this by position, so the fields and the list there must keep the same order; two
  // swapped bools would still compile.
  struct Seen {
    std::vector<InputEvent> events;
    // enterPressed also counts auto-repeats; enterPressedFresh is asked with false and leaves them
    // out.
    bool enterPressed, enterPressedFresh, enterHeld, aPressed, aHeld;
    uint8_t mods;
    float leftX;
    int pads;
  };
  std::vector<Seen> frames;
  void Update() override {
    frames.push_back({Input::Events(), Input::KeyPressed(Key::Enter), Input::KeyPressed(Key::Enter, false),
                      Input::KeyHeld(Key::Enter), Input::PadPressed(PadButton::A), Input::PadHeld(PadButton::A),
                      Input::Modifiers(), Input::PadAxisValue(PadAxis::LeftX), Input::PadCount()});
  }
};

class InputEventsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    watcher = engine->Root().CreateChild("watcher")->AddComponent<KeyWatcher>();
    Frames(1);
    // Drops the warm-up frame, so frames[0] is the first frame after a test begins to queue
    // events.
    watcher->frames.clear();
  }
  const KeyWatcher::Seen& Last() { return watcher->frames.back(); }
  KeyWatcher* watcher = nullptr;
};

// Events reach Update in the frame they were polled, in order, and the held
// state follows them: a press, its auto-repeats and its release.
TEST_F(InputEventsTest, KeysArriveInOrderAndTheHeldStateFollowsThem) {
  const auto down = InputEvent::KeyDown(Key::Enter, KeyMod::SHIFT);
  const auto repeat = InputEvent::KeyDown(Key::Enter, KeyMod::SHIFT, true);
  const auto tab = InputEvent::KeyDown(Key::Tab);
  const auto up = InputEvent::KeyUp(Key::Enter);
  platform->PushEvent(down, 0);
  platform->PushEvent(tab, 0);
  // The second argument is the number of frames to wait, with 0 meaning the next one. The repeat
  // therefore shows at index 2 and the release at index 3.
  platform->PushEvent(repeat, 2);
  platform->PushEvent(up, 3);
  Frames(5);
  ASSERT_EQ(watcher->frames.size(), 5u);
  struct Expect {
    std::vector<InputEvent> events;
    bool pressed, pressedFresh, held;
    uint8_t mods;
  };
  // At index 2 the auto-repeat counts as a press but not as a fresh one. Held stays true through
  // the empty frame at index 1 and ends with the release at index 3, not with the lack of new
  // events.
  const std::vector<Expect> expected{
      {{down, tab}, true, true, true, KeyMod::NONE},  // the mods of the frame's last key event
      {{}, false, false, true, KeyMod::NONE},
      {{repeat}, true, false, true, KeyMod::SHIFT},
      {{up}, false, false, false, KeyMod::NONE},
      {{}, false, false, false, KeyMod::NONE},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const auto& seen = watcher->frames[i];
    EXPECT_EQ(seen.events, expected[i].events);
    EXPECT_EQ(seen.enterPressed, expected[i].pressed);
    EXPECT_EQ(seen.enterPressedFresh, expected[i].pressedFresh);
    EXPECT_EQ(seen.enterHeld, expected[i].held);
    EXPECT_EQ(seen.mods, expected[i].mods);
  }
}

// Controllers come and go; a button is held while any controller holds it,
// and a controller's going lets go of what it held.
TEST_F(InputEventsTest, ControllersArePluggedInAndOutAndTheirButtonsAndSticksRead) {
  // 4 and 9 are controller ids, neither consecutive nor from zero, so an id cannot stand in for a
  // position or a count.
  platform->PushEvent(InputEvent::Connected(4, true), 0);
  platform->PushEvent(InputEvent::Connected(9, true), 0);
  platform->PushEvent(InputEvent::Button(4, PadButton::A, true), 1);
  platform->PushEvent(InputEvent::Axis(9, PadAxis::LeftX, -0.75f), 1);
  platform->PushEvent(InputEvent::Button(9, PadButton::A, true), 2);
  platform->PushEvent(InputEvent::Button(4, PadButton::A, false), 3);
  platform->PushEvent(InputEvent::Connected(9, false), 4);
  platform->PushEvent(InputEvent::Connected(4, false), 5);
  Frames(6);
  struct Expect {
    bool pressed, held;
    float leftX;
    int pads;
  };
  // At index 2 controller 9 presses A while 4 already holds it, and that still reads as a press.
  // At index 3 controller 4 lets go but 9 keeps the button held, until 9 is unplugged at index 4.
  // The stick value stays at -0.75 there and reads 0 once no controller is left.
  const std::vector<Expect> expected{
      {false, false, 0, 2}, {true, true, -0.75f, 2}, {true, true, -0.75f, 2},
      {false, true, -0.75f, 2}, {false, false, -0.75f, 1}, {false, false, 0, 0},
  };
  // Must be an assertion, because the loop indexes frames by the size of the expected list.
  ASSERT_EQ(watcher->frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const auto& seen = watcher->frames[i];
    EXPECT_EQ(seen.aPressed, expected[i].pressed);
    EXPECT_EQ(seen.aHeld, expected[i].held);
    EXPECT_EQ(seen.leftX, expected[i].leftX);
    EXPECT_EQ(seen.pads, expected[i].pads);
  }
}

// A replay's events take the platform's place, each handed set for one frame.
TEST_F(InputEventsTest, OverriddenEventsReplaceThePlatformsForOneFrameEach) {
  platform->PushEvent(InputEvent::KeyDown(Key::Escape), 0);
  platform->PushEvent(InputEvent::KeyDown(Key::Space), 1);
  // Two frames run on this one set: the first sees Enter, the second sees nothing, not a second
  // Enter.
  engine->OverrideEvents(std::vector<InputEvent>{InputEvent::KeyDown(Key::Enter)});
  Frames(2);
  // Hands input back to the platform. Escape and Space came due during the override and must not
  // turn up late, so the third frame holds Tab alone.
  engine->OverrideEvents(std::nullopt);
  platform->PushEvent(InputEvent::KeyDown(Key::Tab), 0);
  Frames(1);
  ASSERT_EQ(watcher->frames.size(), 3u);
  EXPECT_EQ(watcher->frames[0].events, std::vector<InputEvent>{InputEvent::KeyDown(Key::Enter)});
  EXPECT_TRUE(watcher->frames[1].events.empty());
  EXPECT_EQ(watcher->frames[2].events, std::vector<InputEvent>{InputEvent::KeyDown(Key::Tab)});
}

// A key let go while the loop is paused in the background is not held after it.
TEST_F(InputEventsTest, AKeyReleasedInTheBackgroundIsUpAfterIt) {
  const bool saved = Application::runInBackground;
  Application::runInBackground = false;
  platform->PushEvent(InputEvent::KeyDown(Key::Enter), 0);
  Frames(1);
  platform->SetInBackground(true);
  // The release arrives while no Update runs. The engine has to take it in all the same, or Enter
  // would stay held after the return.
  platform->PushEvent(InputEvent::KeyUp(Key::Enter), 0);
  Frames(2);
  platform->SetInBackground(false);
  Frames(1);
  // Restored before the assertion, which would leave the function on failure and carry the changed
  // switch into other tests.
  Application::runInBackground = saved;
  // One frame before and one after; the two in the background reach no Update.
  ASSERT_EQ(watcher->frames.size(), 2u);
  EXPECT_TRUE(watcher->frames[0].enterHeld);
  EXPECT_FALSE(watcher->frames[1].enterHeld);
  EXPECT_TRUE(watcher->frames[1].events.empty()) << "a key of the background acted after it";
}

TEST(InputNamesTest, EveryKeyButtonAndAxisHasANameThatReadsBack) {
  // Running up to COUNT brings a newly added key under the check by itself, and fails if it has no
  // name or shares one with another key.
  for (int k = 0; k < static_cast<int>(Key::COUNT); ++k) {
    auto key = static_cast<Key>(k);
    EXPECT_EQ(KeyFromName(KeyName(key)), key) << KeyName(key);
  }
  for (int b = 0; b < static_cast<int>(PadButton::COUNT); ++b) {
    auto button = static_cast<PadButton>(b);
    EXPECT_EQ(PadButtonFromName(PadButtonName(button)), button);
  }
  for (int a = 0; a < static_cast<int>(PadAxis::COUNT); ++a) {
    auto axis = static_cast<PadAxis>(a);
    EXPECT_EQ(PadAxisFromName(PadAxisName(axis)), axis);
  }
  // The round trip alone would accept any set of distinct names, so a few spellings are fixed
  // here.
  EXPECT_EQ(KeyName(Key::Num1), "1");
  EXPECT_EQ(KeyName(Key::F11), "F11");
  EXPECT_EQ(KeyName(Key::Escape), "Escape");
  // Names are matched with their case: "Escape" is a key, "escape" is not.
  EXPECT_FALSE(KeyFromName("escape"));
  EXPECT_FALSE(PadButtonFromName(""));
}

}  // namespace
}  // namespace nf
