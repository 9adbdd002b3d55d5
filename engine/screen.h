#pragma once

namespace nf {

// The drawable size in pixels, refreshed by the engine every frame.
struct Screen {
  static inline int width = 720;
  static inline int height = 1280;
};

}  // namespace nf
