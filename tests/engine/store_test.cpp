/*
 * Exercises KeyValueStore against a real SQLite file in a folder that the fixture removes after
 * each test. Tests open a store on one fixed path, write through it, and read back through the
 * store itself, through a second store opened once the first is gone, or through a separate
 * read-only connection that shows what has really been committed. The last ones pass paths that
 * cannot be opened and expect a store that is not persistent but still holds values.
 */
#include "engine/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

class KeyValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    dir = test::FreshFolder("nf_store");
    file = dir / "save.db";
  }
  void TearDown() override {
    fs::remove_all(dir);
    Log::SetQuiet(false);
  }
  // Uses EXPECT because a fatal ASSERT can only return from a void function. A store that fell
  // back to memory therefore fails the test here but is still returned, and the test runs on.
  std::unique_ptr<KeyValueStore> OpenFile() {
    auto store = KeyValueStore::Open(file);
    EXPECT_TRUE(store->Persistent());
    return store;
  }

  // One value read through a connection of its own, beside the store's.
  std::string ReadRaw(const std::string& sql) {
    sqlite3* db = nullptr;
    // Left standing when the open or the prepare fails or the first step gives no row, which keeps
    // a missing row apart from a NULL value.
    std::string out = "<none>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite converts the column to text, so the integer 1 reads as "1". The pointer belongs
        // to the statement, hence the copy into out before sqlite3_finalize.
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out = text ? reinterpret_cast<const char*>(text) : "<null>";
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return out;
  }

  fs::path dir;
  fs::path file;
};

TEST_F(KeyValueStoreTest, ValuesRoundTripByKind) {
  auto store = OpenFile();
  const std::vector<int> ints = {0, 1, -1, INT_MAX, INT_MIN};
  const std::vector<float> floats = {0.0f, 0.25f, -3.5f, 1e30f};
  // The explicit length 3 keeps the zero byte and the b after it; built from the bare literal, the
  // string would end at "a".
  const std::vector<std::string> strings = {"", "player", "储存用户数据", std::string("a\0b", 3),
                                            std::string(200000, 'z')};
  for (size_t i = 0; i < ints.size(); ++i) store->SetInt("int" + std::to_string(i), ints[i]);
  for (size_t i = 0; i < floats.size(); ++i) store->SetFloat("float" + std::to_string(i), floats[i]);
  for (size_t i = 0; i < strings.size(); ++i) store->SetString("string" + std::to_string(i), strings[i]);

  for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(store->GetInt("int" + std::to_string(i), 42), ints[i]);
  for (size_t i = 0; i < floats.size(); ++i) EXPECT_EQ(store->GetFloat("float" + std::to_string(i), 42), floats[i]);
  for (size_t i = 0; i < strings.size(); ++i)
    EXPECT_EQ(store->GetString("string" + std::to_string(i), "fallback"), strings[i]) << "string " << i;

  store->SetInt("int0", 5);  // overwrite
  EXPECT_EQ(store->GetInt("int0"), 5);
}

TEST_F(KeyValueStoreTest, KindsDoNotLeakIntoOtherReads) {
  auto store = OpenFile();
  store->SetInt("i", 3);
  store->SetFloat("f", 2.5f);
  store->SetString("s", "12");
  EXPECT_EQ(store->GetFloat("i", 9.5f), 9.5f);
  EXPECT_EQ(store->GetString("i", "fb"), "fb");
  EXPECT_EQ(store->GetInt("f", 7), 7);
  EXPECT_EQ(store->GetString("f", "fb"), "fb");
  // The text "12" would parse as a number, so getting 7 shows that the kind is checked and nothing
  // is converted.
  EXPECT_EQ(store->GetInt("s", 7), 7);
  EXPECT_EQ(store->GetFloat("s", 9.5f), 9.5f);
  EXPECT_EQ(store->GetInt("absent", -4), -4);
  // A later write of another kind replaces the kind too.
  store->SetString("i", "now text");
  EXPECT_EQ(store->GetInt("i", 7), 7);
  EXPECT_EQ(store->GetString("i"), "now text");
}

TEST_F(KeyValueStoreTest, HasKeyAndDeleteKey) {
  auto store = OpenFile();
  EXPECT_FALSE(store->HasKey("k"));
  store->SetString("k", "");
  EXPECT_TRUE(store->HasKey("k"));  // an empty value is still a key
  store->DeleteKey("k");
  EXPECT_FALSE(store->HasKey("k"));
  EXPECT_EQ(store->GetString("k", "gone"), "gone");
  store->DeleteKey("never there");
  store->SetInt("a", 1);
  store->SetInt("b", 2);
  store->DeleteAll();
  EXPECT_FALSE(store->HasKey("a"));
  EXPECT_FALSE(store->HasKey("b"));
}

TEST_F(KeyValueStoreTest, ValuesSurviveClosingAndReopening) {
  {
    // The inner scope destroys this store first, so the reads below must come from the file, and
    // the deletion must have reached it too.
    auto store = OpenFile();
    store->SetInt("MusicVolumeKey", 1);
    store->SetFloat("volume", 0.75f);
    store->SetString("player", R"({"Score":10})");
    store->SetString("deleted", "x");
    store->DeleteKey("deleted");
  }
  auto store = OpenFile();
  EXPECT_EQ(store->File(), file);
  EXPECT_EQ(store->GetInt("MusicVolumeKey"), 1);
  EXPECT_EQ(store->GetFloat("volume"), 0.75f);
  EXPECT_EQ(store->GetString("player"), R"({"Score":10})");
  EXPECT_FALSE(store->HasKey("deleted"));
}

