#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/math.h"

namespace nf {

// The engine's side of the operating system: events, the clock, the screen,
// the window's state and the frame's pacing. Nothing here draws.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual const char* Name() const = 0;
  // Collects input since the last frame: the primary pointer into
  // `pointer`, and every key and game-controller event, in order, appended
  // to `events`. False once the user asked to quit. First call of every
  // frame.
  virtual bool PollEvents(PointerSample& pointer, std::vector<InputEvent>& events) = 0;
  // Whether the last PollEvents ended the pointer's press by a cancel: the
  // system took the touch away (a gesture, a call), which is no release by
  // the player.
  virtual bool PointerCancelled() const { return false; }
  // Seconds since start, read after PollEvents. A platform on a FixedClock
  // advances it one step per PollEvents, which makes runs reproducible.
  virtual double Clock() = 0;
  // Sets the step of a platform on a FixedClock; false for one that follows
  // real time.
  virtual bool SetStep(double /*seconds*/) { return false; }
  // The picture's size in pixels; pointer positions are in the same pixels.
  virtual Vec2 ScreenSize() const = 0;
  // True while the window is hidden, minimised or without the input focus,
  // as of the last PollEvents.
  virtual bool InBackground() const { return false; }
  // Waits a little for events while the loop is paused in the background.
  virtual void WaitInBackground() {}
  // Last call of every frame, after the render device presented: a
  // real-time platform waits here to keep Application::targetFrameRate.
  virtual void Pace() {}
  // Called after Pace when no frame is due for `seconds` more: a real-time
  // platform waits that long or until an event arrives, whichever is first.
  // A platform whose frames the host drives, or on a FixedClock, returns at once.
  virtual void WaitForInput(double /*seconds*/) {}
  // Puts `text` on the clipboard the user pastes from (SDL's on the desktop,
  // the page's in the browser); false when it could not. A platform without
  // one keeps the text for ClipboardText only.
  virtual bool SetClipboardText(const std::string& text) {
    clipboard_ = text;
    return true;
  }
  // The clipboard's text, or what SetClipboardText kept.
  virtual std::string ClipboardText() const { return clipboard_; }
  // Shakes the device for `milliseconds` where it can (a phone's browser);
  // a platform without a motor ignores it. A new call replaces one still
  // running.
  virtual void Vibrate(int /*milliseconds*/) {}
  // Whether the system asks for less motion on screen, where the platform
  // can tell (the browser's prefers-reduced-motion); nothing where it cannot.
  virtual std::optional<bool> PrefersReducedMotion() const { return std::nullopt; }

 private:
  std::string clipboard_;
};

}  // namespace nf
