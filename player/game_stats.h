#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nf {

class KeyValueStore;

// What a game did besides its score, counted as it is played.
struct GameTally {
  int32_t moves = 0;         // pieces placed
  int32_t clears = 0;        // rows, columns and boxes cleared
  int32_t longestCombo = 0;  // the highest combo counter reached
  int32_t highestLevel = 0;  // the highest difficulty level reached (0 to 2)
  bool operator==(const GameTally&) const = default;
};

enum class GameMode { Ordinary, Daily };

// One finished game as the statistics keep it.
struct FinishedGame {
  uint64_t id = 0;    // the game's id (PlayerStats::NewGameId); counted once
  int64_t when = 0;   // when it ended, seconds since 1970-01-01 UTC
  GameMode mode = GameMode::Ordinary;
  int32_t score = 0;
  GameTally tally;
  bool operator==(const FinishedGame&) const = default;
};

// Totals over every game ever counted, also those the table no longer holds.
struct StatsTotals {
  int64_t games = 0;
  int64_t scoreSum = 0;
  int32_t bestScore = 0;
  int32_t bestCombo = 0;
  bool operator==(const StatsTotals&) const = default;
};

// The player's statistics in the key-value store, one key per finished
// game ("stats.game." and the id in 20 digits, so key order is id order),
// the totals under "stats.totals" and the ordinary game in progress (its id
// and tally as of when it was last left) under "stats.current". Separate keys, so the
// store's salvage keeps every one that still reads and the record's repair
// never touches them. Every value read is checked; a damaged one is skipped
// (a game) or rebuilt from the table (the totals) with a warning.
class PlayerStats {
 public:
  static constexpr const char* GAME_PREFIX = "stats.game.";
  static constexpr const char* TOTALS_KEY = "stats.totals";
  static constexpr const char* CURRENT_KEY = "stats.current";
  // The newest games kept in the table; the totals keep counting.
  static constexpr size_t KEEP = 10000;

  // A fresh id: no other game's, and past every id the table holds.
  // Writes nothing.
  static uint64_t NewGameId(const KeyValueStore& store);

  // Counts `game` unless a game of its id is counted already; true when it
  // was counted now. Beyond `keep` games the oldest leave the table.
  static bool Count(KeyValueStore& store, const FinishedGame& game, size_t keep = KEEP);
  static bool Counted(const KeyValueStore& store, uint64_t id);

  // The games the table holds, oldest first, and the totals.
  static std::vector<FinishedGame> Games(const KeyValueStore& store);
  static StatsTotals Totals(const KeyValueStore& store);

  // The ordinary game in progress: its id and tally so far.
  struct Current {
    uint64_t id = 0;
    GameTally tally;
  };
  static std::optional<Current> ReadCurrent(const KeyValueStore& store);
  static void WriteCurrent(KeyValueStore& store, const Current& current);

  static std::string GameKey(uint64_t id);
  static std::string ModeName(GameMode mode);
};

}  // namespace nf
