#include "services/display_settings.h"

#include "engine/engine.h"
#include "engine/store.h"

namespace nf {

void DisplaySettings::Init() { colorBlind_ = Engine::Get().Store().GetInt(ColorBlindKey, 0) != 0; }

void DisplaySettings::SetColorBlind(bool on) {
  colorBlind_ = on;
  Engine::Get().Store().SetInt(ColorBlindKey, on ? 1 : 0);
}

}  // namespace nf
