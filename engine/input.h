#pragma once

#include "engine/math.h"

namespace nf {

// What a backend reports about the primary pointer once a frame: the mouse's
// left button, or the first touch. Screen pixels, origin top-left, y down.
struct PointerSample {
  bool down = false;
  Vec2 position{};
  float wheel = 0;
};

// The primary pointer during one frame; the engine owns one and feeds it the
// backend's sample at the start of every frame.
class InputState {
 public:
  bool PointerPressed() const { return down_ && !wasDown_; }
  bool PointerHeld() const { return down_; }
  bool PointerReleased() const { return !down_ && wasDown_; }
  Vec2 PointerPosition() const { return position_; }
  float Wheel() const { return wheel_; }
  // Whether further touches may act as pointers; the game turns this off.
  bool multiTouchEnabled = true;

  void Feed(const PointerSample& sample) {
    wasDown_ = down_;
    down_ = sample.down;
    position_ = sample.position;
    wheel_ = sample.wheel;
  }

 private:
  bool down_ = false, wasDown_ = false;
  Vec2 position_{};
  float wheel_ = 0;
};

// The running engine's pointer, for game code. With no engine running the
// pointer is up, at the origin, and over nothing.
class Input {
 public:
  static bool PointerPressed();
  static bool PointerHeld();
  static bool PointerReleased();
  static Vec2 PointerPosition();
  static float Wheel();
  // Whether the pointer is over a raycast target of an active canvas (see
  // EventSystem); false while no canvas exists.
  static bool PointerOverUI();
  static void SetMultiTouchEnabled(bool enabled);
};

}  // namespace nf
