/*
 * Loads and stores the vibration setting that gates every pulse; before Init has read the store,
 * on_ holds its default, true.
 */
#include "services/haptics.h"

#include "engine/backend/platform.h"
#include "engine/engine.h"
#include "engine/store.h"

namespace nf {

void Haptics::Init() { on_ = Engine::Get().Store().GetInt(HapticsKey, 1) != 0; }

void Haptics::SetOn(bool on) {
  on_ = on;
  Engine::Get().Store().SetInt(HapticsKey, on ? 1 : 0);
}

void Haptics::Pulse(int milliseconds) {
  const Haptics* haptics = Existing();
  if (haptics && haptics->on_) Engine::Get().GetPlatform().Vibrate(milliseconds);
}

}  // namespace nf
