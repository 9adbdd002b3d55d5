#include "engine/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <variant>

#include "engine/log.h"

namespace nf {
namespace fs = std::filesystem;
namespace {

// The browser's file system has no shared memory for a WAL index, and its
// files reach IndexedDB whole between transactions: a rollback journal there.
#ifdef __EMSCRIPTEN__
constexpr const char* JOURNAL_MODE = "PRAGMA journal_mode=DELETE";
constexpr bool WRITE_AHEAD = false;
#else
constexpr const char* JOURNAL_MODE = "PRAGMA journal_mode=WAL";
constexpr bool WRITE_AHEAD = true;
#endif

// Below this much free room on the store's disk (bytes), the journal is
// folded into the file after every commit, so that it holds no committed
// frames and its next transaction is written again from its start, in room
// the journal already has. SQLite folds by itself only at 1000 pages (4 MiB
// here); a journal of committed frames that meets a full disk cannot be
// folded (the file has no room to grow into), and every retry of the commit
// appends its frames behind them, taking the room that is freed. Twice the
// size SQLite lets the journal reach.
constexpr uint64_t TIGHT_ROOM = 8u << 20;
// The free room is asked again after this many commits (and after a commit
// that failed for a full disk): between two asks the journal grows by a few
// commits' pages at most, far below TIGHT_ROOM, and a save costs no statvfs.
constexpr uint64_t ROOM_CHECK_EVERY = 16;

}  // namespace

// Values are kept with their kind so a float read of an int key falls back.
enum class ValueKind { Int = 0, Float = 1, String = 2 };

namespace {

// The probe row written and deleted at open; no game key starts with a dot,
// and DeleteAll leaves such keys alone.
constexpr const char* PROBE_KEY = ".probe";
// Written with the salvage of a damaged copy, in the same transaction,
// followed by the copy's file name: the copy's move aside is complete.
constexpr std::string_view SALVAGED_KEY = ".salvaged:";

// A SQLite URI naming `file` as it is: every byte outside the unreserved
// set is %-escaped, so '#', '?' and '%' in a folder name stay part of it.
std::string FileUri(const fs::path& file, std::string_view query = "") {
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  std::string path = ec ? file.string() : absolute.string();
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  if (!query.empty()) out.append("?").append(query);
  return out;
}

fs::path SideFile(const fs::path& file, const char* side) { return file.string() + side; }

// The reason a player is shown when a write fails.
std::string WriteProblem(int rc, sqlite3* db) {
  switch (rc & 0xff) {
    case SQLITE_FULL: return "disk full";
    case SQLITE_READONLY: return "the save store is read-only";
    case SQLITE_IOERR: return "disk error";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "the save store is busy";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "the save store is damaged";
    default: return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
}

bool IsReadOnlyError(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_AUTH;
}

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%d-%H%M%S", &tm);
  return out;
}

enum class Verdict { Writable, ReadOnly, NotSqlite, Damaged, OtherShape, Failed };

struct Attempt {
  Verdict verdict = Verdict::Failed;
  std::string detail;
  int rc = SQLITE_OK;
};

Attempt TryOpen(KeyValueStore::Impl& s, const fs::path& file, bool mayCreate);
bool OpenReadOnlyCopy(KeyValueStore::Impl& s, const fs::path& file);

}  // namespace

struct KeyValueStore::Impl {
  using Value = std::variant<int, double, std::string>;

  sqlite3* db = nullptr;
  fs::path file;
  bool persistent = false;
  std::string problem;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* keys = nullptr;
  // The transaction of every commit, prepared once: a frame's commit then
  // parses no SQL.
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* rollback = nullptr;

  bool batching = false;
  uint64_t commits = 0;  // transactions of held writes committed
  // Writes not yet committed, by key; nullopt deletes. A failed commit
  // leaves them here for the next one.
  std::map<std::string, std::optional<Value>, std::less<>> held;
  bool heldClearAll = false;
  // The buffer of a held text that has been written or replaced, kept for
  // the next SetString: the game sets the same long text at every save.
  std::string spareText;
  // Keys of a damaged store whose values could not be carried over, and
  // whether the carrying over stopped early; such keys read as Damaged
  // until written, so that a lost record is never taken for a first run.
  std::set<std::string, std::less<>> lostKeys;
  bool lostUnknown = false;
  std::string lostWhere;
  // The file could not be opened for writing (a full disk): the store serves
  // a copy in memory, held writes wait, and every commit tries the file.
  bool reopen = false;
  // The file's identity while it is open, to notice it deleted or replaced.
  bool identityKnown = false;
  dev_t fileDev = 0;
  ino_t fileIno = 0;
  bool vanishWarned = false;
  // Whether the disk had less than TIGHT_ROOM free when last asked, and
  // whether it must be asked at the next commit.
  bool roomTight = false;
  bool askRoom = true;
  KeyValueStore::PreferSalvaged prefer;

  ~Impl() {
    Flush();
    Close();
  }

