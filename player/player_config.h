#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "player/player_data.h"
#include "startup/singleton.h"

namespace nf {

// Owns the one live PlayerData and its save slot: the JSON text under
// "player" in the engine's key-value store. Main loop only.
class PlayerConfig : public Singleton<PlayerConfig> {
 public:
  // The key of the save slot.
  static constexpr const char* SLOT_KEY = "player";
  // A damaged slot's original text is kept under CORRUPT_KEY_PREFIX followed
  // by 1, 2, ...: each copy under a new number, the newest CORRUPT_COPIES kept.
  static constexpr const char* CORRUPT_KEY_PREFIX = "player.corrupt.";
  static constexpr int CORRUPT_COPIES = 5;

  // The rule for a store that salvages a damaged copy over a record it
  // already holds (KeyValueStore::PreferSalvaged): the copy's record wins
  // when its best score is higher, so a start that lost the best to a kill
  // or a full disk gets it back.
  static bool PreferSalvaged(std::string_view key, std::string_view stored, std::string_view salvaged);

  // The live record; absent until the first GetPlayerData or SavePlayerData,
  // present from then on. Read and changed in place.
  std::optional<PlayerData> playerData;

  // The slot the live record is read from and saved to: SLOT_KEY for the
  // ordinary game, another key while a game of another kind (the daily) is
  // played in its place. A damaged text of a slot is kept under the slot's
  // key followed by ".corrupt." and a number (CORRUPT_KEY_PREFIX for SLOT_KEY).
  // Switching neither saves nor loads.
  void UseSlot(std::string key) { slotKey_ = std::move(key); }
  const std::string& SlotKey() const { return slotKey_; }

  // Writes the live record to the slot, making the default record live first
  // when there is none.
  void SavePlayerData();
  // Replaces the live record by the slot's, writing a first record only when
  // the slot is cleanly absent or empty. Anything else that is not a valid
  // record (another kind, a failed read, bad JSON, a bad value) is damage:
  // the original text is kept under a new corrupt key, a warning names the
  // repaired fields, and the repaired record (every valid field kept) is made
  // live and saved.
  void GetPlayerData();

 private:
  // Keeps `text` under the next corrupt key; the key used.
  std::string KeepCorruptCopy(const std::string& text);

  std::string slotKey_ = SLOT_KEY;
  std::string saveLine_;  // the last save's log line; reused to spare allocations
  PlayerDataWriter writer_;
};

}  // namespace nf
