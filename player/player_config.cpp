/*
 * Loads, repairs and saves the player's record as text under one slot key. GetPlayerData reads the
 * slot, creating it first when there is nothing in it, and lets ReadPlayerRecord list what had to
 * be repaired; after a repair it sets the original text aside where there is one and saves the
 * repaired record over the slot.
 */
#include "player/player_config.h"

#include <charconv>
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
  // text once, in a buffer kept between saves.
  static constexpr std::string_view PREFIX = "储存用户数据:";
  saveLine_.assign(PREFIX);
  writer_.Append(saveLine_, *playerData);
  Debugger::Log(saveLine_);
  // The frame's writes commit together; a failed commit keeps the last good
  // record on disk and is retried (the store reports it once).
  Engine::Get().Store().SetString(slotKey_, std::string_view(saveLine_).substr(PREFIX.size()));
}

std::string PlayerConfig::KeepCorruptCopy(const std::string& text) {
  KeyValueStore& store = Engine::Get().Store();
  const std::string prefix = slotKey_ + ".corrupt.";
  std::vector<long> numbers;
  for (const std::string& key : store.KeysWithPrefix(prefix)) {
    long n = 0;
    std::string_view digits = std::string_view(key).substr(prefix.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Keys whose ending is not a positive whole number are neither counted nor deleted.
    if (ec == std::errc{} && end == digits.data() + digits.size() && n > 0) numbers.push_back(n);
  }
  long next = 1;
  // One past the highest number, not the first gap, so a higher number means a later copy: 2 and 5
  // give 6.
  for (long n : numbers) next = std::max(next, n + 1);
  std::string key = prefix + std::to_string(next);
  store.SetString(key, text);
  // If CORRUPT_COPIES were 3 and `next` 6, copies up to 3 would go, leaving 4, 5 and the new 6.
  for (long n : numbers)
    if (n <= next - CORRUPT_COPIES) store.DeleteKey(prefix + std::to_string(n));
  return key;
}

// Only a strictly higher score favours the salvaged text; a tie or another key keeps the stored
// one.
bool PlayerConfig::PreferSalvaged(std::string_view key, std::string_view stored, std::string_view salvaged) {
  return key == SLOT_KEY && ReadPlayerRecord(salvaged).record.HistoryScore > ReadPlayerRecord(stored).record.HistoryScore;
}

void PlayerConfig::GetPlayerData() {
  KeyValueStore& store = Engine::Get().Store();
  StoredText slot = store.ReadString(slotKey_);
  if (slot.status == ReadStatus::Absent || (slot.status == ReadStatus::Found && slot.text.empty())) {
    SavePlayerData();
    // Read back so that a new slot takes the same path as an old one.
    slot = store.ReadString(slotKey_);
  }
  PlayerRecordRead read;
  if (slot.status == ReadStatus::Damaged) {
    read.record = DefaultPlayerData();
    read.repairs.push_back("the slot cannot be read (" + slot.problem + ")");
  } else {
    read = ReadPlayerRecord(slot.text);
    // This entry alone forces a copy and a rewrite, even if every field read well.
    if (slot.status == ReadStatus::OtherKind) read.repairs.insert(read.repairs.begin(), slot.problem);
  }
  // Must be set before SavePlayerData below, which writes `playerData`.
  playerData = std::move(read.record);
  if (!read.repairs.empty()) {
    std::string kept = slot.status == ReadStatus::Damaged ? std::string("nothing could be kept")
                                                          : "the original is kept under \"" + KeepCorruptCopy(slot.text) + "\"";
    std::string fields;
    for (const std::string& line : read.repairs) fields += (fields.empty() ? "" : "; ") + line;
    Log::Warning("player record damaged, repaired field by field (" + fields + "); " + kept);
    SavePlayerData();
  }
  Debugger::Log("获取用户数据:" + ToJsonText(*playerData));
}

}  // namespace nf
