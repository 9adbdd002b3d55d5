// Cost of saving a record that changes before every save, the way the game
// saves (PlayerConfig::SavePlayerData inside a frame's store batch, then the
// batch's commit), against a bare SQLite upsert writing the same changing
// bytes through its own statement on the same kind of file. Both sides are
// measured in rounds that alternate; the figure is the median over rounds of
// each round's ratio. Prints the medians and the ratio; exits 1 when the
// ratio is above the target.
//
// In play each save's log line is also written and flushed to the log file;
// the bench prints the ratio with a log file open too, beside the judged one,
// which compares the store path alone.
//
// Every save must change the stored value: SQLite leaves a row whose new
// bytes equal the old ones untouched, and a commit with no page to write is
// nearly free.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/balance.h"
#include "bench/median.h"
#include "data/shape_config.h"
#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "player/player_config.h"

namespace {

using nf::bench::Median;

using Clock = std::chrono::steady_clock;
constexpr double TARGET_RATIO = 1.3;
constexpr int ROUNDS = 60;
constexpr int SAVES_PER_ROUND = 150;

// All three tables in the pool, a full shuffled bag, three dealt pieces and
// 40 of the 81 squares taken.
std::optional<nf::PlayerData> MidGameRecord(std::string& error) {
  std::array<nf::ShapeSet, 3> tables;
  if (!nf::ReadShapeTables(std::filesystem::path(NINEFOLD_ASSET_DIR) / "Excels", tables, error)) return std::nullopt;
  nf::ShapeSet pool;
  for (const nf::ShapeSet& table : tables) pool.insert(pool.end(), table.begin(), table.end());
  std::mt19937 rng(7);
  nf::ShapeSet bag = pool;
  std::shuffle(bag.begin(), bag.end(), rng);
  nf::ShapeSet dealt(bag.end() - 3, bag.end());
  std::vector<int32_t> board;
  std::array<int32_t, 81> colors{};
  for (int i = 0; i < 81; i += 2) {
    board.push_back(i);
    colors[i] = 1 + i % 4;
  }
  return nf::PlayerData(7340, 12880, 3, 2, board, pool, bag, dealt, std::vector<int32_t>{0, 90, 180}, colors,
                        std::array<int32_t, 3>{1, 3, 4});
}

// The change a move makes between two saves, the `step`th time: the score
// grows and one square is taken or freed, so no two consecutive saves write
// the same text and the board stays about half full.
void Change(nf::PlayerData& record, int step) {
  record.Score += 10;
  record.HistoryScore = std::max(record.HistoryScore, record.Score);
  record.ComboCount = step % 5;
  auto& board = *record.BoardData;
  auto& colors = *record.BoardDataColor;
  int square = (step * 7) % 81;
  auto at = std::find(board.begin(), board.end(), square);
  if (at != board.end()) {
    board.erase(at);
    colors[static_cast<size_t>(square)] = 0;
  } else {
    board.push_back(square);
    colors[static_cast<size_t>(square)] = 1 + step % 4;
  }
}

bool Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return true;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  return false;
}

// The same table, pragmas and upsert as the store, with nothing around it.
struct BareUpsert {
  sqlite3* db = nullptr;
  sqlite3_stmt* put = nullptr;

  bool Open(const std::filesystem::path& file) {
    return Check(db, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                 "open") &&
           Check(db, sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), "wal") &&
           Check(db, sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), "sync") &&
           Check(db,
                 sqlite3_exec(db,
                              "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value) "
                              "WITHOUT ROWID",
                              nullptr, nullptr, nullptr),
                 "create") &&
           Check(db,
                 sqlite3_prepare_v3(db,
                                    "INSERT INTO kv (key, kind, value) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO "
                                    "UPDATE SET kind = excluded.kind, value = excluded.value",
                                    -1, SQLITE_PREPARE_PERSISTENT, &put, nullptr),
                 "prepare");
  }
  // Pages SQLite has written to the file (its WAL) so far.
  int PagesWritten() const {
    int now = 0, high = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &now, &high, 0);
    return now;
  }
  bool Put(const std::string& text) {
    sqlite3_bind_text(put, 1, "player", 6, SQLITE_STATIC);
    sqlite3_bind_int(put, 2, 2);
    sqlite3_bind_text(put, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    int rc = sqlite3_step(put);
    sqlite3_reset(put);
    return Check(db, rc, "upsert");
  }
  ~BareUpsert() {
    sqlite3_finalize(put);
    sqlite3_close_v2(db);
  }
};

