#include "player/player_config.h"

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "services/debugger.h"

namespace nf {

void PlayerConfig::SavePlayerData() {
  if (!playerData) playerData = DefaultPlayerData();
  // Runs after every change of the record: the log line is built around the
  // text once, in a buffer kept between saves, and the store takes the text
  // as a view into it.
  static constexpr std::string_view PREFIX = "储存用户数据:";
  saveLine_.assign(PREFIX);
  AppendJsonText(saveLine_, *playerData);
  Debugger::Log(saveLine_);
  // The store commits each write in its own transaction; no flush needed.
  Engine::Get().Store().SetString(SLOT_KEY, std::string_view(saveLine_).substr(PREFIX.size()));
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
