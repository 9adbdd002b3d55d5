#pragma once

#include <memory>
#include <string>

#include "engine/input.h"
#include "engine/math.h"
#include "engine/render.h"

struct ImDrawData;

namespace nf {

class AudioDevice;

// Everything the engine needs from a platform. Kept narrow so the headless
// implementation stays tiny.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  // Collects input since the last frame into `pointer`; false once the user
  // asked to quit.
  virtual bool PollEvents(PointerSample& pointer) = 0;
  // Seconds since start. The headless backend advances it one fixed step per
  // PollEvents, so headless runs are deterministic.
  virtual double Clock() = 0;
  // Sets the fixed step of a backend that steps its clock itself; false for
  // one that follows real time.
  virtual bool SetStep(double /*seconds*/) { return false; }
  // Drawable size in pixels.
  virtual Vec2 ScreenSize() const = 0;
  virtual void Render(const DrawList& list) = 0;
  // Called before ImGui::NewFrame and with the finished GUI draw data.
  virtual void BeginGui() {}
  virtual void RenderGui(ImDrawData* data) = 0;
  // Releases GUI resources while the GUI context still exists.
  virtual void ShutdownGui() {}
  // Ends the frame; a windowed backend waits here to keep the target rate.
  virtual void Present() = 0;
  // Writes the last presented frame as PNG; false when the backend draws nothing.
  virtual bool SaveScreenshot(const std::string& path) = 0;
  virtual AudioDevice& Audio() = 0;
  // True while the window is hidden, minimised or without the input focus,
  // as of the last PollEvents.
  virtual bool InBackground() const { return false; }
  // Waits a little for events while the loop is paused in the background.
  virtual void WaitInBackground() {}
  // Measures text in pixels for layout; the headless backend estimates.
  virtual Vec2 MeasureText(const std::string& text, float size, bool bold) = 0;
};

}  // namespace nf
