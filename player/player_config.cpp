#include "player/player_config.h"

#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "services/debugger.h"

namespace nf {

void PlayerConfig::SavePlayerData() {
  if (!playerData) playerData = DefaultPlayerData();
  std::string text = ToJsonText(*playerData);
  Debugger::Log("储存用户数据:" + text);
  // The store commits each write in its own transaction; no flush needed.
  Engine::Get().Store().SetString(SLOT_KEY, text);
}

void PlayerConfig::GetPlayerData() {
  KeyValueStore& store = Engine::Get().Store();
  std::string text = store.GetString(SLOT_KEY);
  if (text.empty()) {
    SavePlayerData();
    text = store.GetString(SLOT_KEY);
  }
  std::optional<std::string> problem;
  try {
    playerData = PlayerDataFromJsonText(text);
  } catch (const nlohmann::json::exception& e) {
    problem = e.what();
  } catch (const PlayerDataFormatError& e) {
    problem = e.what();
  }
  if (problem) {
    // Keep the text for a maintainer before the slot is overwritten.
    store.SetString(CORRUPT_SLOT_KEY, text);
    Log::Warning("player record unreadable (" + *problem + "); kept under \"" + CORRUPT_SLOT_KEY +
                 "\", starting from a new record");
    playerData = DefaultPlayerData();
    SavePlayerData();
  }
  Debugger::Log("获取用户数据:" + ToJsonText(*playerData));
}

}  // namespace nf
