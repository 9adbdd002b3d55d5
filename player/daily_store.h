#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/game_stats.h"

namespace nf {

class KeyValueStore;

// The daily game's own keys in the key-value store, apart from the ordinary
// game's record: its record under SLOT_KEY (a player record like the
// ordinary one, repaired the same way), what the record does not say under
// STATE_KEY, and the best finished game of each day under RESULT_PREFIX and
// the day. Every value read is checked; one that does not read is taken as
// absent, with a warning.
class DailyStore {
 public:
  static constexpr const char* SLOT_KEY = "daily";
  static constexpr const char* STATE_KEY = "daily.state";
  static constexpr const char* RESULT_PREFIX = "daily.result.";
  // A day's game longer than this is not kept (it is not a game a person plays).
  static constexpr size_t MAX_MOVES = 100000;

  // The daily game in the slot.
  struct State {
    std::string date;     // "YYYY-MM-DD"
    int32_t deals = 0;    // deals made so far (the next deal's number)
    std::string moves;    // "slot:anchor" words, in order
    int32_t moveCount = 0;
    bool over = false;    // ended; its result is kept
    uint64_t id = 0;      // its statistics id
    GameTally tally;
  };
  static std::optional<State> ReadState(const KeyValueStore& store);
  static void WriteState(KeyValueStore& store, const State& state);

  // A finished daily game of one day.
  struct Result {
    std::string date;
    int32_t score = 0;
    int32_t moveCount = 0;
    std::string moves;  // "slot:anchor" words
  };
  static std::optional<Result> ReadResult(const KeyValueStore& store, const std::string& date);
  // Keeps `result` as its day's best when the day has none or a lower
  // score; true when it was kept.
  static bool KeepResult(KeyValueStore& store, const Result& result);
  // The days with a finished daily game, oldest first.
  static std::vector<std::string> Days(const KeyValueStore& store);
};

}  // namespace nf
