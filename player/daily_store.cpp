/*
 * Turns the daily game's state and its finished results into JSON text in the key-value store and
 * back. Both read paths fetch an object through Read, pull typed fields out with Get and then test
 * the values; one failed test rejects the whole entry, so a caller gets either a complete value or
 * none. KeepResult reads the day's old result through the same checks, so an old entry that does
 * not read counts as none and is replaced.
 */
#include "player/daily_store.h"

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/store.h"

namespace nf {
namespace {

// Checks the shape only, digits around dashes at positions 4 and 7; the calendar is not consulted,
// so "2024-19-45" passes.
bool IsDay(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

// Only "slot:anchor" words with single spaces between, and at most MAX_MOVES.
bool IsMoveList(const std::string& s, int32_t count) {
  // Bounds the text before it is scanned: 100000 * 6 = 600000 characters at most.
  if (s.size() > DailyStore::MAX_MOVES * 6) return false;
  int32_t words = 0;
  bool inWord = false;
  for (char c : s) {
    if (c == ' ') {
      inWord = false;
    } else if ((c >= '0' && c <= '9') || c == ':') {
      // A word is counted at its first character, so "0:12 2:40" gives 2.
      if (!inWord) ++words;
      inWord = true;
    } else {
      return false;
    }
  }
  // Empty text has no words and therefore matches only a count of 0.
  return words == count;
}

// An absent key is normal and returns nothing silently; the other failures are logged.
std::optional<nlohmann::json> Read(const KeyValueStore& store, const std::string& key) {
  StoredText stored = store.ReadString(key);
  if (stored.status == ReadStatus::Absent) return std::nullopt;
  // With exceptions off, bad text parses to a discarded value; a failed read is given the same
  // value, so one test below covers both.
  nlohmann::json j = stored.status == ReadStatus::Found ? nlohmann::json::parse(stored.text, nullptr, false)
                                                        : nlohmann::json(nlohmann::json::value_t::discarded);
  if (j.is_discarded() || !j.is_object()) {
    Log::Warning("the daily game's \"" + key + "\" cannot be read and is left out");
    return std::nullopt;
  }
  return j;
}

// A value that cannot be converted, such as text for a number, throws inside get and becomes
// false, with `out` untouched.
template <class T>
bool Get(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return false;
  try {
    out = it->get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

std::optional<DailyStore::State> DailyStore::ReadState(const KeyValueStore& store) {
  auto j = Read(store, STATE_KEY);
  if (!j) return std::nullopt;
  State s;
  nlohmann::json tally;
  // The order matters: each field is read before its test, and IsMoveList needs both `moves` and
  // `moveCount`.
  bool ok = Get(*j, "date", s.date) && IsDay(s.date) && Get(*j, "deals", s.deals) && s.deals >= 0 &&
            Get(*j, "moves", s.moves) && Get(*j, "moveCount", s.moveCount) && s.moveCount >= 0 &&
            IsMoveList(s.moves, s.moveCount) && Get(*j, "over", s.over) && Get(*j, "id", s.id) &&
            Get(*j, "tally", tally) && tally.is_object() && Get(tally, "moves", s.tally.moves) &&
            Get(tally, "clears", s.tally.clears) && Get(tally, "combo", s.tally.longestCombo) &&
            Get(tally, "level", s.tally.highestLevel);
  if (!ok) {
    Log::Warning("the daily game's state does not read; the daily starts afresh");
    return std::nullopt;
  }
  return s;
}

// Nothing is checked here: a `moveCount` that disagrees with `moves` is written, but ReadState
// then rejects the state. The key names must match those ReadState asks for.
void DailyStore::WriteState(KeyValueStore& store, const State& s) {
  nlohmann::json j = {{"date", s.date},
                      {"deals", s.deals},
                      {"moves", s.moves},
                      {"moveCount", s.moveCount},
                      {"over", s.over},
                      {"id", s.id},
                      {"tally",
                       {{"moves", s.tally.moves},
                        {"clears", s.tally.clears},
                        {"combo", s.tally.longestCombo},
                        {"level", s.tally.highestLevel}}}};
  store.SetString(STATE_KEY, j.dump());
}

std::optional<DailyStore::Result> DailyStore::ReadResult(const KeyValueStore& store, const std::string& date) {
  if (!IsDay(date)) return std::nullopt;
  auto j = Read(store, RESULT_PREFIX + date);
  if (!j) return std::nullopt;
  Result r;
  // The day comes from the key; the stored object does not repeat it.
  r.date = date;
  if (!Get(*j, "score", r.score) || r.score < 0 || !Get(*j, "moveCount", r.moveCount) || r.moveCount < 0 ||
      !Get(*j, "moves", r.moves) || !IsMoveList(r.moves, r.moveCount)) {
    Log::Warning("the daily result of " + date + " does not read and is left out");
    return std::nullopt;
  }
  return r;
}

bool DailyStore::KeepResult(KeyValueStore& store, const Result& result) {
  if (!IsDay(result.date)) return false;
  std::optional<Result> old = ReadResult(store, result.date);
  // On a tie the earlier result stays: 500 does not replace 500.
  if (old && old->score >= result.score) return false;
  store.SetString(RESULT_PREFIX + result.date,
                  nlohmann::json{{"score", result.score}, {"moveCount", result.moveCount}, {"moves", result.moves}}.dump());
  return true;
}

std::vector<std::string> DailyStore::Days(const KeyValueStore& store) {
  std::vector<std::string> days;
  const std::string prefix = RESULT_PREFIX;
  for (const std::string& key : store.KeysWithPrefix(prefix)) {
    std::string day = key.substr(prefix.size());
    // Only the key is checked, so ReadResult can still return nothing for a listed day.
    if (IsDay(day)) days.push_back(day);
  }
  return days;
}

}  // namespace nf
