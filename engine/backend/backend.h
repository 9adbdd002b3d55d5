#pragma once

#include <memory>

#include "engine/audio.h"
#include "engine/backend/platform.h"
#include "engine/backend/render_device.h"

namespace nf {

// What an engine runs on: three narrow devices, chosen independently (a run
// offscreen is the null platform with the SDL render device) and all handed
// to the engine, which owns them from then on.
struct Backend {
  std::unique_ptr<Platform> platform;
  std::unique_ptr<RenderDevice> renderer;
  std::unique_ptr<AudioDevice> audio;
};

}  // namespace nf
