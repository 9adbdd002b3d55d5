#include "tests/test_support.h"

#include <sqlite3.h>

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

std::string StoredPlayerRecord(const std::filesystem::path& dataDir) {
  std::filesystem::path file = dataDir / "ninefold.sqlite";
  std::string out;
  sqlite3* db = nullptr;
  if (std::filesystem::exists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = 'player'", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return out;
}

}  // namespace nf::test
