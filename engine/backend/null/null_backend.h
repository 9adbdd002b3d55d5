#pragma once

#include <deque>
#include <vector>

#include "engine/audio.h"
#include "engine/backend/backend.h"
#include "engine/backend/fixed_clock.h"

namespace nf {

// No SDL at all: the FixedClock, a scripted pointer, scripted keys and
// controllers, a screen of any size.
class NullPlatform : public Platform {
 public:
  explicit NullPlatform(Vec2 screenSize = {720, 1280}, double step = FixedClock::DEFAULT_STEP);

  const char* Name() const override { return "null"; }
  bool PollEvents(PointerSample& pointer, std::vector<InputEvent>& events) override;
  double Clock() override { return clock_.Now(); }
  bool SetStep(double seconds) override {
    clock_.SetStep(seconds);
    return true;
  }
  Vec2 ScreenSize() const override { return size_; }
  bool InBackground() const override { return background_; }

  // The pointer as the next frames will see it; stays until changed.
  void SetPointer(bool down, Vec2 position) { pointer_ = {down, position, 0}; }
  // Samples to use one per frame before falling back to SetPointer's state.
  void QueuePointer(PointerSample sample) { queued_.push_back(sample); }
  // A key or controller event for the poll `framesAhead` polls from now
  // (0: the next one), after those already queued for it.
  void PushEvent(const InputEvent& event, size_t framesAhead = 0);
  // A key pressed in the next frame and released in the one after.
  void TapKey(Key key, uint8_t mods = KeyMod::NONE) {
    PushEvent(InputEvent::KeyDown(key, mods), 0);
    PushEvent(InputEvent::KeyUp(key, mods), 1);
  }
  // A controller button pressed in the next frame and released in the one after.
  void TapButton(int pad, PadButton button) {
    PushEvent(InputEvent::Button(pad, button, true), 0);
    PushEvent(InputEvent::Button(pad, button, false), 1);
  }
  void SetScreenSize(Vec2 size) { size_ = size; }
  void RequestQuit() { quit_ = true; }
  // The next poll lifts a held pointer as cancelled (the system took it).
  void CancelPress() { cancelNext_ = true; }
  bool PointerCancelled() const override { return cancelled_; }
  // As if the window were hidden or lost the focus.
  void SetInBackground(bool background) { background_ = background; }
  // Every Vibrate asked for, in milliseconds, oldest first.
  void Vibrate(int milliseconds) override { vibrations_.push_back(milliseconds); }
  const std::vector<int>& Vibrations() const { return vibrations_; }
  // What the system is said to ask for, reduced motion or not; nothing at first.
  void SetPrefersReducedMotion(std::optional<bool> reduce) { prefersReducedMotion_ = reduce; }
  std::optional<bool> PrefersReducedMotion() const override { return prefersReducedMotion_; }

 private:
  std::optional<bool> prefersReducedMotion_;
  Vec2 size_;
  FixedClock clock_;
  PointerSample pointer_;
  std::deque<PointerSample> queued_;
  std::deque<std::vector<InputEvent>> events_;
  bool quit_ = false;
  bool background_ = false;
  bool cancelNext_ = false, cancelled_ = false;
  std::vector<int> vibrations_;
};

// Draws nothing. What a frame would have drawn stays readable as
// Engine::LastDrawList.
class NullRenderDevice : public RenderDevice {
 public:
  const char* Name() const override { return "null"; }
  void Render(const DrawList&) override {}
  void RenderGui(ImDrawData* data) override;
  void Present() override {}
  bool SaveScreenshot(const std::string&) override { return false; }
  Vec2 MeasureText(const std::string& text, float size, bool bold) override { return EstimateText(text, size, bold); }

  int GuiVertexCount() const { return guiVertices_; }

 private:
  int guiVertices_ = 0;
};

// The headless run and the tests: null platform, null render device, null
// audio device.
Backend MakeNullBackend(Vec2 screenSize = {720, 1280});

}  // namespace nf
