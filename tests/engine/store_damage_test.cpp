#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

class StoreDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    dir = test::FreshFolder("nf_damage");
    file = dir / "ninefold.sqlite";
  }
  void TearDown() override {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    fs::remove_all(dir);
    Log::SetQuiet(false);
  }
  // Mounts and remembers to unmount; false (the test skips) where not permitted.
  bool Mount(const char* source, const fs::path& target, const char* type, unsigned long flags, const char* data) {
    fs::create_directories(target);
    if (::mount(source, target.c_str(), type, flags, data) != 0) return false;
    mounts.push_back(target);
    return true;
  }
  // `folder` bind-mounted read-only at `at` (as root chmod changes nothing);
  // false where not permitted.
  bool MountReadOnly(const fs::path& folder, const fs::path& at) {
    return Mount(folder.c_str(), at, nullptr, MS_BIND, nullptr) &&
           ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  std::vector<fs::path> DamagedCopies(const fs::path& in) const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(in))
      if (std::string name = e.path().filename().string();
          name.rfind("ninefold.sqlite.damaged-", 0) == 0 && !name.ends_with("-wal") && !name.ends_with("-shm"))
        out.push_back(e.path());
    return out;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The value as another connection (a later run) reads it from the file.
  static std::string ReadRaw(const fs::path& db, const std::string& key) {
    sqlite3* conn = nullptr;
    std::string out = "<none>";
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(conn, "SELECT value FROM kv WHERE key = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
          out.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(conn);
    return out;
  }

  fs::path dir;
  fs::path file;
  std::vector<fs::path> mounts;
};

struct NotSqlite {
  const char* name;
  void (*damage)(const fs::path& file);
};

class StoreNotSqliteTest : public StoreDamageTest, public ::testing::WithParamInterface<NotSqlite> {};

