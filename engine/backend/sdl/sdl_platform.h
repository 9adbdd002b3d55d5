#pragma once

#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/backend/fixed_clock.h"
#include "engine/backend/platform.h"

union SDL_Event;
struct SDL_Window;
struct _SDL_GameController;

namespace nf {

struct SdlPlatformOptions {
  // The window's start size, from which the picture's size is taken for good.
  int width = 720;
  int height = 1280;
  // When above 0, the picture is never wider than this many times its
  // height: a window started wider shows a picture of its height and this
  // shape, between bars.
  float widestRatio = 0;
  // In place of width x height: the largest size of that aspect that fits
  // the display's usable area with room for a window manager's frame.
  bool fitDisplay = false;
  // A PNG for the window's icon (the docks' and the title bar's); empty: none.
  std::string iconFile;
  // Frames are paced to Application::targetFrameRate unless this is off. In
  // the browser the page's animation frame paces them, and a frame must
  // never sleep.
#ifdef __EMSCRIPTEN__
  bool pace = false;
#else
  bool pace = true;
#endif
  // On the FixedClock instead of real time, unpaced: a replay in a window.
  bool fixedClock = false;
  // SDL's dummy video driver and a hidden window: SDL's real event path with
  // nothing on screen, for tests.
  bool hidden = false;
};

// The SDL2 window: mouse and touch as the primary pointer, the keyboard,
// game controllers through SDL's game controller API (opened as they are
// plugged in, closed as they go; the browser's gamepads arrive the same
// way), the window's visibility and focus, its own keys (full screen,
// quit), the real clock (or the FixedClock) and the pacing.
//
// ScreenSize() is the picture's size, fixed at the start. Whatever size the
// window takes later, the picture is shown in it at the largest scale that
// fits, centred (Letterbox), and mouse and touch positions are mapped from
// the window into the picture's pixels the same way.
class SdlPlatform : public Platform {
 public:
  // Throws std::runtime_error when SDL or the window cannot start, and one
  // starting "no display: " when no display answers (unless `hidden`, or the
  // user named a video driver in SDL_VIDEODRIVER).
  explicit SdlPlatform(const SdlPlatformOptions& options);
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  const char* Name() const override { return "sdl"; }
  bool SetClipboardText(const std::string& text) override;
  std::string ClipboardText() const override;
  // The page's navigator.vibrate in the browser, where it has one; on the
  // desktop, the motors of the open game controllers.
  void Vibrate(int milliseconds) override;
  // The page's prefers-reduced-motion in the browser; SDL tells nothing of
  // it on the desktop.
  std::optional<bool> PrefersReducedMotion() const override;
  bool PollEvents(PointerSample& pointer, std::vector<InputEvent>& events) override;
  bool PointerCancelled() const override { return cancelled_; }
  // The system took the touch that is the pointer away (a browser's
  // touchcancel): queued behind the events before it, it ends the press as
  // cancelled. Main thread, once SDL runs.
  static void PostTouchCancel();
  double Clock() override;
  bool SetStep(double seconds) override;
  Vec2 ScreenSize() const override;
  bool InBackground() const override { return hidden_ || !focused_; }
  void WaitInBackground() override;
  void Pace() override;
  // Paced windows only: the browser's page and a replay never wait.
  void WaitForInput(double seconds) override;
  // What the pacing did so far: clock reads, sleeps, and frames that were
  // already late (which start the next one at once, without a sleep). A
  // paced frame reads the clock once and sleeps at most once: it never spins.
  struct PaceWork {
    unsigned long long clockReads = 0, sleeps = 0, late = 0;
  };
  PaceWork PaceCounts() const { return paceWork_; }

  SDL_Window* Window() const { return window_; }

 private:
  // SDL's event type of PostTouchCancel, registered on first use.
  static uint32_t TouchCancelEvent();
  // Whether the event presses or releases the pointer.
  bool ChangesPress(const SDL_Event& e) const;
  // One event into the pointer sample, the frame's events and the window state.
  void Handle(const SDL_Event& e, bool& running, std::vector<InputEvent>& events);
  // Key and controller events; false for any other kind.
  bool HandleKeyOrPad(const SDL_Event& e, std::vector<InputEvent>& events);
  // Shown, hidden, focused: the window's part of Handle.
  void HandleWindowEvent(const SDL_Event& e);
  // The window's own keys: F11 and Alt+Enter toggle full screen, Ctrl+Q
  // quits as closing the window does. True when `e` was one of them.
  bool HandleWindowKey(const SDL_Event& e, bool& running);
  // The fitDisplay size and place with room for a frame of that size; false
  // (nothing changed) when the display's usable area is not known.
  bool FitDisplay(int frameWidth, int frameHeight, int frameTop, int frameLeft);
  // Waits (at most FRAME_WAIT_MS) for the window manager's frame and refits
  // the window when the frame is bigger than the room left for it.
  void FitFrame();
  static constexpr unsigned FRAME_WAIT_MS = 300;
  static constexpr int FRAME_ROOM_WIDTH = 16;  // pixels, the frame's left and right together
  static constexpr int FRAME_ROOM_HEIGHT = 48;  // pixels, title bar and bottom edge together

  // A position in the window's coordinates (SDL's points) in the picture's pixels.
  Vec2 ToPicture(Vec2 window) const;

  SdlPlatformOptions options_;  // width and height: the window's size once it is fitted
  Vec2 shape_;  // the size asked for, whose aspect a fitted window keeps
  Vec2 picture_;
  SDL_Window* window_ = nullptr;
  int windowX_ = 0;  // where the window opens: centred, or in the display's usable area
  int windowY_ = 0;
  std::optional<FixedClock> fixed_;
  PointerSample pointer_;
  long long touchFinger_ = -1;
  bool cancelled_ = false;
  unsigned long long frameStart_ = 0;
  PaceWork paceWork_;
  bool hidden_ = false;
  bool focused_ = true;
  bool controllers_ = false;  // the game controller subsystem started
  // Open controllers by their joystick instance id, the events' `pad`.
  std::map<int, _SDL_GameController*> pads_;
};

}  // namespace nf
