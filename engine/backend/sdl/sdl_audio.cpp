#include "engine/backend/sdl/sdl_audio.h"

namespace nf {

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() { return std::make_unique<NullAudioDevice>(); }

}  // namespace nf
