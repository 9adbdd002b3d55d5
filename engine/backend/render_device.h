#pragma once

#include <string>

#include "engine/math.h"
#include "engine/render.h"

struct ImDrawData;

namespace nf {

// The engine's side of the graphics: draws a frame's sorted DrawList and its
// GUI, measures text for layout, reads the frame back. (Named apart from the
// Renderer component, which submits into the draw list.)
// Text in pixels at `size` pixels per em without a font: close to DejaVu
// Sans, about 0.55 em per UTF-8 code point (0.6 bold), one line.
inline Vec2 EstimateText(const std::string& text, float size, bool bold) {
  int codepoints = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++codepoints;
  return {codepoints * size * (bold ? 0.6f : 0.55f), size * 1.17f};
}

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;
  virtual const char* Name() const = 0;
  virtual void Render(const DrawList& list) = 0;
  // Called before ImGui::NewFrame and with the finished GUI draw data.
  virtual void BeginGui() {}
  virtual void RenderGui(ImDrawData* data) = 0;
  // Releases GUI resources while the GUI context still exists.
  virtual void ShutdownGui() {}
  // Shows the frame.
  virtual void Present() = 0;
  // Whether the last frame's picture differed from the one before; a device
  // that keeps no picture answers false, as nothing it shows can change.
  virtual bool PictureChanged() const { return false; }
  // Writes the last presented frame as PNG; false when the device draws nothing.
  virtual bool SaveScreenshot(const std::string& path) = 0;
  // Text in pixels at `size` pixels per em; a device without fonts estimates.
  virtual Vec2 MeasureText(const std::string& text, float size, bool bold) = 0;
};

}  // namespace nf
