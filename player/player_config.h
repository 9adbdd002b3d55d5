#pragma once

#include <optional>
#include <string>

#include "player/player_data.h"
#include "startup/singleton.h"

namespace nf {

// Owns the one live PlayerData and its save slot: the JSON text under
// "player" in the engine's key-value store. Main loop only.
class PlayerConfig : public Singleton<PlayerConfig> {
 public:
  // The key of the save slot, and the key where an unreadable slot's text is
  // kept (the last one found) before the default record replaces it.
  static constexpr const char* SLOT_KEY = "player";
  static constexpr const char* CORRUPT_SLOT_KEY = "player.corrupt";

  // The live record; absent until the first GetPlayerData or SavePlayerData,
  // present from then on. Read and changed in place.
  std::optional<PlayerData> playerData;

  // Writes the live record to the slot, making the default record live first
  // when there is none.
  void SavePlayerData();
  // Replaces the live record by the slot's, writing a first record when the
  // slot is empty. A slot that cannot be read as a record (not JSON, or values
  // of the wrong type) is moved to CORRUPT_SLOT_KEY with a warning, and the
  // default record is made live and saved.
  void GetPlayerData();

 private:
  std::string saveLine_;  // the last save's log line; reused to spare allocations
};

}  // namespace nf
