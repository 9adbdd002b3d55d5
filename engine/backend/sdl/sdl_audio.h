#pragma once

#include <memory>

#include "engine/audio.h"

namespace nf {

// The SDL_mixer audio device; falls back to SDL's dummy audio driver where no
// device opens.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

}  // namespace nf