// A fresh folder for both files, removed on every way out.
struct TempDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("nf_bench_save_" + std::to_string(::getpid()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int main() {
  TempDir tmp;
  const std::filesystem::path& dir = tmp.path;
  {
    nf::Engine engine(nf::MakeNullBackend());
    auto store = nf::KeyValueStore::Open(dir / "store.db");
    if (!store->Persistent()) {
      std::fprintf(stderr, "the store did not open a file\n");
      return 2;
    }
    engine.SetStore(std::move(store));
    nf::KeyValueStore& kv = engine.Store();
    nf::PlayerConfig& config = nf::PlayerConfig::Instance();
    std::string error;
    config.playerData = MidGameRecord(error);
    if (!config.playerData) {
      std::fprintf(stderr, "bench_save: %s\n", error.c_str());
      return 2;
    }
    // The bare side follows the same sequence of records on a copy. Its texts
    // are made outside the timing, before each block of its writes rather
    // than between two of them: building a whole JSON tree between timed
    // writes slowed the writes, while the game side only changes its record
    // between saves.
    nf::PlayerData mirror = *config.playerData;
    int gameStep = 0, mirrorStep = 0;

    BareUpsert bare;
    if (!bare.Open(dir / "bare.db")) return 2;
    auto saveOnce = [&] {
      Change(*config.playerData, gameStep++);
      auto t0 = Clock::now();
      kv.BeginBatch();
      config.SavePlayerData();
      kv.CommitBatch();
      return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    std::string text;
    bool wrote = true;
    std::vector<std::string> texts;
    size_t next = 0;
    auto prepareBare = [&](int n) {
      texts.clear();
      next = 0;
      for (int i = 0; i < n; ++i) {
        Change(mirror, mirrorStep++);
        texts.push_back(nf::ToJsonText(mirror));
      }
    };
    auto bareOnce = [&] {
      const std::string& t = texts[next++];
      auto t0 = Clock::now();
      wrote = bare.Put(t) && wrote;
      auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      text = t;
      return us;
    };

    nf::Log::SetQuiet(true);
    // Warm both files and caches before timing.
    for (int i = 0; i < 50; ++i) {
      saveOnce();
      prepareBare(1);
      bareOnce();
    }
    int pagesBefore = bare.PagesWritten();
    bool same = true;
    struct Rounds {
      std::vector<double> ratios, saveUs, bareUs;
    };
    auto run = [&](int rounds) {
      Rounds out;
      for (int round = 0; round < rounds; ++round) {
        std::vector<double> s, b;
        // Which side goes first alternates, so drift of the machine reaches both alike.
        for (int side = 0; side < 2; ++side) {
          bool game = (side == 0) == (round % 2 == 0);
          if (!game) prepareBare(SAVES_PER_ROUND);
          for (int i = 0; i < SAVES_PER_ROUND; ++i) (game ? s : b).push_back(game ? saveOnce() : bareOnce());
        }
        out.ratios.push_back(Median(s) / Median(b));
        out.saveUs.insert(out.saveUs.end(), s.begin(), s.end());
        out.bareUs.insert(out.bareUs.end(), b.begin(), b.end());
        // Both sides wrote the same bytes last.
        same = same && kv.GetString("player") == text && nf::ToJsonText(*config.playerData) == text;
      }
      return out;
    };
    Rounds rounds = run(ROUNDS);
    std::vector<double>& ratios = rounds.ratios;
    std::vector<double>& saveUs = rounds.saveUs;
    std::vector<double>& bareUs = rounds.bareUs;
    double pagesPerSave = static_cast<double>(bare.PagesWritten() - pagesBefore) / bareUs.size();
    // In play every log line also goes to the log file, flushed line by line
    // so that a killed process keeps it: a cost of the log, not of the store,
    // which the bare side has no part of. Shown beside the ratio, not in it.
    std::string logError;
    double logged = 0;
    if (nf::Log::OpenFile(dir / "ninefold.log", logError)) {
      logged = Median(run(ROUNDS / 3).ratios);
      nf::Log::CloseFile();
    }
    // The two parts of a save, for reading a miss.
    std::vector<double> textUs, storeUs;
    std::string made;
    nf::PlayerDataWriter writer;  // as the saver's own
    for (int i = 0; i < 2000; ++i) {
      Change(*config.playerData, gameStep++);
      auto t0 = Clock::now();
      made.clear();
      writer.Append(made, *config.playerData);
      auto t1 = Clock::now();
      kv.BeginBatch();
      kv.SetString("player", made);
      kv.CommitBatch();
      auto t2 = Clock::now();
      textUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      storeUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    nf::Log::SetQuiet(false);

    double ratio = Median(ratios);
    std::printf("record: %zu bytes of JSON, changed before each of %zu saves per side\n", text.size(),
                saveUs.size());
    std::printf("save and commit median: %.2f us\n", Median(saveUs));
    std::printf("bare SQLite upsert median: %.2f us (%.2f pages written per save)\n", Median(bareUs),
                pagesPerSave);
    std::printf("  parts of a save: JSON text %.2f us, store write and commit %.2f us\n", Median(textUs),
                Median(storeUs));
    if (logged > 0)
      std::printf("  with the log file as in play (not in the ratio): ratio %.3f\n", logged);
    else
      std::printf("  with the log file as in play: not measured, no log file (%s)\n", logError.c_str());
    std::sort(ratios.begin(), ratios.end());
    std::printf("round ratios: min %.3f, max %.3f over %zu rounds\n", ratios.front(), ratios.back(), ratios.size());
    std::printf("ratio: %.3f (target <= %.1f) %s\n", ratio, TARGET_RATIO, ratio <= TARGET_RATIO ? "ok" : "MISSED");
    bool honest = wrote && same && pagesPerSave >= 1;
    if (!wrote) std::printf("the bare upsert failed\n");
    if (!same) std::printf("the two sides did not write the same bytes\n");
    if (pagesPerSave < 1) std::printf("the bare side wrote no page per save: the records did not change\n");
    return ratio <= TARGET_RATIO && honest ? 0 : 1;
  }
}
