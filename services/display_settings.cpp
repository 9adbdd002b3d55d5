#include "services/display_settings.h"

#include "engine/engine.h"
#include "engine/store.h"

namespace nf {

void DisplaySettings::Init() {
  KeyValueStore& store = Engine::Get().Store();
  colorBlind_ = store.GetInt(ColorBlindKey, 0) != 0;
  Engine::Get().reducedMotion = store.GetInt(ReducedMotionKey, 0) != 0;
}

bool DisplaySettings::ReducedMotion() const { return Engine::Get().reducedMotion; }

void DisplaySettings::SetReducedMotion(bool on) {
  Engine::Get().reducedMotion = on;
  Engine::Get().Store().SetInt(ReducedMotionKey, on ? 1 : 0);
}

void DisplaySettings::SetColorBlind(bool on) {
  colorBlind_ = on;
  Engine::Get().Store().SetInt(ColorBlindKey, on ? 1 : 0);
}

}  // namespace nf
