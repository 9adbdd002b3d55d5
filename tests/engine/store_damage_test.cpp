#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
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
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("nf_damage_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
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
  std::vector<fs::path> DamagedCopies(const fs::path& in) const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(in))
      if (e.path().filename().string().rfind("ninefold.sqlite.damaged-", 0) == 0 &&
          e.path().extension() != ".sqlite-wal")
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
  if (!Mount(home.c_str(), ro, nullptr, MS_BIND, nullptr) ||
      ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount read-only here (needs root)";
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

// A 64 KiB disk filled up: the commit that does not fit is rolled back,
// reported once, the file keeps the last good value, and once room is made
// the held writes land whole.
TEST_F(StoreDamageTest, AFullDiskKeepsTheLastGoodStateAndCatchesUp) {
  fs::path disk = dir / "disk";
  if (!Mount("tmpfs", disk, "tmpfs", 0, "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  fs::path db = disk / "ninefold.sqlite";
  KeyValueStore::Open(db)->SetString("player", "good");
  auto store = KeyValueStore::Open(db);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    std::string block(1024, 'f');
    while (filler.write(block.data(), 1024) && filler.flush()) {
    }
  }
  const std::string next(2000, 'n');  // fits the 64 KiB once the filler is gone
  test::LogCapture log;
  bool committed = true;
  for (int i = 0; i < 50; ++i) {
    store->BeginBatch();
    store->SetString("player", next);
    committed = store->CommitBatch() && committed;
  }
  EXPECT_FALSE(committed) << "filler " << fs::file_size(disk / "filler") << " wal "
                          << fs::file_size(disk / "ninefold.sqlite-wal");
  EXPECT_EQ(store->Problem(), "disk full");
  int errors = 0;
  for (auto& line : log.Lines()) errors += line.level == LogLevel::Error;
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(ReadRaw(db, "player") == "good");
  EXPECT_TRUE(store->GetString("player") == next);  // the game reads what it wrote

  fs::remove(disk / "filler");
  store->BeginBatch();
  EXPECT_TRUE(store->CommitBatch());
  EXPECT_EQ(store->Problem(), "");
  EXPECT_TRUE(ReadRaw(db, "player") == next);
  store.reset();
  EXPECT_TRUE(ReadRaw(db, "player") == next);
}

}  // namespace
}  // namespace nf
