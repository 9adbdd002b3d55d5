#pragma once

#include "startup/singleton.h"

namespace nf {

// The device's short shakes that go with the game's moments, and the
// player's setting for them, kept in the key-value store beside the sound
// settings under a key of its own (int 0 or 1; absent, they are on). Read
// once at Init and held here; a change is stored at once. Attached to the UI
// canvas by start-up, beside DisplaySettings. Main loop only.
class Haptics : public SceneSingleton<Haptics> {
 public:
  static constexpr const char* HapticsKey = "Haptics";
  // Milliseconds of vibration. A phone's browser offers no strength, so the
  // clear is felt as stronger by lasting longer.
  static constexpr int PLACE_MS = 15;
  static constexpr int CLEAR_MS = 45;

  void Init();
  bool On() const { return on_; }
  void SetOn(bool on);

  // A piece landed on the board (a rejected drop is not one).
  static void Placed() { Pulse(PLACE_MS); }
  // Groups were cleared by a move.
  static void Cleared() { Pulse(CLEAR_MS); }

 private:
  // Through the platform, when the settings exist and are on.
  static void Pulse(int milliseconds);
  bool on_ = true;
};

}  // namespace nf
