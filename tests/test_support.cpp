/*
 * Reads and prepares SQLite save files from outside the engine, so that tests can see what reached
 * the disk and can start from a crashed or damaged store. The damaged store is built in a fixed
 * order: a normal store is written and closed, its bytes are overwritten in place, and a child
 * process then commits the newest value and dies.
 */
#include "tests/test_support.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "engine/resources.h"

namespace {

// Tests that load resources without booting the program read the source
// tree's assets; a booted program finds its own through the build tree.
[[maybe_unused]] const bool assetRootSet = [] {
  nf::Resources::SetRoot(NINEFOLD_ASSET_DIR);
  return true;
}();

}  // namespace

namespace nf::test {

std::string StoredValue(const std::filesystem::path& dataDir, const std::string& key) {
  std::filesystem::path file = dataDir / "ninefold.sqlite";
  std::string out;
  sqlite3* db = nullptr;
  // Opening read-only creates no file, and any step that fails leaves the result empty.
  if (std::filesystem::exists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return out;
}

bool WriteAndDie(const std::filesystem::path& db, const std::string& key, const std::string& value) {
  pid_t pid = fork();
  // The child never leaves this branch: it kills itself with SIGKILL for success or SIGABRT for
  // failure. An UPDATE of a missing key also ends in SQLITE_DONE, but with 0 changed rows, so it
  // counts as failure.
  if (pid == 0) {
    sqlite3* conn = nullptr;
    sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(conn, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn, "UPDATE kv SET value = ?2 WHERE key = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    ::kill(::getpid(), rc == SQLITE_DONE && sqlite3_changes(conn) == 1 ? SIGKILL : SIGABRT);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL &&
         std::filesystem::exists(db.string() + "-wal");
}

void MakeDamagedStore(const std::filesystem::path& db, const std::string& newest) {
  {
    // The inner scope closes the store before its file is edited directly.
    auto store = KeyValueStore::Open(db);
    store->SetString("player.corrupt.1", std::string(200000, 'c'));
    store->SetString("player", "stale");
  }
  {
    std::fstream out(db, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 81920, well inside the space taken by the 200000-character value.
    out.seekp(20 * 4096);
    out.write(std::string(4096, '\xEE').data(), 4096);
  }
  EXPECT_TRUE(WriteAndDie(db, "player", newest));
}

}  // namespace nf::test
