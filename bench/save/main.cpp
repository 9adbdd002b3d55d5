// Cost of saving a mid-game record through PlayerConfig, against a bare
// SQLite upsert of the same text on the same kind of file, measured in the
// same run. Prints both medians and their ratio; exits 1 when the ratio is
// above the target.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/shape_config.h"
#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "player/player_config.h"
#include "startup/loading_logic.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double TARGET_RATIO = 1.5;
constexpr int ROUNDS = 100;
constexpr int SAVES_PER_ROUND = 200;

nf::ShapeSet LoadTable(const char* name) {
  std::ifstream in(std::string(NINEFOLD_ASSET_DIR) + "/Excels/" + name + ".txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nf::SpecShapeConfig(nf::LoadingLogic::SplitShapeLines(text.str())).SpecShapeList();
}

// All three tables in the pool, a full shuffled bag, three dealt pieces and
// 40 of the 81 squares taken.
nf::PlayerData MidGameRecord() {
  nf::ShapeSet pool;
  for (const char* name : {"BaseShapeConfig", "NormalShapeConfig", "HardShapeConfig"}) {
    nf::ShapeSet table = LoadTable(name);
    pool.insert(pool.end(), table.begin(), table.end());
  }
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
    nf::Engine engine(std::make_unique<nf::NullBackend>());
    auto store = nf::KeyValueStore::Open(dir / "store.db");
    if (!store->Persistent()) {
      std::fprintf(stderr, "the store did not open a file\n");
      return 2;
    }
    engine.SetStore(std::move(store));
    nf::PlayerConfig& config = nf::PlayerConfig::Instance();
    config.playerData = MidGameRecord();
    const std::string text = nf::ToJsonText(*config.playerData);

    BareUpsert bare;
    if (!bare.Open(dir / "bare.db")) return 2;

    nf::Log::SetQuiet(true);
    // Warm both files and caches before timing.
    for (int i = 0; i < 50; ++i) {
      config.SavePlayerData();
      bare.Put(text);
    }
    // Rounds alternate so drift of the machine reaches both sides alike.
    std::vector<double> saveUs, bareUs, textUs, storeUs;
    std::string made;
    for (int round = 0; round < ROUNDS; ++round) {
      for (int i = 0; i < SAVES_PER_ROUND; ++i) {
        auto t0 = Clock::now();
        config.SavePlayerData();
        auto t1 = Clock::now();
        saveUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
      for (int i = 0; i < SAVES_PER_ROUND; ++i) {
        auto t0 = Clock::now();
        bare.Put(text);
        auto t1 = Clock::now();
        bareUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
      // The two parts of a save, for reading a miss.
      for (int i = 0; i < SAVES_PER_ROUND / 4; ++i) {
        auto t0 = Clock::now();
        made.clear();
        nf::AppendJsonText(made, *config.playerData);
        auto t1 = Clock::now();
        engine.Store().SetString("player", made);
        auto t2 = Clock::now();
        textUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        storeUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      }
    }
    nf::Log::SetQuiet(false);

    bool stored = engine.Store().GetString("player") == text;
    double save = Median(saveUs), base = Median(bareUs), ratio = save / base;
    std::printf("record: %zu bytes of JSON, %zu saves per side\n", text.size(), saveUs.size());
    std::printf("SavePlayerData median: %.2f us\n", save);
    std::printf("bare SQLite upsert median: %.2f us\n", base);
    std::printf("  parts of a save: JSON text %.2f us, store write %.2f us\n", Median(textUs), Median(storeUs));
    std::printf("ratio: %.3f (target <= %.1f) %s\n", ratio, TARGET_RATIO, ratio <= TARGET_RATIO ? "ok" : "MISSED");
    if (!stored) std::printf("the slot does not hold the record's text\n");
    return ratio <= TARGET_RATIO && stored ? 0 : 1;
  }
}
