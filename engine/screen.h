#pragma once

namespace nf {

// The drawable size in pixels, as the engine last read it from its backend.
struct ScreenState {
  int width = 720;
  int height = 1280;
};

// The running engine's screen, for game code; a fresh engine's without one.
struct Screen {
  static int width();
  static int height();
};

}  // namespace nf
