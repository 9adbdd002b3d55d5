#pragma once

#include <functional>

#include "engine/math.h"

namespace nf {

// What a backend reports about the primary pointer once a frame: the mouse's
// left button, or the first touch. Screen pixels, origin top-left, y down.
struct PointerSample {
  bool down = false;
  Vec2 position{};
  float wheel = 0;
};

// The primary pointer as game code sees it during one frame.
class Input {
 public:
  static bool PointerPressed() { return state().down && !state().wasDown; }
  static bool PointerHeld() { return state().down; }
  static bool PointerReleased() { return !state().down && state().wasDown; }
  static Vec2 PointerPosition() { return state().position; }
  static float Wheel() { return state().wheel; }
  // Whether the pointer is over a UI widget that takes hits. The UI layer
  // installs the query; without one, nothing is UI.
  static bool PointerOverUI() { return overUiQuery && overUiQuery(); }
  static inline std::function<bool()> overUiQuery;
  // Whether further touches may act as pointers; the game turns this off.
  static inline bool multiTouchEnabled = true;

  // Engine side: called once a frame with the backend's sample.
  static void Feed(const PointerSample& sample) {
    State& s = state();
    s.wasDown = s.down;
    s.down = sample.down;
    s.position = sample.position;
    s.wheel = sample.wheel;
  }
  static void Reset() { state() = {}; }

 private:
  struct State {
    bool down = false, wasDown = false;
    Vec2 position{};
    float wheel = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace nf
