#include "engine/backend/null/null_backend.h"

#include <imgui.h>

namespace nf {

NullBackend::NullBackend(Vec2 screenSize, double step) : size_(screenSize), step_(step) {}

bool NullBackend::PollEvents(PointerSample& pointer) {
  clock_ += step_;
  if (!queued_.empty()) {
    pointer_ = queued_.front();
    queued_.pop_front();
  }
  pointer = pointer_;
  return !quit_;
}

void NullBackend::Render(const DrawList& list) { last_ = list; }

void NullBackend::RenderGui(ImDrawData* data) { guiVertices_ = data ? data->TotalVtxCount : 0; }

Vec2 NullBackend::MeasureText(const std::string& text, float size, bool bold) {
  // An estimate close to DejaVu Sans: about 0.55 em per character (0.6 bold),
  // counting UTF-8 code points, one line.
  int codepoints = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++codepoints;
  return {codepoints * size * (bold ? 0.6f : 0.55f), size * 1.17f};
}

}  // namespace nf
