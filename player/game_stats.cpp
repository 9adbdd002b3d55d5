/*
 * Keeps each finished game as its own JSON entry, together with running totals and the game in
 * progress. Count ties these together: it refuses an id already present, loads the totals or
 * rebuilds them from the table, writes the game and the new totals, then trims the lowest ids.
 * Trimming the oldest games this way relies on NewGameId giving ids that grow with time and on
 * GameKey padding them so that text order is number order. Reads go through ParseObject and
 * range-checked fields, so malformed text yields no value instead of an exception.
 */
#include "player/game_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <random>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/store.h"

namespace nf {
namespace {

// Both limits lie below 2147483647, so values checked against them fit the int32_t fields they are
// cast to.
constexpr int64_t MAX_SCORE = 1000000000;
constexpr int64_t MAX_COUNT = 1000000000;

// The value of `key` in `j` when it is an integer within [lo, hi].
bool IntIn(const nlohmann::json& j, const char* key, int64_t lo, int64_t hi, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  // An unsigned value above INT64_MAX turns negative here and is refused, since the callers' lower
  // bounds are 0 or 1.
  int64_t v = it->get<int64_t>();
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// The cast has no check of its own: [lo, hi] must fit in T. On failure `out` keeps its value.
template <class T>
bool Field(const nlohmann::json& j, const char* key, int64_t lo, int64_t hi, T& out) {
  int64_t v = 0;
  if (!IntIn(j, key, lo, hi, v)) return false;
  out = static_cast<T>(v);
  return true;
}

// The tally is stored flat: GameText and WriteCurrent add their own keys to this same object, so
// those must not reuse one of these four names. ReadTally looks for the same names.
nlohmann::json TallyJson(const GameTally& t) {
  return {{"moves", t.moves}, {"clears", t.clears}, {"combo", t.longestCombo}, {"level", t.highestLevel}};
}

// On false `t` may be partly filled, so callers drop it.
bool ReadTally(const nlohmann::json& j, GameTally& t) {
  return Field(j, "moves", 0, MAX_COUNT, t.moves) && Field(j, "clears", 0, MAX_COUNT, t.clears) &&
         Field(j, "combo", 0, MAX_COUNT, t.longestCombo) && Field(j, "level", 0, 2, t.highestLevel);
}

// Valid JSON that is not an object, such as "[1]", is refused as well.
std::optional<nlohmann::json> ParseObject(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::optional<FinishedGame> ReadGame(const std::string& text) {
  auto j = ParseObject(text);
  if (!j) return std::nullopt;
  FinishedGame g;
  std::string mode;
  auto m = j->find("mode");
  if (m == j->end() || !m->is_string()) return std::nullopt;
  mode = m->get<std::string>();
  // An unknown mode rejects the game instead of falling back to the ordinary one.
  if (mode != "ordinary" && mode != "daily") return std::nullopt;
  g.mode = mode == "daily" ? GameMode::Daily : GameMode::Ordinary;
  // Id 0 is refused here just as Count refuses it.
  if (!Field(*j, "id", 1, INT64_MAX, g.id) || !Field(*j, "when", 0, INT64_MAX, g.when) ||
      !Field(*j, "score", 0, MAX_SCORE, g.score) || !ReadTally(*j, g.tally))
    return std::nullopt;
  return g;
}

std::string GameText(const FinishedGame& g) {
  nlohmann::json j = TallyJson(g.tally);
  j["id"] = g.id;
  j["when"] = g.when;
  j["mode"] = PlayerStats::ModeName(g.mode);
  j["score"] = g.score;
  return j.dump();
}

// An empty list gives all zeros.
StatsTotals TotalsOf(const std::vector<FinishedGame>& games) {
  StatsTotals t;
  for (const FinishedGame& g : games) {
    ++t.games;
    t.scoreSum += g.score;
    t.bestScore = std::max(t.bestScore, g.score);
    t.bestCombo = std::max(t.bestCombo, g.tally.longestCombo);
  }
  return t;
}

// Returns nothing for both absent and unreadable totals; Count tells the two apart with HasKey.
std::optional<StatsTotals> ReadTotals(const KeyValueStore& store) {
  StoredText stored = store.ReadString(PlayerStats::TOTALS_KEY);
  if (stored.status != ReadStatus::Found) return std::nullopt;
  auto j = ParseObject(stored.text);
  StatsTotals t;
  if (!j || !Field(*j, "games", 0, INT64_MAX, t.games) || !Field(*j, "scoreSum", 0, INT64_MAX, t.scoreSum) ||
      !Field(*j, "best", 0, MAX_SCORE, t.bestScore) || !Field(*j, "bestCombo", 0, MAX_COUNT, t.bestCombo))
    return std::nullopt;
  return t;
}

}  // namespace

// These words are stored, and ReadGame accepts no others; changing one would make games already
// kept unreadable.
std::string PlayerStats::ModeName(GameMode mode) { return mode == GameMode::Daily ? "daily" : "ordinary"; }

// The largest uint64_t has 20 digits. Without the zeros, id 10 would sort before id 9.
std::string PlayerStats::GameKey(uint64_t id) { return fmt::format("{}{:020}", GAME_PREFIX, id); }

uint64_t PlayerStats::NewGameId(const KeyValueStore& store) {
  // The start time in its high bits and 20 random ones below: no two games
  // share an id, and none needs a counter written at its start. Past every
  // id the table holds, should the clock have gone back.
  static std::random_device entropy;
  // std::time returns -1 on failure; the clamp to 0 keeps that from becoming a huge unsigned time.
  const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(std::time(nullptr))));
  // A time of 1000 gives 1000 * 1048576 = 1048576000 plus a random part from 0 to 1048575.
  uint64_t id = (now << 20) | (static_cast<uint64_t>(entropy()) & 0xFFFFF);
  std::vector<std::string> keys = store.KeysWithPrefix(GAME_PREFIX);
  if (!keys.empty()) {
    uint64_t last = 0;
    std::string_view digits = std::string_view(keys.back()).substr(std::string_view(GAME_PREFIX).size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), last);
    // With id 500 and a last key of 900 the result is 901. A key that does not end in a whole
    // number is ignored, and the UINT64_MAX test keeps the addition from wrapping to 0.
    if (ec == std::errc{} && end == digits.data() + digits.size() && last >= id && last < UINT64_MAX) id = last + 1;
  }
  return id == 0 ? 1 : id;
}

