#include "engine/backend/null/null_backend.h"

#include <imgui.h>

namespace nf {

NullPlatform::NullPlatform(Vec2 screenSize, double step) : size_(screenSize), clock_(step) {}

bool NullPlatform::PollEvents(PointerSample& pointer) {
  clock_.Advance();
  if (!queued_.empty()) {
    pointer_ = queued_.front();
    queued_.pop_front();
  }
  pointer = pointer_;
  return !quit_;
}

void NullRenderDevice::RenderGui(ImDrawData* data) { guiVertices_ = data ? data->TotalVtxCount : 0; }

Vec2 NullRenderDevice::MeasureText(const std::string& text, float size, bool bold) {
  int codepoints = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++codepoints;
  return {codepoints * size * (bold ? 0.6f : 0.55f), size * 1.17f};
}

Backend MakeNullBackend(Vec2 screenSize) {
  return {std::make_unique<NullPlatform>(screenSize), std::make_unique<NullRenderDevice>(),
          std::make_unique<NullAudioDevice>()};
}

}  // namespace nf
