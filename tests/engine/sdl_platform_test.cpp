#include "engine/backend/sdl/sdl_platform.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/backend/null/null_backend.h"
#include "engine/log.h"
#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// A hidden 64x64 SDL platform on the dummy video driver, logging quietly
// while it lives; `skip` says why there is none.
struct HiddenPlatform {
  std::unique_ptr<SdlPlatform> platform;
  std::string skip;
  explicit HiddenPlatform(const std::function<void(SdlPlatformOptions&)>& configure) {
    Log::SetQuiet(true);
    SdlPlatformOptions options;
    options.hidden = true;
    options.width = 64;
    options.height = 64;
    configure(options);
    try {
      platform = std::make_unique<SdlPlatform>(options);
    } catch (const std::exception& e) {
      skip = e.what();
    }
  }
  ~HiddenPlatform() {
    platform.reset();
    Log::SetQuiet(false);
  }
};

// A paced SDL platform keeps the frame rate by sleeping, never by spinning:
// each frame reads the clock once and either sleeps once or, already late,
// goes on at once. Counted, not timed, so that a loaded machine (where more
// frames run late) does not fail it; bench_frame measures the CPU share.
TEST(SdlPlatformTest, PacingSleepsOutTheFrame) {
  test::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  HiddenPlatform hidden([](SdlPlatformOptions& o) { o.pace = true; });  // pacing applies off the fixed clock
  auto& platform = hidden.platform;
  if (platform) {
    constexpr unsigned long long FRAMES = 30;
    const int savedRate = Application::targetFrameRate;
    Application::targetFrameRate = 60;
    platform->Pace();  // the pacing's first period starts with the platform, not with this test
    SdlPlatform::PaceWork before = platform->PaceCounts();
    for (unsigned long long i = 0; i < FRAMES; ++i) platform->Pace();
    SdlPlatform::PaceWork work = platform->PaceCounts();
    Application::targetFrameRate = savedRate;
    EXPECT_EQ(work.clockReads - before.clockReads, FRAMES);
    EXPECT_EQ((work.sleeps - before.sleeps) + (work.late - before.late), FRAMES);
    // Empty frames are early, bar the odd one the scheduler delays.
    EXPECT_GT(work.sleeps - before.sleeps, 0u);
    Application::targetFrameRate = 0;  // unpaced: no clock read, no sleep
    platform->Pace();
    Application::targetFrameRate = savedRate;
    EXPECT_EQ(platform->PaceCounts().clockReads, work.clockReads);
  }
  if (!hidden.skip.empty()) GTEST_SKIP() << hidden.skip;
}

// A replay in a window runs on the FixedClock by the null platform's rule:
// each poll is one step, a step set before a poll is that poll's, and real
// time does not count.
TEST(SdlPlatformTest, OnTheFixedClockEachPollIsOneStepAsOnTheNullPlatform) {
  HiddenPlatform hidden([](SdlPlatformOptions& o) { o.fixedClock = true; });
  auto& platform = hidden.platform;
  if (platform) {
    NullPlatform null;
    PointerSample pointer;
    std::vector<InputEvent> events;
    EXPECT_EQ(platform->Clock(), 0);
    for (Platform* p : {static_cast<Platform*>(platform.get()), static_cast<Platform*>(&null)}) {
      p->PollEvents(pointer, events);
      p->Pace();  // no pacing on the fixed clock: returns at once
      EXPECT_TRUE(p->SetStep(0.25));
      p->PollEvents(pointer, events);
      EXPECT_TRUE(p->SetStep(0));
      p->PollEvents(pointer, events);
    }
    EXPECT_DOUBLE_EQ(platform->Clock(), FixedClock::DEFAULT_STEP + 0.25);
    EXPECT_EQ(platform->Clock(), null.Clock());
  }
  if (!hidden.skip.empty()) GTEST_SKIP() << hidden.skip;
}

}  // namespace
}  // namespace nf

namespace nf {
namespace {

SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  return e;
}

// SDL's key events become the engine's, in order, with their modifiers and
// repeats; letters go by the layout's meaning, digits by their place, and
// keys the engine does not know are left out.
TEST(SdlPlatformTest, KeyEventsArriveAsTheEnginesKeys) {
  HiddenPlatform hidden([](SdlPlatformOptions&) {});
  if (!hidden.platform) GTEST_SKIP() << hidden.skip;
  PointerSample pointer;
  std::vector<InputEvent> events;
  hidden.platform->PollEvents(pointer, events);  // whatever SDL said at start
  events.clear();
  struct Case {
    SDL_Event sdl;
    std::optional<InputEvent> engine;
  };
  const std::vector<Case> cases{
      {KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE), InputEvent::KeyDown(Key::Escape)},
      {KeyEvent(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT), InputEvent::KeyDown(Key::Enter, KeyMod::SHIFT)},
      {KeyEvent(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE), InputEvent::KeyDown(Key::Enter)},
      {KeyEvent(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_Z, KMOD_RCTRL), InputEvent::KeyDown(Key::W, KeyMod::CTRL)},  // AZERTY's W
      {KeyEvent(SDL_KEYDOWN, SDLK_AMPERSAND, SDL_SCANCODE_1, KMOD_NONE), InputEvent::KeyDown(Key::Num1)},  // AZERTY's 1
      {KeyEvent(SDL_KEYDOWN, SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_LSHIFT, 1),
       InputEvent::KeyDown(Key::Right, KeyMod::SHIFT, true)},
      {KeyEvent(SDL_KEYUP, SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE), InputEvent::KeyUp(Key::F11)},
      {KeyEvent(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), InputEvent::KeyDown(Key::Shift, KeyMod::SHIFT)},
      {KeyEvent(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, KMOD_NONE), std::nullopt},
  };
  std::vector<InputEvent> expected;
  for (Case c : cases) {
    ASSERT_EQ(SDL_PushEvent(&c.sdl), 1) << SDL_GetError();
    if (c.engine) expected.push_back(*c.engine);
  }
  hidden.platform->PollEvents(pointer, events);
  EXPECT_EQ(events, expected);
}

