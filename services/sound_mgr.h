#pragma once

#include "startup/singleton.h"

namespace nf {

// Plays the music and the sound effects and keeps the four audio settings.
class SoundMgr : public SceneSingleton<SoundMgr> {
 public:
  void Init() {}
};

}  // namespace nf
