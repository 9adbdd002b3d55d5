#pragma once

#include <cstdint>

namespace nf {

// The engine's clocks, advanced once a frame before the UI pointer pass.
struct TimeState {
  float deltaTime = 0;              // seconds of game time since the previous frame
  double time = 0;                  // seconds of game time since start
  double realtimeSinceStartup = 0;  // wall-clock seconds since start (simulated headless)
  uint64_t frameCount = 0;
  float timeScale = 1;
  // A longer frame counts as this long, so a stall does not leap the game ahead.
  float maximumDeltaTime = 1.0f / 3;
};

// The running engine's clocks, for game code. With no engine running they
// read as a fresh engine's.
struct Time {
  static float deltaTime();
  static double time();
  static double realtimeSinceStartup();
  static uint64_t frameCount();
  static float timeScale();
  static void SetTimeScale(float scale);
  static float maximumDeltaTime();
  static void SetMaximumDeltaTime(float seconds);
};

// Application-wide settings the game asks for.
struct Application {
  static inline int targetFrameRate = 60;
  // When false, the frame loop pauses and audio stops while the window is
  // hidden, minimised or without focus (Platform::InBackground).
  static inline bool runInBackground = false;
};

}  // namespace nf
