#include "services/display_settings.h"

#include <optional>

#include "engine/backend/platform.h"
#include "engine/engine.h"
#include "engine/store.h"

namespace nf {

void DisplaySettings::Init() {
  KeyValueStore& store = Engine::Get().Store();
  colorBlind_ = store.GetInt(ColorBlindKey, 0) != 0;
  // Not written while the player has not chosen: a later wish of the system
  // is followed until then.
  std::optional<bool> system = Engine::Get().GetPlatform().PrefersReducedMotion();
  Engine::Get().reducedMotion =
      store.HasKey(ReducedMotionKey) ? store.GetInt(ReducedMotionKey, 0) != 0 : system.value_or(false);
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