// A file that cannot be opened as SQLite is kept aside as it was, and the
// game saves again in a fresh store, this run and the next.
TEST_P(StoreNotSqliteTest, IsMovedAsideAndAFreshStoreIsMade) {
  KeyValueStore::Open(file)->SetString("player", "old record");
  GetParam().damage(file);
  const std::string before = Slurp(file);
  test::LogCapture log;
  {
    auto store = KeyValueStore::Open(file);
    EXPECT_TRUE(store->Persistent());
    EXPECT_EQ(store->Problem(), "");
    EXPECT_NE(store->ReadString("player").status, ReadStatus::Absent) << "a lost record is not a first run";
    store->SetString("player", "new record");
  }
  auto copies = DamagedCopies(dir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(Slurp(copies[0]), before);
  EXPECT_TRUE(log.Contains("damaged"));
  EXPECT_EQ(KeyValueStore::Open(file)->GetString("player"), "new record");
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoreNotSqliteTest,
    ::testing::Values(NotSqlite{"OverwrittenHeader",
                                [](const fs::path& f) {
                                  std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
                                  out.write("this is no database", 19);
                                }},
                      NotSqlite{"TruncatedToItsHeader", [](const fs::path& f) { fs::resize_file(f, 60); }},
                      NotSqlite{"Text", [](const fs::path& f) { std::ofstream(f) << std::string(5000, 'x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A page of a big value overwritten: the store is kept aside, what still
// reads is carried into a fresh one, and the lost key reads as damage.
TEST_F(StoreDamageTest, ADamagedPageIsMovedAsideAndWhatReadsIsKept) {
  {
    auto store = KeyValueStore::Open(file);
    store->SetInt("isMusicMute", 1);
    store->SetString("player", std::string(200000, 'r'));
  }
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(20 * 4096);
    out.write(std::string(4096, '\xEE').data(), 4096);
  }
  test::LogCapture log;
  auto store = KeyValueStore::Open(file);
  EXPECT_TRUE(store->Persistent());
  EXPECT_EQ(DamagedCopies(dir).size(), 1u);
  EXPECT_EQ(store->GetInt("isMusicMute", 5), 1);
  StoredText player = store->ReadString("player");
  EXPECT_EQ(player.status, ReadStatus::Damaged);
  EXPECT_TRUE(store->HasKey("player"));
  store->SetString("player", "repaired");
  EXPECT_EQ(store->ReadString("player").status, ReadStatus::Found);
  EXPECT_EQ(ReadRaw(file, "player"), "repaired");
}

TEST_F(StoreDamageTest, AValueOfAnotherKindIsNotAbsent) {
  auto store = KeyValueStore::Open(file);
  store->SetInt("player", 5);
  StoredText read = store->ReadString("player");
  EXPECT_EQ(read.status, ReadStatus::OtherKind);
  EXPECT_EQ(read.text, "5");
  EXPECT_EQ(store->ReadString("missing").status, ReadStatus::Absent);
}

// As root chmod changes nothing: the folder is bind-mounted read-only.
TEST_F(StoreDamageTest, AReadOnlyFolderShowsTheHistoryAndSaysNothingIsSaved) {
  fs::path home = dir / "rw";
  fs::create_directories(home);
  KeyValueStore::Open(home / "ninefold.sqlite")->SetString("player", "history");
  fs::path ro = dir / "ro";
  if (!MountReadOnly(home, ro)) GTEST_SKIP() << "cannot bind-mount read-only here (needs root)";
  test::LogCapture log;
  auto store = KeyValueStore::Open(ro / "ninefold.sqlite");
  EXPECT_FALSE(store->Persistent());
  EXPECT_EQ(store->Problem(), "the save store is read-only");
  EXPECT_EQ(store->GetString("player"), "history");
  EXPECT_TRUE(log.Contains("progress will not be saved"));
  size_t linesBefore = log.Lines().size();
  for (int i = 0; i < 100; ++i) {
    store->BeginBatch();
    store->SetString("player", "move " + std::to_string(i));
    store->CommitBatch();
  }
  EXPECT_EQ(store->GetString("player"), "move 99");
  EXPECT_EQ(log.Lines().size(), linesBefore) << "writes to a read-only store must not log each time";
}

// Takes every byte left on the file's disk.
void FillUp(const fs::path& filler) {
  std::ofstream out(filler, std::ios::binary | std::ios::app);
  std::string block(1024, 'f');
  while (out.write(block.data(), 1024) && out.flush()) {
  }
}

// A small disk filled up under a frame's writes to one key or to several
// (the record with a statistics key, the daily game's state), the filler
// taking again whatever room the store gives back: the commits that do not
// fit are rolled back and reported once, the file keeps the last good
// values, and once some room is freed the newest value of every key lands.
TEST_F(StoreDamageTest, AFullDiskKeepsTheLastGoodStateAndCatchesUp) {
  const std::vector<std::string> keys = {"player", "stats.current", "daily.state"};
  for (size_t perFrame = 1; perFrame <= keys.size(); ++perFrame) {
    SCOPED_TRACE(std::to_string(perFrame) + " keys a frame");
    fs::path disk = dir / ("disk" + std::to_string(perFrame));
    if (!Mount("tmpfs", disk, "tmpfs", 0, "size=128k")) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    fs::path db = disk / "ninefold.sqlite";
    // Values grow frame by frame, as a record does.
    auto value = [](size_t key, int frame) {
      return std::string(3000 + 500 * static_cast<size_t>(frame), static_cast<char>('a' + key)) + std::to_string(frame);
    };
    auto store = KeyValueStore::Open(db);
    auto writeFrame = [&](int frame) {
      store->BeginBatch();
      for (size_t k = 0; k < perFrame; ++k) store->SetString(keys[k], value(k, frame));
      return store->CommitBatch();
    };
    ASSERT_TRUE(writeFrame(0));
    ASSERT_TRUE(writeFrame(1));
    fs::path filler = disk / "filler";
    FillUp(filler);
    test::LogCapture log;
    bool committed = true;
    const int last = 6;
    for (int frame = 2; frame <= last; ++frame) {
      committed = writeFrame(frame) && committed;
      FillUp(filler);
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(store->Problem(), "disk full");
    int errors = 0;
    for (auto& line : log.Lines()) errors += line.level == LogLevel::Error;
    EXPECT_EQ(errors, 1);
    // The file holds one whole earlier frame (the journal's own room may
    // have taken a frame or two), never a part of one.
    int kept = 0;
    while (kept < last && ReadRaw(db, keys[0]) != value(0, kept)) ++kept;
    EXPECT_LT(kept, last) << "the last good value must stay";
    for (size_t k = 0; k < perFrame; ++k) {
      EXPECT_TRUE(ReadRaw(db, keys[k]) == value(k, kept)) << keys[k] << ": of frame " << kept;
      EXPECT_TRUE(store->GetString(keys[k]) == value(k, last)) << keys[k] << ": the game reads what it wrote";
    }

    fs::resize_file(filler, fs::file_size(filler) - 24 * 1024);
    store->BeginBatch();
    EXPECT_TRUE(store->CommitBatch());
    EXPECT_EQ(store->Problem(), "");
    for (size_t k = 0; k < perFrame; ++k) EXPECT_TRUE(ReadRaw(db, keys[k]) == value(k, last)) << keys[k];
    store.reset();
    for (size_t k = 0; k < perFrame; ++k) EXPECT_TRUE(ReadRaw(db, keys[k]) == value(k, last)) << keys[k] << " after closing";
  }
}

// A run killed after it moved the damaged store aside and before the fresh
// store held its salvage: each state such a kill leaves behind leads back
// to the newest record, and says so.
TEST_F(StoreDamageTest, AnUnfinishedMoveAsideIsSalvagedAgain) {
  struct Left {
    const char* name;
    void (*make)(const fs::path& file, const fs::path& aside);
  };
  const Left cases[] = {
      {"no store", [](const fs::path& f, const fs::path& a) { fs::rename(f, a); fs::rename(f.string() + "-wal", a.string() + "-wal"); fs::rename(f.string() + "-shm", a.string() + "-shm"); }},
      {"the journal not moved yet", [](const fs::path& f, const fs::path& a) { fs::rename(f, a); }},
      {"an empty fresh store",
       [](const fs::path& f, const fs::path& a) {
         fs::rename(f, a);
         fs::rename(f.string() + "-wal", a.string() + "-wal");
         fs::rename(f.string() + "-shm", a.string() + "-shm");
         sqlite3* conn = nullptr;
         sqlite3_open(f.c_str(), &conn);
         sqlite3_exec(conn, "CREATE TABLE kv (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value) WITHOUT ROWID", nullptr, nullptr, nullptr);
         sqlite3_close(conn);
       }},
  };
  for (const Left& left : cases) {
    SCOPED_TRACE(left.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    test::MakeDamagedStore(file, "newest");
    left.make(file, dir / "ninefold.sqlite.damaged-20260101-000000");
    {
      test::LogCapture log;
      auto store = KeyValueStore::Open(file);
      EXPECT_TRUE(store->Persistent());
      EXPECT_EQ(store->GetString("player"), "newest");
      EXPECT_TRUE(log.Contains("ninefold.sqlite.damaged-20260101-000000")) << "the salvage says nothing";
    }
    EXPECT_EQ(ReadRaw(file, "player"), "newest");
    test::LogCapture log;
    EXPECT_EQ(KeyValueStore::Open(file)->GetString("player"), "newest");
    EXPECT_TRUE(log.Lines().empty()) << "salvaged twice: " << log.Texts().front();
  }
}

// A damaged store on a full disk: the salvage shows, the notice says the
// disk is full, and once room is made the salvage lands in a fresh store.
TEST_F(StoreDamageTest, ADamagedStoreOnAFullDiskIsSalvagedOnceThereIsRoom) {
  fs::path disk = dir / "disk";
  if (!Mount("tmpfs", disk, "tmpfs", 0, "size=512k")) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  fs::path db = disk / "ninefold.sqlite";
  test::MakeDamagedStore(db, "newest");
  FillUp(disk / "filler");
  auto store = KeyValueStore::Open(db);
  EXPECT_EQ(store->GetString("player"), "newest");
  EXPECT_EQ(store->Problem(), "disk full");
  store->SetInt("isMusicMute", 1);
  EXPECT_FALSE(store->CommitBatch());
  fs::remove(disk / "filler");
  EXPECT_TRUE(store->CommitBatch());
  EXPECT_EQ(store->Problem(), "");
  store.reset();
  EXPECT_EQ(ReadRaw(db, "player"), "newest");
  EXPECT_EQ(KeyValueStore::Open(db)->GetInt("isMusicMute"), 1);
}

// The disk is full before the game starts and the store has no journal
// files yet: what it holds shows, and saving resumes once there is room.
TEST_F(StoreDamageTest, AFullDiskAtStartShowsTheStoreAndCatchesUp) {
  fs::path disk = dir / "disk";
  if (!Mount("tmpfs", disk, "tmpfs", 0, "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  fs::path db = disk / "ninefold.sqlite";
  KeyValueStore::Open(db)->SetString("player", "best 34170");
  ASSERT_FALSE(fs::exists(db.string() + "-wal"));
  FillUp(disk / "filler");
  auto store = KeyValueStore::Open(db);
  EXPECT_EQ(store->GetString("player"), "best 34170");
  EXPECT_EQ(store->Problem(), "disk full");
  store->SetString("player", "best 40000");
  EXPECT_FALSE(store->CommitBatch());
  EXPECT_EQ(store->GetString("player"), "best 40000");
  fs::remove(disk / "filler");
  EXPECT_TRUE(store->CommitBatch());
  EXPECT_TRUE(store->Persistent());
  EXPECT_EQ(store->Problem(), "");
  EXPECT_EQ(ReadRaw(db, "player"), "best 40000");
}

// Folder names that mean something in a URI.
TEST_F(StoreDamageTest, FolderNamesWithUriCharactersAreTakenAsTheyAre) {
  for (const char* name : {"save#2", "save?2", "save%32"}) {
    SCOPED_TRACE(name);
    fs::path home = dir / name;
    fs::create_directories(home);
    test::MakeDamagedStore(home / "ninefold.sqlite", "newest");
    EXPECT_EQ(KeyValueStore::Open(home / "ninefold.sqlite")->GetString("player"), "newest");

    fs::path ro = dir / (std::string("ro") + name);
    if (!MountReadOnly(home, ro)) GTEST_SKIP() << "cannot bind-mount read-only here (needs root)";
    auto store = KeyValueStore::Open(ro / "ninefold.sqlite");
    EXPECT_EQ(store->Problem(), "the save store is read-only");
    EXPECT_EQ(store->GetString("player"), "newest");
  }
}

// A kill left the newest record in the WAL of a store that is now in a
// read-only folder.
TEST_F(StoreDamageTest, AReadOnlyFolderShowsWhatTheJournalHolds) {
  fs::path home = dir / "rw";
  fs::create_directories(home);
  KeyValueStore::Open(home / "ninefold.sqlite")->SetString("player", "stale");
  ASSERT_TRUE(test::WriteAndDie(home / "ninefold.sqlite", "player", "newest"));
  fs::remove(home / "ninefold.sqlite-shm");
  fs::path ro = dir / "ro";
  if (!MountReadOnly(home, ro)) GTEST_SKIP() << "cannot bind-mount read-only here (needs root)";
  auto store = KeyValueStore::Open(ro / "ninefold.sqlite");
  EXPECT_EQ(store->Problem(), "the save store is read-only");
  EXPECT_EQ(store->GetString("player"), "newest");
}

// Rows the store never writes: the value is damage, never a first run.
TEST_F(StoreDamageTest, ARowWithoutAValueIsDamage) {
  KeyValueStore::Open(file)->SetString("player", "record");
  sqlite3* conn = nullptr;
  sqlite3_open(file.c_str(), &conn);
  sqlite3_exec(conn, "UPDATE kv SET value = NULL WHERE key = 'player'", nullptr, nullptr, nullptr);
  sqlite3_close(conn);
  auto store = KeyValueStore::Open(file);
  EXPECT_TRUE(store->HasKey("player"));
  StoredText read = store->ReadString("player");
  EXPECT_NE(read.status, ReadStatus::Found);
  EXPECT_NE(read.status, ReadStatus::Absent);
  EXPECT_NE(read.problem, "");
}

// A kv table of another shape than the store makes: what reads is kept,
// the old file is moved aside, and saving works.
TEST_F(StoreDamageTest, AKvTableOfAnotherShapeIsMovedAsideAndWhatReadsIsKept) {
  struct Shape {
    const char* sql;
    bool kept;
  };
  const Shape shapes[] = {
      {"CREATE TABLE kv (key TEXT, value); INSERT INTO kv VALUES ('player', 'best 34170'), ('MusicVolume', 0.5)", true},
      {"CREATE TABLE kv (key TEXT, kind INTEGER, value, note TEXT); "
       "INSERT INTO kv VALUES ('player', 2, 'best 34170', ''), ('MusicVolume', 1, 0.5, 'x')",
       true},
      {"CREATE TABLE kv (k TEXT PRIMARY KEY, v); INSERT INTO kv VALUES ('player', 'best 34170')", false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.sql);
    fs::remove_all(dir);
    fs::create_directories(dir);
    sqlite3* conn = nullptr;
    sqlite3_open(file.c_str(), &conn);
    ASSERT_EQ(sqlite3_exec(conn, shape.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(conn);
    {
      auto store = KeyValueStore::Open(file);
      EXPECT_TRUE(store->Persistent());
      EXPECT_EQ(store->Problem(), "");
      EXPECT_EQ(DamagedCopies(dir).size(), 1u);
      if (shape.kept) {
        EXPECT_EQ(store->GetString("player"), "best 34170");
        EXPECT_FLOAT_EQ(store->GetFloat("MusicVolume", 1), 0.5f);
      } else {
        EXPECT_NE(store->ReadString("player").status, ReadStatus::Absent) << "a lost record is not a first run";
      }
      store->SetString("player", "saved");
    }
    EXPECT_EQ(KeyValueStore::Open(file)->GetString("player"), "saved");
  }
}

// A store file emptied to 0 bytes held nothing: said so, then a fresh start.
TEST_F(StoreDamageTest, AnEmptyFileSaysItHeldNothing) {
  std::ofstream(file).flush();
  test::LogCapture log;
  auto store = KeyValueStore::Open(file);
  EXPECT_TRUE(store->Persistent());
  EXPECT_TRUE(log.Contains("empty (0 bytes)")) << "an emptied store started without a word";
  store->SetString("player", "first");
  store.reset();
  test::LogCapture again;
  EXPECT_EQ(KeyValueStore::Open(file)->GetString("player"), "first");
  EXPECT_FALSE(again.Contains("empty"));
}

// The store file, or its whole folder, deleted while the game runs: the
// next commit makes it again from what the store holds, with one warning.
TEST_F(StoreDamageTest, AStoreDeletedWhileOpenIsMadeAgain) {
  struct Loss {
    const char* name;
    void (*lose)(const fs::path& home);
  };
  const Loss losses[] = {
      {"the file", [](const fs::path& home) { fs::remove(home / "ninefold.sqlite"); }},
      {"the file and its journal",
       [](const fs::path& home) {
         for (const char* name : {"ninefold.sqlite", "ninefold.sqlite-wal", "ninefold.sqlite-shm"}) fs::remove(home / name);
       }},
      {"the folder", [](const fs::path& home) { fs::remove_all(home); }},
      {"replaced by another file",
       [](const fs::path& home) {
         fs::remove(home / "ninefold.sqlite");
         std::ofstream(home / "ninefold.sqlite") << "someone else's";
       }},
  };
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.name);
    fs::path home = dir / "home";
    fs::remove_all(home);
    fs::create_directories(home);
    test::LogCapture log;
    auto store = KeyValueStore::Open(home / "ninefold.sqlite");
    store->SetString("player", "best 34170");
    store->SetInt("isMusicMute", 1);
    loss.lose(home);
    for (int frame = 0; frame < 3; ++frame) {
      store->BeginBatch();
      store->SetString("player", "best 40000");
      EXPECT_TRUE(store->CommitBatch());
    }
    int warnings = 0;
    for (auto& line : log.Lines()) warnings += line.level == LogLevel::Warning;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(ReadRaw(home / "ninefold.sqlite", "player"), "best 40000");
    EXPECT_EQ(ReadRaw(home / "ninefold.sqlite", "isMusicMute"), "1");
    store.reset();
    EXPECT_EQ(ReadRaw(home / "ninefold.sqlite", "player"), "best 40000");
  }
}

// The folder deleted and a file put in its place: the store cannot be made
// again, the writes wait and the notice says so; once the way is clear they
// land.
TEST_F(StoreDamageTest, AStoreThatCannotBeMadeAgainWaits) {
  fs::path home = dir / "home";
  fs::create_directories(home);
  auto store = KeyValueStore::Open(home / "ninefold.sqlite");
  store->SetString("player", "best 34170");
  fs::remove_all(home);
  std::ofstream(home) << "in the way";
  store->SetString("player", "best 40000");
  EXPECT_FALSE(store->CommitBatch());
  EXPECT_EQ(store->Problem(), "the save store was deleted");
  EXPECT_EQ(store->GetString("player"), "best 40000");
  fs::remove(home);
  EXPECT_TRUE(store->CommitBatch());
  EXPECT_EQ(store->Problem(), "");
  EXPECT_EQ(ReadRaw(home / "ninefold.sqlite", "player"), "best 40000");
}

}  // namespace
}  // namespace nf