  void Close() {
    sqlite3_finalize(get);
    sqlite3_finalize(put);
    sqlite3_finalize(del);
    sqlite3_finalize(keys);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_finalize(rollback);
    get = put = del = keys = begin = commit = rollback = nullptr;
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  // sqlite3_exec's result code, logging nothing.
  int Run(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  bool Exec(const char* sql) {
    if (Run(sql) == SQLITE_OK) return true;
    Log::Error(std::string("store: ") + sqlite3_errmsg(db));
    return false;
  }

  // Takes over the connection and statements of `from`.
  void TakeConnection(Impl& from) {
    Close();
    std::swap(db, from.db);
    std::swap(get, from.get);
    std::swap(put, from.put);
    std::swap(del, from.del);
    std::swap(keys, from.keys);
    std::swap(begin, from.begin);
    std::swap(commit, from.commit);
    std::swap(rollback, from.rollback);
  }

  void RememberIdentity() {
    struct stat st {};
    identityKnown = ::stat(file.c_str(), &st) == 0;
    fileDev = st.st_dev;
    fileIno = st.st_ino;
  }

  // Tries the file again after it could not be opened for writing; on
  // success the held writes go there at this commit.
  bool Reopen() {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    Impl fresh;
    fresh.file = file;
    Attempt attempt = TryOpen(fresh, file, true);
    if (attempt.verdict != Verdict::Writable || !fresh.problem.empty()) return false;
    TakeConnection(fresh);
    reopen = false;
    persistent = true;
    RememberIdentity();
    Log::Info("store: the save store " + file.string() + " opened");
    return true;
  }

  // The file was deleted (or its folder) or replaced while open: a new file
  // is made from everything this connection holds, then used. False when
  // it cannot be made now: the writes then wait, and the next commit tries
  // again.
  bool Remake(const char* what) {
    if (!vanishWarned)
      Log::Warning("the save store " + file.string() + " " + what + " while the game ran; made again from what this run holds");
    vanishWarned = true;
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    fs::path fresh = file.string() + ".remade";
    for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(SideFile(fresh, side), ec);
    sqlite3* to = nullptr;
    bool ok = sqlite3_open_v2(FileUri(fresh).c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                              nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_backup* backup = sqlite3_backup_init(to, "main", db, "main");
      ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
      if (backup) ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    ok = sqlite3_close_v2(to) == SQLITE_OK && ok;
    if (!ok) {
      fs::remove(fresh, ec);
      return false;
    }
    Close();  // the last connection folds its journal into the old file and removes it
    for (const char* side : {"-wal", "-shm"}) fs::remove(SideFile(file, side), ec);
    fs::rename(fresh, file, ec);
    Attempt attempt = TryOpen(*this, file, false);
    if (attempt.verdict == Verdict::Writable) {
      RememberIdentity();
      return true;
    }
    // The new file is there but cannot be written now: serve it from memory
    // and keep trying.
    if (!OpenReadOnlyCopy(*this, file)) {
      sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      Prepare();
    }
    reopen = true;
    persistent = false;
    problem = WriteProblem(attempt.rc, nullptr);
    return true;
  }

  // False when the file is gone and cannot be made again now.
  bool CheckIdentity() {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Remake("was deleted");
    if (st.st_dev != fileDev || st.st_ino != fileIno) return Remake("was replaced");
    return true;
  }

  int CreateTable() {
    return Run("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value) WITHOUT ROWID");
  }

  bool Prepare() {
    auto prepare = [&](const char* sql, sqlite3_stmt** stmt) {
      return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
    };
    return CreateTable() == SQLITE_OK && prepare("BEGIN IMMEDIATE", &begin) && prepare("COMMIT", &commit) &&
           prepare("ROLLBACK", &rollback) && prepare("SELECT kind, value FROM kv WHERE key = ?1", &get) &&
           prepare("INSERT INTO kv (key, kind, value) VALUES (?1, ?2, ?3) "
                   "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
                   &put) &&
           prepare("DELETE FROM kv WHERE key = ?1", &del) &&
           prepare("SELECT key FROM kv WHERE key >= ?1 ORDER BY key", &keys);
  }

  // Runs a prepared write and resets it; the result code.
  static int Step(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // Binds are SQLITE_STATIC: Step() clears them before the buffers go.
  int PutRow(std::string_view key, const Value& value) {
    sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(put, 2, static_cast<int>(value.index()));
    if (auto* i = std::get_if<int>(&value)) sqlite3_bind_int(put, 3, *i);
    if (auto* f = std::get_if<double>(&value)) sqlite3_bind_double(put, 3, *f);
    if (auto* s = std::get_if<std::string>(&value))
      sqlite3_bind_text(put, 3, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
    return Step(put);
  }

  int DeleteRow(std::string_view key) {
    sqlite3_bind_text(del, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    return Step(del);
  }

  // Keeps the buffer of a held text that goes, when it is the larger one.
  void Recycle(std::optional<Value>& value) {
    if (!value) return;
    if (auto* text = std::get_if<std::string>(&*value); text && text->capacity() > spareText.capacity())
      spareText = std::move(*text);
  }

  void Hold(std::string_view key, std::optional<Value> value) {
    auto it = held.find(key);
    if (it == held.end()) {
      held.emplace(std::string(key), std::move(value));
    } else {
      Recycle(it->second);
      it->second = std::move(value);
    }
    if (!batching) Flush();
  }

  // Commits the held writes in one transaction; on failure rolls back and
  // keeps them. Reports a change of problem once, not once per frame.
  int Commit() {
    // One write is a transaction of its own: SQLite commits (or rolls back)
    // a statement run outside a transaction by itself.
    if (held.size() == 1 && !heldClearAll) {
      auto& [key, value] = *held.begin();
      return value ? PutRow(key, *value) : DeleteRow(key);
    }
    int rc = Step(begin);
    if (rc == SQLITE_OK && heldClearAll) rc = Run("DELETE FROM kv WHERE substr(key, 1, 1) <> '.'");
    for (auto it = held.begin(); rc == SQLITE_OK && it != held.end(); ++it)
      rc = it->second ? PutRow(it->first, *it->second) : DeleteRow(it->first);
    if (rc == SQLITE_OK) rc = Step(commit);
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) Step(rollback);
    return rc;
  }

  // Whether the store's folder has less than TIGHT_ROOM free; a folder that
  // cannot be asked counts as roomy.
  bool RoomIsTight() const {
    struct statvfs disk {};
    fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    return ::statvfs(dir.c_str(), &disk) == 0 && uint64_t{disk.f_bavail} * disk.f_frsize < TIGHT_ROOM;
  }

  bool Flush() {
    if (held.empty() && !heldClearAll) return true;
    if (reopen && !Reopen()) return false;
    if (!db || !put) return true;
    if (persistent && identityKnown && !CheckIdentity()) {
      // Committed to the old connection, the writes would go with the run.
      if (problem != "the save store was deleted")
        Log::Error("the save store " + file.string() + " cannot be made again; progress waits until it can");
      problem = "the save store was deleted";
      return false;
    }
    if (reopen) return false;
    int rc = Commit();
    // On a full disk the journal may be what fills it: fold it into the
    // file, truncate it, and try once more.
    if ((rc & 0xff) == SQLITE_FULL && Run("PRAGMA wal_checkpoint(TRUNCATE)") == SQLITE_OK) rc = Commit();
    if (rc != SQLITE_OK) {
      if ((rc & 0xff) == SQLITE_FULL) askRoom = true;
      std::string reason = WriteProblem(rc, db);
      if (reason != problem)
        Log::Error("store write failed: " + reason + "; the last saved state stays, retrying at the next save");
      problem = std::move(reason);
      return false;
    }
    for (auto& [key, value] : held) {
      lostKeys.erase(key);
      Recycle(value);
    }
    if (heldClearAll) {
      lostKeys.clear();
      lostUnknown = false;
    }
    held.clear();
    heldClearAll = false;
    ++commits;
    if (WRITE_AHEAD && persistent) {
      if (askRoom || commits % ROOM_CHECK_EVERY == 0) roomTight = RoomIsTight();
      askRoom = false;
      if (roomTight) Run("PRAGMA wal_checkpoint(PASSIVE)");
    }
    if (!problem.empty() && persistent) {
      Log::Info("store: saving works again");
      problem.clear();
    }
    return true;
  }

  // Copies the whole database into memory and serves from there: the
  // history of a store that cannot be written still shows.
  bool LoadIntoMemory(sqlite3* from) {
    sqlite3* mem = nullptr;
    if (sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(mem);
      return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(mem, "main", from, "main");
    bool ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    if (backup) sqlite3_backup_finish(backup);
    Close();
    db = mem;
    return ok && Prepare();
  }
};

KeyValueStore::KeyValueStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyValueStore::~KeyValueStore() = default;

namespace {

// Whether the kv table is the one the store makes: (key primary key, kind,
// value). No table at all is fine: it is created.
bool KvIsOurs(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::pair<std::string, int>> columns;
  if (sqlite3_prepare_v2(db, "SELECT name, pk FROM pragma_table_info('kv')", -1, &stmt, nullptr) == SQLITE_OK)
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(stmt, 0);
      columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "", sqlite3_column_int(stmt, 1));
    }
  sqlite3_finalize(stmt);
  const std::vector<std::pair<std::string, int>> ours{{"key", 1}, {"kind", 0}, {"value", 0}};
  return columns.empty() || columns == ours;
}

// Opens `file` read-write and sorts out what it is. Leaves impl->db open on
// Writable and ReadOnly.
Attempt TryOpen(KeyValueStore::Impl& s, const fs::path& file, bool mayCreate) {
  auto fail = [&](Verdict v, std::string detail, int rc = SQLITE_ERROR) {
    if (v != Verdict::ReadOnly) s.Close();
    return Attempt{v, std::move(detail), rc};
  };
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | (mayCreate ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(FileUri(file).c_str(), &s.db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    bool exists = fs::exists(file);
    return fail(exists && IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, why, rc);
  }
  s.Run("PRAGMA busy_timeout=2000");
  rc = s.Run("SELECT count(*) FROM sqlite_master");
  if ((rc & 0xff) == SQLITE_NOTADB) return fail(Verdict::NotSqlite, sqlite3_errmsg(s.db), rc);
  if ((rc & 0xff) == SQLITE_CORRUPT) return fail(Verdict::Damaged, sqlite3_errmsg(s.db), rc);
  if (rc != SQLITE_OK) return fail(IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, sqlite3_errmsg(s.db), rc);
  // A damaged page shows here rather than as a failed read in mid-game.
  // Only a verdict of the check, or corruption met on the way, is damage: a
  // busy store (another connection writing) is not.
  std::string check = "ok";
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(s.db, "PRAGMA quick_check", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    check = text ? reinterpret_cast<const char*>(text) : "";
  } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
    check = sqlite3_errmsg(s.db);
  }
  sqlite3_finalize(stmt);
  if (check != "ok") return fail(Verdict::Damaged, check);
  if (!KvIsOurs(s.db)) return fail(Verdict::OtherShape, "its kv table has another shape");

  if (sqlite3_db_readonly(s.db, "main") == 1) return fail(Verdict::ReadOnly, "read-only file", SQLITE_READONLY);
  rc = s.CreateTable();
  if (rc != SQLITE_OK) return fail(IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, sqlite3_errmsg(s.db), rc);
  // journal_mode answers with the mode in force; a read-only file cannot switch to WAL.
  rc = s.Run(JOURNAL_MODE);
  if (rc != SQLITE_OK) return fail(IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, sqlite3_errmsg(s.db), rc);
  s.Run("PRAGMA synchronous=NORMAL");
  if (!s.Prepare()) return fail(Verdict::Failed, sqlite3_errmsg(s.db), sqlite3_errcode(s.db));
  // The probe writes a row and deletes it: an empty transaction writes
  // nothing and would pass on a read-only file.
  rc = s.Run("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = s.PutRow(PROBE_KEY, KeyValueStore::Impl::Value{0});
  if (rc == SQLITE_OK) rc = s.DeleteRow(PROBE_KEY);
  if (rc == SQLITE_OK) rc = s.Run("COMMIT");
  if (rc != SQLITE_OK) {
    std::string why = WriteProblem(rc, s.db);
    if (!sqlite3_get_autocommit(s.db)) s.Run("ROLLBACK");
    if (IsReadOnlyError(rc)) return fail(Verdict::ReadOnly, why, rc);
    // A full disk still reads: keep the file, and let the writes retry.
    s.problem = why;
  }
  return {Verdict::Writable, "", SQLITE_OK};
}

// Opens `file` read-only as SQLite reads it (journal included) and copies it
// into `s`; false when it cannot be read or has no kv table.
bool CopyIntoMemory(KeyValueStore::Impl& s, const fs::path& file, const char* query) {
  sqlite3* from = nullptr;
  if (sqlite3_open_v2(FileUri(file, query).c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
      sqlite3_exec(from, "SELECT count(*) FROM kv", nullptr, nullptr, nullptr) == SQLITE_OK) {
    s.db = from;  // LoadIntoMemory closes it
    return s.LoadIntoMemory(from);
  }
  sqlite3_close_v2(from);
  return false;
}

// Reopens a store that cannot be written read-only and copies it into
// memory. Where SQLite cannot read the journal in place (its index file
// cannot be made in a read-only folder), the file and its journal are read
// from a private copy, so what a killed run committed still shows; only
// without a journal is the file read as an immutable one.
bool OpenReadOnlyCopy(KeyValueStore::Impl& s, const fs::path& file) {
  s.Close();
  if (CopyIntoMemory(s, file, "mode=ro")) return true;
  std::error_code ec;
  fs::path wal = SideFile(file, "-wal");
  if (fs::exists(wal, ec) && fs::file_size(wal, ec) > 0) {
    std::string pattern = (fs::temp_directory_path(ec) / "ninefold-store-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) {
      fs::path copy = fs::path(made) / "store";
      bool read = fs::copy_file(file, copy, ec) && fs::copy_file(wal, SideFile(copy, "-wal"), ec) &&
                  CopyIntoMemory(s, copy, "mode=ro");
      fs::remove_all(made, ec);
      if (read) return true;
    }
  }
  return CopyIntoMemory(s, file, "immutable=1");
}

// Renames the file and its journal side files to "<name>.damaged-<stamp>".
// The new name, or empty when the rename failed. A kill between the renames
// leaves the journal under the old name: FinishMoveAside puts it right.
fs::path MoveAside(const fs::path& file) {
  std::string base = file.string() + ".damaged-" + UtcStamp();
  fs::path target = base;
  for (int n = 2; fs::exists(target); ++n) target = base + "-" + std::to_string(n);
  std::error_code ec;
  fs::rename(file, target, ec);
  if (ec) return {};
  for (const char* side : {"-wal", "-shm"}) {
    fs::path from = SideFile(file, side);
    if (fs::exists(from, ec)) fs::rename(from, SideFile(target, side), ec);
  }
  return target;
}

// The damaged copies beside `file`, oldest first (the stamps sort by time).
std::vector<fs::path> DamagedCopies(const fs::path& file) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string prefix = file.filename().string() + ".damaged-";
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto endsWith = [&](std::string_view tail) {
      return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (name.rfind(prefix, 0) == 0 && !endsWith("-wal") && !endsWith("-shm") && !endsWith("-journal"))
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A start killed between the renames of MoveAside leaves the store's
// journal under its old name with no store beside it; it belongs to the
// newest damaged copy that lacks one.
void FinishMoveAside(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  std::vector<fs::path> copies = DamagedCopies(file);
  for (const char* side : {"-wal", "-shm"}) {
    fs::path left = SideFile(file, side);
    if (!fs::exists(left, ec)) continue;
    for (auto it = copies.rbegin(); it != copies.rend(); ++it)
      if (!fs::exists(SideFile(*it, side), ec)) {
        fs::rename(left, SideFile(*it, side), ec);
        break;
      }
  }
}

// The value of `key` as the store holds it now (held writes first), or
// nullopt when it holds none.
std::optional<KeyValueStore::Impl::Value> Holding(KeyValueStore::Impl& s, const std::string& key) {
  if (auto it = s.held.find(key); it != s.held.end()) return it->second;
  if (!s.get) return std::nullopt;
  std::optional<KeyValueStore::Impl::Value> out;
  sqlite3_bind_text(s.get, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  if (sqlite3_step(s.get) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s.get, 1);
    out = std::string(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(sqlite3_column_bytes(s.get, 1)));
  }
  sqlite3_reset(s.get);
  sqlite3_clear_bindings(s.get);
  return out;
}

// Carries every value that still reads from the damaged copy into the
// store's held writes, with the record that the copy has been salvaged, so
// that all of it commits at once; what does not read is remembered as lost.
// A key the store already holds keeps the store's value unless the rule
// prefers the copy's, or an older copy of this same pass put it there.
void Salvage(KeyValueStore::Impl& s, const fs::path& damaged, std::set<std::string>& carriedThisPass) {
  sqlite3* from = nullptr;
  bool opened = false;
  for (const char* query : {"mode=ro", "immutable=1"}) {
    opened = sqlite3_open_v2(FileUri(damaged, query).c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
                 SQLITE_OK &&
             sqlite3_exec(from, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (opened) break;
    sqlite3_close_v2(from);
    from = nullptr;
  }
  s.Hold(std::string(SALVAGED_KEY) + damaged.filename().string(), KeyValueStore::Impl::Value{1});
  if (!opened) {
    s.lostUnknown = true;
    return;
  }
  // A kv table of another shape is read by its column names; without a
  // kind, the kind follows the value's own type.
  std::set<std::string> columns;
  sqlite3_stmt* info = nullptr;
  if (sqlite3_prepare_v2(from, "SELECT name FROM pragma_table_info('kv')", -1, &info, nullptr) == SQLITE_OK)
    while (sqlite3_step(info) == SQLITE_ROW)
      if (const unsigned char* name = sqlite3_column_text(info, 0)) columns.insert(reinterpret_cast<const char*>(name));
  sqlite3_finalize(info);
  if (!columns.count("key") || !columns.count("value")) {
    s.lostUnknown = true;
    sqlite3_close_v2(from);
    return;
  }
  const bool ours = KvIsOurs(from);
  std::string select = std::string("SELECT ") + (columns.count("kind") ? "kind" : "NULL") + ", value FROM kv WHERE key = ?1";
  sqlite3_stmt* list = nullptr;
  sqlite3_stmt* one = nullptr;
  std::vector<std::string> keys;
  if (sqlite3_prepare_v2(from, "SELECT DISTINCT key FROM kv", -1, &list, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
      const unsigned char* key = sqlite3_column_text(list, 0);
      if (key) keys.emplace_back(reinterpret_cast<const char*>(key), static_cast<size_t>(sqlite3_column_bytes(list, 0)));
    }
    if (rc != SQLITE_DONE) s.lostUnknown = true;
  } else {
    s.lostUnknown = true;
  }
  // Of repeated keys (a table without a primary key), the last row written.
  if (ours || sqlite3_prepare_v2(from, (select + " ORDER BY rowid DESC LIMIT 1").c_str(), -1, &one, nullptr) != SQLITE_OK)
    sqlite3_prepare_v2(from, select.c_str(), -1, &one, nullptr);
  std::vector<std::pair<std::string, int>> oddKinds;
  for (const std::string& key : keys) {
    if (key.rfind(SALVAGED_KEY, 0) == 0) continue;
    std::optional<KeyValueStore::Impl::Value> value;
    int kind = -1;
    if (one) {
      sqlite3_bind_text(one, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      if (sqlite3_step(one) == SQLITE_ROW && sqlite3_column_type(one, 1) != SQLITE_NULL) {
        int type = sqlite3_column_type(one, 1);
        kind = sqlite3_column_type(one, 0) != SQLITE_NULL ? sqlite3_column_int(one, 0)
               : type == SQLITE_INTEGER                   ? static_cast<int>(ValueKind::Int)
               : type == SQLITE_FLOAT                     ? static_cast<int>(ValueKind::Float)
                                                          : static_cast<int>(ValueKind::String);
        if (kind == static_cast<int>(ValueKind::Int)) value = sqlite3_column_int(one, 1);
        else if (kind == static_cast<int>(ValueKind::Float)) value = sqlite3_column_double(one, 1);
        else {
          const unsigned char* text = sqlite3_column_text(one, 1);
          value = std::string(text ? reinterpret_cast<const char*>(text) : "",
                              static_cast<size_t>(sqlite3_column_bytes(one, 1)));
        }
        if (sqlite3_errcode(from) != SQLITE_ROW && sqlite3_errcode(from) != SQLITE_OK) value.reset();
      }
      sqlite3_reset(one);
      sqlite3_clear_bindings(one);
    }
    std::optional<KeyValueStore::Impl::Value> current = Holding(s, key);
    if (current && !carriedThisPass.count(key)) {
      auto* stored = std::get_if<std::string>(&*current);
      auto* salvaged = value ? std::get_if<std::string>(&*value) : nullptr;
      if (!(stored && salvaged && s.prefer && s.prefer(key, *stored, *salvaged))) continue;
    }
    if (!value) {
      if (!current) s.lostKeys.insert(key);
      continue;
    }
    s.Hold(key, std::move(value));
    carriedThisPass.insert(key);
    if (kind != static_cast<int>(s.held.find(key)->second->index())) oddKinds.emplace_back(key, kind);
  }
  sqlite3_finalize(list);
  sqlite3_finalize(one);
  sqlite3_close_v2(from);
  // A kind the store never writes keeps its number, to read as OtherKind:
  // written straight to the file, after the held writes land.
  if (!oddKinds.empty() && s.Flush() && s.db) {
    sqlite3_stmt* fix = nullptr;
    sqlite3_prepare_v2(s.db, "UPDATE kv SET kind = ?2 WHERE key = ?1", -1, &fix, nullptr);
    for (auto& [key, kind] : oddKinds) {
      sqlite3_bind_text(fix, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_int(fix, 2, kind);
      sqlite3_step(fix);
      sqlite3_reset(fix);
    }
    sqlite3_finalize(fix);
  }
}

// Salvages every damaged copy beside the store that it does not record as
// salvaged. `justMoved` is the copy this start made, which the warning of
// the move aside already names.
void SalvagePending(KeyValueStore::Impl& s, const fs::path& justMoved) {
  std::set<std::string> carried;
  s.batching = true;
  for (const fs::path& copy : DamagedCopies(s.file)) {
    if (Holding(s, std::string(SALVAGED_KEY) + copy.filename().string())) continue;
    if (copy != justMoved)
      Log::Warning("the save store " + s.file.string() + " was not yet made again from its damaged copy " + copy.string() +
                   "; salvaging it now");
    s.lostWhere = copy.string();
    Salvage(s, copy, carried);
  }
  s.batching = false;
  s.Flush();
}

bool OpenMemory(KeyValueStore::Impl& s) {
  s.Close();
  return sqlite3_open_v2(":memory:", &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK && s.Prepare();
}

}  // namespace

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const fs::path& file, PreferSalvaged prefer) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  impl->prefer = std::move(prefer);
  const std::string path = file.string();
  FinishMoveAside(file);
  {
    std::error_code ec;
    fs::path wal = SideFile(file, "-wal");
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec &&
        (!fs::exists(wal, ec) || fs::file_size(wal, ec) == 0))
      Log::Warning("the save store " + path + " is empty (0 bytes): it held nothing, starting afresh");
  }
  Attempt first = TryOpen(*impl, file, true);
  Attempt attempt = first;
  fs::path aside;
  if (first.verdict == Verdict::NotSqlite || first.verdict == Verdict::Damaged || first.verdict == Verdict::OtherShape) {
    aside = MoveAside(file);
    if (aside.empty()) {
      Log::Warning("the save store " + path + " is damaged (" + first.detail +
                   ") and cannot be moved aside; progress will not be saved");
      auto store = InMemory();
      store->impl_->file = file;
      store->impl_->problem = "the save store is damaged";
      return store;
    }
    Log::Warning("the save store " + path + " is damaged (" + first.detail + "); kept as " + aside.string() +
                 ", starting a fresh store");
    attempt = TryOpen(*impl, file, true);
  }
  switch (attempt.verdict) {
    case Verdict::Writable:
      impl->persistent = true;
      impl->RememberIdentity();
      if (!impl->problem.empty())
        Log::Error("the save store " + path + " cannot be written (" + impl->problem + "); retrying at each save");
      break;
    case Verdict::ReadOnly:
      if (OpenReadOnlyCopy(*impl, file)) {
        impl->problem = "the save store is read-only";
        Log::Warning("the save store " + path + " is read-only: the saved game loads, but progress will not be saved");
        break;
      }
      [[fallthrough]];
    default: {
      std::string why = attempt.detail.empty() ? first.detail : attempt.detail;
      std::error_code ec;
      fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
      // What the player reads: the same short reasons as a failed write.
      bool readOnlyFolder = ::access(dir.c_str(), W_OK) != 0 && errno == EROFS;
      struct statvfs disk {};
      // Room for no more than the journal's index counts as full: SQLite
      // then fails with an I/O error rather than SQLITE_FULL.
      bool full = (attempt.rc & 0xff) == SQLITE_FULL ||
                  (::statvfs(dir.c_str(), &disk) == 0 && uint64_t{disk.f_bavail} * disk.f_frsize < 64 * 1024);
      impl->problem = readOnlyFolder                                               ? "the save folder is read-only"
                      : full                                                       ? "disk full"
                      : fs::exists(dir, ec)                                        ? "the save store cannot be opened"
                                                                                   : "the save folder is missing";
      // What the file holds still shows; the writes wait for it to open.
      bool copied = fs::exists(file, ec) && OpenReadOnlyCopy(*impl, file);
      if (!copied && !OpenMemory(*impl)) Log::Error("cannot create the in-memory store");
      impl->reopen = !readOnlyFolder;
      Log::Error("cannot open the save store " + path + " for writing: " + why +
                 (copied ? "; what it holds is shown" : "") +
                 (impl->reopen ? ", and progress will be saved once it opens" : "; progress will not be saved"));
      break;
    }
  }
  SalvagePending(*impl, aside);
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

std::unique_ptr<KeyValueStore> KeyValueStore::InMemory() {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(":memory:", &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      !impl->Prepare())
    Log::Error("cannot create the in-memory store");
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

std::unique_ptr<KeyValueStore> KeyValueStore::Unsaved(std::string problem) {
  Log::Error("progress will not be saved: " + problem);
  auto store = InMemory();
  store->impl_->problem = std::move(problem);
  return store;
}

bool KeyValueStore::Persistent() const { return impl_->persistent; }
const fs::path& KeyValueStore::File() const { return impl_->file; }
const std::string& KeyValueStore::Problem() const { return impl_->problem; }
uint64_t KeyValueStore::Commits() const { return impl_->commits; }

namespace {

struct Row {
  ReadStatus status = ReadStatus::Absent;
  ValueKind kind = ValueKind::Int;
  int i = 0;
  double f = 0;
  std::string s;
  std::string problem;
};

}  // namespace

// Held writes first, then the file.
static Row ReadRow(const KeyValueStore::Impl& s, std::string_view key) {
  Row row;
  if (auto it = s.held.find(key); it != s.held.end()) {
    if (!it->second) return row;
    row.status = ReadStatus::Found;
    row.kind = static_cast<ValueKind>(it->second->index());
    if (auto* i = std::get_if<int>(&*it->second)) row.i = *i;
    if (auto* f = std::get_if<double>(&*it->second)) row.f = *f;
    if (auto* t = std::get_if<std::string>(&*it->second)) row.s = *t;
    return row;
  }
  auto lost = [&] {
    row.status = ReadStatus::Damaged;
    row.problem = "lost with the damaged save store, kept as " + s.lostWhere;
    return row;
  };
  if (s.heldClearAll) return row;
  if (s.lostKeys.count(key)) return lost();
  if (!s.get) return row;
  sqlite3_bind_text(s.get, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  int rc = sqlite3_step(s.get);
  if (rc == SQLITE_ROW && sqlite3_column_type(s.get, 1) == SQLITE_NULL) {
    // The store never writes NULL: what was there is gone.
    row.status = ReadStatus::Damaged;
    row.problem = "the stored value is NULL";
  } else if (rc == SQLITE_ROW) {
    row.status = ReadStatus::Found;
    row.kind = static_cast<ValueKind>(sqlite3_column_int(s.get, 0));
    row.i = sqlite3_column_int(s.get, 1);
    row.f = sqlite3_column_double(s.get, 1);
    const unsigned char* text = sqlite3_column_text(s.get, 1);
    row.s.assign(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(sqlite3_column_bytes(s.get, 1)));
    if (sqlite3_errcode(s.db) != SQLITE_ROW && sqlite3_errcode(s.db) != SQLITE_OK) {
      row.status = ReadStatus::Damaged;
      row.problem = sqlite3_errmsg(s.db);
    }
  } else if (rc != SQLITE_DONE) {
    row.status = ReadStatus::Damaged;
    row.problem = sqlite3_errmsg(s.db);
  }
  sqlite3_reset(s.get);
  sqlite3_clear_bindings(s.get);
  if (row.status == ReadStatus::Absent && s.lostUnknown) return lost();
  return row;
}

bool KeyValueStore::HasKey(std::string_view key) const { return ReadRow(*impl_, key).status != ReadStatus::Absent; }

void KeyValueStore::DeleteKey(std::string_view key) { impl_->Hold(key, std::nullopt); }

void KeyValueStore::DeleteAll() {
  impl_->held.clear();
  impl_->heldClearAll = true;
  if (!impl_->batching) impl_->Flush();
}

std::vector<std::string> KeyValueStore::KeysWithPrefix(std::string_view prefix) const {
  std::set<std::string, std::less<>> out;
  const Impl& s = *impl_;
  if (s.keys && !s.heldClearAll) {
    sqlite3_bind_text(s.keys, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
    while (sqlite3_step(s.keys) == SQLITE_ROW) {
      const unsigned char* key = sqlite3_column_text(s.keys, 0);
      std::string_view k(key ? reinterpret_cast<const char*>(key) : "", static_cast<size_t>(sqlite3_column_bytes(s.keys, 0)));
      if (k.substr(0, prefix.size()) != prefix) break;
      out.emplace(k);
    }
    sqlite3_reset(s.keys);
    sqlite3_clear_bindings(s.keys);
  }
  for (const auto& [key, value] : s.held) {
    if (std::string_view(key).substr(0, prefix.size()) != prefix) continue;
    if (value)
      out.insert(key);
    else
      out.erase(key);
  }
  return {out.begin(), out.end()};
}

void KeyValueStore::BeginBatch() { impl_->batching = true; }

bool KeyValueStore::CommitBatch() {
  impl_->batching = false;
  return impl_->Flush();
}

int KeyValueStore::GetInt(std::string_view key, int fallback) const {
  Row row = ReadRow(*impl_, key);
  return row.status == ReadStatus::Found && row.kind == ValueKind::Int ? row.i : fallback;
}

float KeyValueStore::GetFloat(std::string_view key, float fallback) const {
  Row row = ReadRow(*impl_, key);
  return row.status == ReadStatus::Found && row.kind == ValueKind::Float ? static_cast<float>(row.f) : fallback;
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view fallback) const {
  Row row = ReadRow(*impl_, key);
  return row.status == ReadStatus::Found && row.kind == ValueKind::String ? std::move(row.s) : std::string(fallback);
}

StoredText KeyValueStore::ReadString(std::string_view key) const {
  Row row = ReadRow(*impl_, key);
  StoredText out;
  out.status = row.status;
  out.problem = std::move(row.problem);
  if (row.status == ReadStatus::Found) {
    out.text = std::move(row.s);
    if (row.kind != ValueKind::String) {
      out.status = ReadStatus::OtherKind;
      out.problem = "stored as kind " + std::to_string(static_cast<int>(row.kind)) + ", not as text";
    }
  }
  return out;
}

void KeyValueStore::SetInt(std::string_view key, int value) { impl_->Hold(key, Impl::Value{value}); }

void KeyValueStore::SetFloat(std::string_view key, float value) {
  impl_->Hold(key, Impl::Value{static_cast<double>(value)});
}

void KeyValueStore::SetString(std::string_view key, std::string_view value) {
  std::string text = std::move(impl_->spareText);
  text.assign(value);
  impl_->Hold(key, Impl::Value{std::move(text)});
}

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const fs::path& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string path = (dir / "ninefold.lock").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // A lock file that is there but cannot be opened (another user's) may
    // be held by a program that writes here: refused, as a held lock is.
    // Only a folder where none can be made at all goes unlocked.
    if (err != ENOENT && fs::exists(path, ec)) {
      error = "cannot open the lock file " + path + " (" + std::strerror(err) +
              "); another user's ninefold may be using the data folder " + dir.string() + "; give this one another --data-dir";
      return nullptr;
    }
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(-1));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      error = "another ninefold is already running on the data folder " + dir.string() +
              "; close it first, or give this one another --data-dir";
      return nullptr;
    }
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(-1));
  }
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd, path));
}

void DataFolderLock::KeepHeld() {
  // The browser's file system is the tab's own memory: nothing outside can
  // delete the lock file there, and each stat is a call out to JavaScript.
#ifdef __EMSCRIPTEN__
  constexpr bool tabsOwnFiles = true;
#else
  constexpr bool tabsOwnFiles = false;
#endif
  if (fd_ < 0 || tabsOwnFiles) return;
  struct stat held {}, named {};
  if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    return;
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (!lostWarned_) Log::Warning("the lock file " + path_.string() + " was deleted and another program holds the new one");
    lostWarned_ = true;
    return;
  }
  ::close(fd_);
  fd_ = fd;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace nf
