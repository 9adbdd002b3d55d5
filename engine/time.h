#pragma once

#include <cstdint>

namespace nf {

// Clocks of the running engine, set once per frame before any Update.
struct Time {
  static inline float deltaTime = 0;              // seconds of game time since the previous frame
  static inline double time = 0;                  // seconds of game time since start
  static inline double realtimeSinceStartup = 0;  // wall-clock seconds since start (simulated headless)
  static inline uint64_t frameCount = 0;
  static inline float timeScale = 1;
  // A longer frame counts as this long, so a stall does not leap the game ahead.
  static inline float maximumDeltaTime = 1.0f / 3;
};

// Application-wide settings the game asks for.
struct Application {
  static inline int targetFrameRate = 60;
  // When false, the frame loop pauses and audio stops while the window is
  // hidden, minimised or without focus (Backend::InBackground).
  static inline bool runInBackground = false;
};

}  // namespace nf
