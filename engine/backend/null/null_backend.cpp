/*
 * Plays scripted input back frame by frame: each poll advances the clock one step and takes at
 * most one queued pointer sample and one batch of events.
 */
#include "engine/backend/null/null_backend.h"

#include <imgui.h>

namespace nf {

NullPlatform::NullPlatform(Vec2 screenSize, double step) : size_(screenSize), clock_(step) {}

bool NullPlatform::PollEvents(PointerSample& pointer, std::vector<InputEvent>& events) {
  clock_.Advance();
  if (!queued_.empty()) {
    pointer_ = queued_.front();
    queued_.pop_front();
  }
  // A cancel requested while nothing is held reports nothing and is still used up.
  cancelled_ = cancelNext_ && pointer_.down;
  if (cancelNext_) pointer_.down = false;
  cancelNext_ = false;
  pointer = pointer_;
  if (!events_.empty()) {
    events.insert(events.end(), events_.front().begin(), events_.front().end());
    events_.pop_front();
  }
  return !quit_;
}

void NullPlatform::PushEvent(const InputEvent& event, size_t framesAhead) {
  // Pushing 2 ahead on an empty queue makes three batches, two of them empty.
  if (events_.size() <= framesAhead) events_.resize(framesAhead + 1);
  events_[framesAhead].push_back(event);
}

void NullRenderDevice::RenderGui(ImDrawData* data) { guiVertices_ = data ? data->TotalVtxCount : 0; }

Backend MakeNullBackend(Vec2 screenSize) {
  return {std::make_unique<NullPlatform>(screenSize), std::make_unique<NullRenderDevice>(),
          std::make_unique<NullAudioDevice>()};
}

}  // namespace nf