// Looks for the key alone, so a game whose text is damaged still blocks a second count.
bool PlayerStats::Counted(const KeyValueStore& store, uint64_t id) { return store.HasKey(GameKey(id)); }

bool PlayerStats::Count(KeyValueStore& store, const FinishedGame& game, size_t keep) {
  if (game.id == 0 || Counted(store, game.id)) return false;
  std::optional<StatsTotals> totals = ReadTotals(store);
  if (!totals) {
    if (store.HasKey(TOTALS_KEY)) Log::Warning("the statistics' totals cannot be read; they are counted again from the table");
    // Must come before the new game is written, or the rebuilt totals would include it and the
    // additions below would count it twice.
    totals = TotalsOf(Games(store));
  }
  store.SetString(GameKey(game.id), GameText(game));
  totals->games += 1;
  totals->scoreSum += game.score;
  totals->bestScore = std::max(totals->bestScore, game.score);
  totals->bestCombo = std::max(totals->bestCombo, game.tally.longestCombo);
  store.SetString(TOTALS_KEY, nlohmann::json{{"games", totals->games},
                                             {"scoreSum", totals->scoreSum},
                                             {"best", totals->bestScore},
                                             {"bestCombo", totals->bestCombo}}
                                  .dump());
  std::vector<std::string> keys = store.KeysWithPrefix(GAME_PREFIX);
  // Adding `keep` to `i` avoids an unsigned underflow when there are fewer keys than `keep`. With
  // 5 keys and keep 3, indexes 0 and 1 are deleted; the totals stay as they are.
  for (size_t i = 0; i + keep < keys.size(); ++i) store.DeleteKey(keys[i]);
  return true;
}

std::vector<FinishedGame> PlayerStats::Games(const KeyValueStore& store) {
  std::vector<FinishedGame> games;
  size_t damaged = 0;
  for (const std::string& key : store.KeysWithPrefix(GAME_PREFIX)) {
    StoredText stored = store.ReadString(key);
    std::optional<FinishedGame> g = stored.status == ReadStatus::Found ? ReadGame(stored.text) : std::nullopt;
    if (g) games.push_back(*g);
    else ++damaged;
  }
  if (damaged > 0) Log::Warning(fmt::format("{} finished games of the statistics cannot be read and are left out", damaged));
  return games;
}

// Rebuilt totals are only returned, not stored; the next Count writes them.
StatsTotals PlayerStats::Totals(const KeyValueStore& store) {
  if (std::optional<StatsTotals> t = ReadTotals(store)) return *t;
  return TotalsOf(Games(store));
}

std::optional<PlayerStats::Current> PlayerStats::ReadCurrent(const KeyValueStore& store) {
  StoredText stored = store.ReadString(CURRENT_KEY);
  if (stored.status != ReadStatus::Found) return std::nullopt;
  auto j = ParseObject(stored.text);
  Current c;
  if (!j || !Field(*j, "id", 1, INT64_MAX, c.id) || !ReadTally(*j, c.tally)) return std::nullopt;
  return c;
}

// An id of 0 would be written, but ReadCurrent refuses it.
void PlayerStats::WriteCurrent(KeyValueStore& store, const Current& current) {
  nlohmann::json j = TallyJson(current.tally);
  j["id"] = current.id;
  store.SetString(CURRENT_KEY, j.dump());
}

}  // namespace nf
