#pragma once

#include <memory>

#include "engine/audio.h"

namespace nf {

// The SDL_mixer audio device: one mixer channel per voice, extra channels for
// one-shots. Initialises SDL's audio subsystem itself and closes it when
// destroyed. Uses the driver SDL_AUDIODRIVER names (SDL's choice when unset);
// where no device opens it falls back to SDL's dummy driver, and where even
// that fails it plays nothing, so the game always runs. Clips are decoded on
// first play and kept while the device lives.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

}  // namespace nf