// The window's own keys toggle full screen and quit; the game never sees
// them, so Alt+Enter cannot also press Enter in the game. Ctrl+Q is Q
// wherever the layout puts it.
TEST(SdlPlatformTest, TheWindowsOwnKeysAreNotTheGames) {
  HiddenPlatform hidden([](SdlPlatformOptions&) {});
  if (!hidden.platform) GTEST_SKIP() << hidden.skip;
  PointerSample pointer;
  std::vector<InputEvent> events;
  hidden.platform->PollEvents(pointer, events);
  struct Case {
    const char* name;
    SDL_Event sdl;
    bool quits;
  } cases[] = {
      {"F11", KeyEvent(SDL_KEYDOWN, SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE), false},
      {"Alt+Enter", KeyEvent(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT), false},
      {"Alt+keypad Enter", KeyEvent(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT), false},
      {"Ctrl+Q", KeyEvent(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL), true},
      {"AZERTY's Ctrl+Q", KeyEvent(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_A, KMOD_RCTRL), true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    ASSERT_EQ(SDL_PushEvent(&c.sdl), 1) << SDL_GetError();
    EXPECT_EQ(hidden.platform->PollEvents(pointer, events), !c.quits);
    EXPECT_TRUE(events.empty());
  }
}

// A controller plugged in while the game runs is opened and heard, and
// forgotten when it goes: SDL's virtual controller walks the real path, from
// the device's arrival through SDL's game controller mapping.
TEST(SdlPlatformTest, AControllerPluggedInIsHeardUntilItIsUnplugged) {
  HiddenPlatform hidden([](SdlPlatformOptions&) {});
  if (!hidden.platform) GTEST_SKIP() << hidden.skip;
  PointerSample pointer;
  std::vector<InputEvent> events;
  hidden.platform->PollEvents(pointer, events);
  events.clear();
  // The hidden window never has the focus, and SDL drops controller input
  // that arrives without it unless told otherwise.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "test pad";
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) GTEST_SKIP() << "no virtual controller: " << SDL_GetError();
  hidden.platform->PollEvents(pointer, events);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].kind, InputEvent::Kind::PadAdded);
  const int pad = events[0].pad;
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(pad);
  ASSERT_NE(stick, nullptr) << "the platform did not open the controller";
  events.clear();
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  hidden.platform->PollEvents(pointer, events);
  std::vector<InputEvent> expected{InputEvent::Button(pad, PadButton::A, true),
                                   InputEvent::Axis(pad, PadAxis::LeftX, -1.0f)};
  auto has = [&](const InputEvent& want) { return std::find(events.begin(), events.end(), want) != events.end(); };
  for (const auto& want : expected) EXPECT_TRUE(has(want)) << PadButtonName(want.button) << PadAxisName(want.axis);
  events.clear();
  SDL_JoystickDetachVirtual(index);
  hidden.platform->PollEvents(pointer, events);
  EXPECT_TRUE(has(InputEvent::Connected(pad, false)));
  EXPECT_EQ(SDL_JoystickFromInstanceID(pad), nullptr) << "the platform kept the controller open";
  SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

// A touch the system cancels ends the press as cancelled, in its place
// among the queued events; the finger SDL still holds down is forgotten, and
// the next touch presses again.
TEST(SdlPlatformTest, ACancelledTouchEndsThePressAsCancelledInOrder) {
  HiddenPlatform hidden([](SdlPlatformOptions&) {});
  auto& platform = hidden.platform;
  if (platform) {
    auto finger = [](Uint32 type, SDL_FingerID id) {
      SDL_Event e{};
      e.type = type;
      e.tfinger.fingerId = id;
      e.tfinger.x = e.tfinger.y = 0.5f;
      SDL_PushEvent(&e);
    };
    PointerSample pointer;
    std::vector<InputEvent> events;
    struct Step {
      std::function<void()> queue;
      bool down, cancelled;
    } steps[] = {
        {[&] { finger(SDL_FINGERDOWN, 3), SdlPlatform::PostTouchCancel(); }, true, false},  // one transition a frame
        {[] {}, false, true},
        {[] {}, false, false},
        {[&] { finger(SDL_FINGERUP, 3); }, false, false},  // the cancelled finger's late lift
        {[&] { finger(SDL_FINGERDOWN, 4); }, true, false},
        {[&] { finger(SDL_FINGERUP, 4); }, false, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
      steps[i].queue();
      platform->PollEvents(pointer, events);
      EXPECT_EQ(pointer.down, steps[i].down) << "step " << i;
      EXPECT_EQ(platform->PointerCancelled(), steps[i].cancelled) << "step " << i;
    }
  }
  if (!hidden.skip.empty()) GTEST_SKIP() << hidden.skip;
}

}  // namespace
}  // namespace nf