TEST_F(KeyValueStoreTest, EachWriteIsCommittedAtOnceInWalMode) {
  auto store = OpenFile();
  store->SetString("player", "first");
  // Another connection sees the write while the store is still open: nothing
  // waits for a flush, so a killed process keeps it.
  EXPECT_EQ(ReadRaw("SELECT value FROM kv WHERE key = 'player'"), "first");
  store->SetString("player", "second");
  EXPECT_EQ(ReadRaw("SELECT value FROM kv WHERE key = 'player'"), "second");
  EXPECT_EQ(ReadRaw("PRAGMA journal_mode"), "wal");
  // SQLite normally removes this file when the last connection closes, so the check has to run
  // while the store is still open.
  EXPECT_TRUE(fs::exists(fs::path(file.string() + "-wal")));
}

TEST_F(KeyValueStoreTest, BatchedWritesCommitTogether) {
  auto store = OpenFile();
  store->SetString("player", "before");
  store->BeginBatch();
  store->SetString("player", "during");
  store->SetInt("n", 1);
  // The batch's own reads see its writes; nobody else does until the commit.
  EXPECT_EQ(store->GetString("player"), "during");
  // A WAL reader is not blocked by the open write transaction and sees the last committed state,
  // here the value from before the batch.
  EXPECT_EQ(ReadRaw("SELECT value FROM kv WHERE key = 'player'"), "before");
  // count(*) gives a row even when nothing matches, so "0" means an absent key, while a failed
  // query would not produce a number.
  EXPECT_EQ(ReadRaw("SELECT count(*) FROM kv WHERE key = 'n'"), "0");
  store->CommitBatch();
  EXPECT_EQ(ReadRaw("SELECT value FROM kv WHERE key = 'player'"), "during");
  EXPECT_EQ(ReadRaw("SELECT value FROM kv WHERE key = 'n'"), "1");
  // After the batch, writes are their own transactions again.
  store->SetString("player", "after");
  EXPECT_EQ(ReadRaw("SELECT value FROM kv WHERE key = 'player'"), "after");
}

// The browser build copies the file to IndexedDB after frames whose
// transactions committed, and only then: an idle frame must not count.
TEST_F(KeyValueStoreTest, CommitsCountsCommittedTransactionsOnly) {
  auto store = OpenFile();
  uint64_t start = store->Commits();
  store->SetInt("a", 1);
  EXPECT_EQ(store->Commits(), start + 1);
  store->BeginBatch();
  store->CommitBatch();  // a frame that wrote nothing
  EXPECT_EQ(store->Commits(), start + 1);
  store->BeginBatch();
  store->SetInt("a", 2);
  store->SetString("b", "x");
  EXPECT_EQ(store->Commits(), start + 1);  // not before the batch commits
  store->CommitBatch();
  // Two writes in one batch add one, from start + 1 to start + 2.
  EXPECT_EQ(store->Commits(), start + 2);
  store->DeleteAll();
  EXPECT_EQ(store->Commits(), start + 3);
}

TEST_F(KeyValueStoreTest, ClosingInsideABatchKeepsItsWrites) {
  {
    auto store = OpenFile();
    store->BeginBatch();
    // SQLite rolls back a transaction still open when its connection closes, so this value
    // survives only if the store commits while it is being destroyed.
    store->SetString("player", "unfinished frame");
  }
  EXPECT_EQ(OpenFile()->GetString("player"), "unfinished frame");
}

// The path is built by a function because the scratch folder is known only once SetUp has run,
// after the parameters are listed. A plain function pointer takes only lambdas without captures.
struct UnusablePath {
  const char* name;
  fs::path (*make)(const fs::path& dir);
};

class KeyValueStoreFallbackTest : public KeyValueStoreTest, public ::testing::WithParamInterface<UnusablePath> {};

// These fail for root too: root may write into any folder, but not into one
// that does not exist, nor create files in /proc or write its kernel files.
TEST_P(KeyValueStoreFallbackTest, FallsBackToMemoryWithAnErrorLine) {
  fs::path path = GetParam().make(dir);
  test::LogCapture log;
  auto store = KeyValueStore::Open(path);
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->Persistent());
  // Counts only error lines that contain the path: exactly one is wanted, so both silence and a
  // repeated report fail.
  int errors = 0;
  for (auto& line : log.Lines())
    if (line.level == LogLevel::Error && line.text.find(path.string()) != std::string::npos) ++errors;
  EXPECT_EQ(errors, 1);
  // Still a working store, for this run only.
  store->SetString("player", "kept in memory");
  store->SetInt("n", 4);
  EXPECT_EQ(store->GetString("player"), "kept in memory");
  EXPECT_EQ(store->GetInt("n"), 4);
}

// GoogleTest needs the names given here to be unique and free of spaces, since they become part of
// the test names.
INSTANTIATE_TEST_SUITE_P(
    Paths, KeyValueStoreFallbackTest,
    ::testing::Values(
        UnusablePath{"MissingFolder", [](const fs::path& dir) { return dir / "no such folder" / "save.db"; }},
        UnusablePath{"CannotBeCreated", [](const fs::path&) { return fs::path("/proc/self/ninefold-save.db"); }},
        UnusablePath{"ReadOnlyKernelFile", [](const fs::path&) { return fs::path("/proc/version"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyValueStoreTest, AMissingFolderIsNotCreated) {
  auto store = KeyValueStore::Open(dir / "no such folder" / "save.db");
  EXPECT_FALSE(store->Persistent());
  EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

}  // namespace
}  // namespace nf
