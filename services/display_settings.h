#pragma once

#include "startup/singleton.h"

namespace nf {

// The player's display settings, kept in the key-value store beside the
// sound settings under keys of their own (int 0 or 1). Read once at Init and
// held here; a change is stored at once. Attached to the UI canvas by
// start-up, after UIMgr (not one of the start-up node's services). Main loop
// only.
class DisplaySettings : public SceneSingleton<DisplaySettings> {
 public:
  // Blocks in a palette that stays apart for colour-blind players, each
  // colour with a mark of its own.
  static constexpr const char* ColorBlindKey = "ColorBlindPalette";

  // Less motion on screen (Engine::reducedMotion): the rules' timing is
  // untouched. Absent from the store it follows the system's preference
  // where the platform reports one (the browser's prefers-reduced-motion);
  // SDL on the desktop reports none, so there it starts off.
  static constexpr const char* ReducedMotionKey = "ReducedMotion";

  void Init();
  bool ColorBlind() const { return colorBlind_; }
  void SetColorBlind(bool on);
  bool ReducedMotion() const;
  void SetReducedMotion(bool on);

  // The setting as it stands, false with no settings in the scene.
  static bool ColorBlindOn() {
    const DisplaySettings* s = Existing();
    return s && s->colorBlind_;
  }

 private:
  bool colorBlind_ = false;
};

}  // namespace nf
