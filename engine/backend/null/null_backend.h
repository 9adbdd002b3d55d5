#pragma once

#include <deque>

#include "engine/audio.h"
#include "engine/backend/backend.h"

namespace nf {

// No SDL at all: a fixed time step per frame, a scripted pointer, and a
// record of what would have been drawn and played.
class NullBackend : public Backend {
 public:
  explicit NullBackend(Vec2 screenSize = {720, 1280}, double step = 1.0 / 60.0);

  const char* Name() const override { return "null"; }
  bool PollEvents(PointerSample& pointer) override;
  double Clock() override { return clock_; }
  Vec2 ScreenSize() const override { return size_; }
  void Render(const DrawList& list) override;
  void RenderGui(ImDrawData* data) override;
  void Present() override {}
  bool SaveScreenshot(const std::string&) override { return false; }
  AudioDevice& Audio() override { return audio_; }
  Vec2 MeasureText(const std::string& text, float size, bool bold) override;

  // The pointer as the next frames will see it; stays until changed.
  void SetPointer(bool down, Vec2 position) { pointer_ = {down, position, 0}; }
  // Samples to use one per frame before falling back to SetPointer's state.
  void QueuePointer(PointerSample sample) { queued_.push_back(sample); }
  bool SetStep(double step) override {
    step_ = step;
    return true;
  }
  void SetScreenSize(Vec2 size) { size_ = size; }
  void RequestQuit() { quit_ = true; }
  // As if the window were hidden or lost the focus.
  void SetInBackground(bool background) { background_ = background; }
  bool InBackground() const override { return background_; }

  const DrawList& LastDrawList() const { return last_; }
  int GuiVertexCount() const { return guiVertices_; }
  NullAudioDevice& Recorder() { return audio_; }

 private:
  Vec2 size_;
  double step_;
  double clock_ = 0;
  PointerSample pointer_;
  std::deque<PointerSample> queued_;
  DrawList last_;
  int guiVertices_ = 0;
  NullAudioDevice audio_;
  bool quit_ = false;
  bool background_ = false;
};

}  // namespace nf
