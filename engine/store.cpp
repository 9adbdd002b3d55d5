#include "engine/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
#else
constexpr const char* JOURNAL_MODE = "PRAGMA journal_mode=WAL";
#endif

}  // namespace

// Values are kept with their kind so a float read of an int key falls back.
enum class ValueKind { Int = 0, Float = 1, String = 2 };

namespace {

// The probe row written and deleted at open; no game key starts with a dot.
constexpr const char* PROBE_KEY = ".probe";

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
    if (rc == SQLITE_OK && heldClearAll) rc = Run("DELETE FROM kv");
    for (auto it = held.begin(); rc == SQLITE_OK && it != held.end(); ++it)
      rc = it->second ? PutRow(it->first, *it->second) : DeleteRow(it->first);
    if (rc == SQLITE_OK) rc = Step(commit);
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) Step(rollback);
    return rc;
  }

  bool Flush() {
    if (!db || !put || (held.empty() && !heldClearAll)) return true;
    int rc = Commit();
    // On a full disk the journal may be what fills it: fold it into the
    // file, truncate it, and try once more.
    if ((rc & 0xff) == SQLITE_FULL && Run("PRAGMA wal_checkpoint(TRUNCATE)") == SQLITE_OK) rc = Commit();
    if (rc != SQLITE_OK) {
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

enum class Verdict { Writable, ReadOnly, NotSqlite, Damaged, Failed };

struct Attempt {
  Verdict verdict = Verdict::Failed;
  std::string detail;
};

// Opens `file` read-write and sorts out what it is. Leaves impl->db open on
// Writable and ReadOnly.
Attempt TryOpen(KeyValueStore::Impl& s, const fs::path& file, bool mayCreate) {
  auto fail = [&](Verdict v, std::string detail) {
    if (v != Verdict::ReadOnly) s.Close();
    return Attempt{v, std::move(detail)};
  };
  std::string path = file.string();
  int flags = SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &s.db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    bool exists = fs::exists(file);
    return fail(exists && IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, why);
  }
  s.Run("PRAGMA busy_timeout=2000");
  rc = s.Run("SELECT count(*) FROM sqlite_master");
  if ((rc & 0xff) == SQLITE_NOTADB) return fail(Verdict::NotSqlite, sqlite3_errmsg(s.db));
  if ((rc & 0xff) == SQLITE_CORRUPT) return fail(Verdict::Damaged, sqlite3_errmsg(s.db));
  if (rc != SQLITE_OK) return fail(IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, sqlite3_errmsg(s.db));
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

  if (sqlite3_db_readonly(s.db, "main") == 1) return fail(Verdict::ReadOnly, "read-only file");
  rc = s.CreateTable();
  if (rc != SQLITE_OK) return fail(IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, sqlite3_errmsg(s.db));
  // journal_mode answers with the mode in force; a read-only file cannot switch to WAL.
  rc = s.Run(JOURNAL_MODE);
  if (rc != SQLITE_OK) return fail(IsReadOnlyError(rc) ? Verdict::ReadOnly : Verdict::Failed, sqlite3_errmsg(s.db));
  s.Run("PRAGMA synchronous=NORMAL");
  if (!s.Prepare()) return fail(Verdict::Failed, sqlite3_errmsg(s.db));
  // The probe writes a row and deletes it: an empty transaction writes
  // nothing and would pass on a read-only file.
  rc = s.Run("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = s.PutRow(PROBE_KEY, KeyValueStore::Impl::Value{0});
  if (rc == SQLITE_OK) rc = s.DeleteRow(PROBE_KEY);
  if (rc == SQLITE_OK) rc = s.Run("COMMIT");
  if (rc != SQLITE_OK) {
    std::string why = WriteProblem(rc, s.db);
    if (!sqlite3_get_autocommit(s.db)) s.Run("ROLLBACK");
    if (IsReadOnlyError(rc)) return fail(Verdict::ReadOnly, why);
    // A full disk still reads: keep the file, and let the writes retry.
    s.problem = why;
  }
  return {Verdict::Writable, ""};
}

// Reopens a store that cannot be written, read-only (or as an immutable
// file when even the journal's side files cannot be made) and copies it
// into memory.
bool OpenReadOnlyCopy(KeyValueStore::Impl& s, const fs::path& file) {
  s.Close();
  std::string path = file.string();
  for (std::string uri : {"file:" + path + "?mode=ro", "file:" + path + "?immutable=1"}) {
    sqlite3* from = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        sqlite3_exec(from, "SELECT count(*) FROM kv", nullptr, nullptr, nullptr) == SQLITE_OK) {
      s.db = from;  // LoadIntoMemory closes it
      if (s.LoadIntoMemory(from)) return true;
      continue;
    }
    sqlite3_close_v2(from);
  }
  return false;
}

// Renames the file and its journal side files to "<name>.damaged-<stamp>".
// The new name, or empty when the rename failed.
fs::path MoveAside(const fs::path& file) {
  std::string base = file.string() + ".damaged-" + UtcStamp();
  fs::path target = base;
  for (int n = 2; fs::exists(target); ++n) target = base + "-" + std::to_string(n);
  std::error_code ec;
  fs::rename(file, target, ec);
  if (ec) return {};
  for (const char* side : {"-wal", "-shm"}) {
    fs::path from = file.string() + side;
    if (fs::exists(from, ec)) fs::rename(from, target.string() + side, ec);
  }
  return target;
}

// Carries every value that still reads from the damaged file into the new
// store; what does not read is remembered as lost.
void Salvage(KeyValueStore::Impl& s, const fs::path& damaged) {
  std::string uri = "file:" + damaged.string() + "?immutable=1";
  sqlite3* from = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(from);
    s.lostUnknown = true;
    return;
  }
  sqlite3_stmt* list = nullptr;
  sqlite3_stmt* one = nullptr;
  std::vector<std::string> keys;
  if (sqlite3_prepare_v2(from, "SELECT key FROM kv", -1, &list, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
      const unsigned char* key = sqlite3_column_text(list, 0);
      if (key) keys.emplace_back(reinterpret_cast<const char*>(key), static_cast<size_t>(sqlite3_column_bytes(list, 0)));
    }
    if (rc != SQLITE_DONE) s.lostUnknown = true;
  } else {
    s.lostUnknown = true;
  }
  sqlite3_prepare_v2(from, "SELECT kind, value FROM kv WHERE key = ?1", -1, &one, nullptr);
  s.Run("BEGIN");
  for (const std::string& key : keys) {
    bool carried = false;
    if (one) {
      sqlite3_bind_text(one, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      if (sqlite3_step(one) == SQLITE_ROW) {
        int kind = sqlite3_column_int(one, 0);
        KeyValueStore::Impl::Value value;
        if (kind == static_cast<int>(ValueKind::Int)) value = sqlite3_column_int(one, 1);
        else if (kind == static_cast<int>(ValueKind::Float)) value = sqlite3_column_double(one, 1);
        else {
          const unsigned char* text = sqlite3_column_text(one, 1);
          value = std::string(text ? reinterpret_cast<const char*>(text) : "",
                              static_cast<size_t>(sqlite3_column_bytes(one, 1)));
        }
        carried = s.PutRow(key, value) == SQLITE_OK;
        // A kind the store never writes keeps its number, to read as OtherKind.
        if (carried && kind != static_cast<int>(value.index())) {
          sqlite3_stmt* fix = nullptr;
          sqlite3_prepare_v2(s.db, "UPDATE kv SET kind = ?2 WHERE key = ?1", -1, &fix, nullptr);
          sqlite3_bind_text(fix, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
          sqlite3_bind_int(fix, 2, kind);
          sqlite3_step(fix);
          sqlite3_finalize(fix);
        }
      }
      sqlite3_reset(one);
      sqlite3_clear_bindings(one);
    }
    if (!carried) s.lostKeys.insert(key);
  }
  s.Run("COMMIT");
  sqlite3_finalize(list);
  sqlite3_finalize(one);
  sqlite3_close_v2(from);
}

}  // namespace

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const fs::path& file) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  const std::string path = file.string();
  Attempt first = TryOpen(*impl, file, true);
  Attempt attempt = first;
  if (first.verdict == Verdict::NotSqlite || first.verdict == Verdict::Damaged) {
    fs::path aside = MoveAside(file);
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
    if (attempt.verdict == Verdict::Writable) {
      impl->lostWhere = aside.string();
      if (first.verdict == Verdict::Damaged)
        Salvage(*impl, aside);
      else
        impl->lostUnknown = true;
    }
  }
  switch (attempt.verdict) {
    case Verdict::Writable:
      impl->persistent = true;
      if (!impl->problem.empty())
        Log::Error("the save store " + path + " cannot be written (" + impl->problem + "); retrying at each save");
      return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
    case Verdict::ReadOnly:
      if (OpenReadOnlyCopy(*impl, file)) {
        impl->problem = "the save store is read-only";
        Log::Warning("the save store " + path + " is read-only: the saved game loads, but progress will not be saved");
        return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
      }
      [[fallthrough]];
    default: {
      std::string why = attempt.detail.empty() ? first.detail : attempt.detail;
      std::error_code ec;
      fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
      // What the player reads: the same short reasons as a failed write.
      std::string problem = ::access(dir.c_str(), W_OK) != 0 && errno == EROFS ? "the save folder is read-only"
                            : why == sqlite3_errstr(SQLITE_FULL)                ? "disk full"
                            : fs::exists(dir, ec)                              ? "the save store cannot be opened"
                                                                               : "the save folder is missing";
      Log::Error("cannot open the save store " + path + ": " + why + "; progress will not be saved");
      auto store = InMemory();
      store->impl_->file = file;
      store->impl_->problem = problem;
      return store;
    }
  }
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
  if (rc == SQLITE_ROW) {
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
  if (fd < 0) return std::unique_ptr<DataFolderLock>(new DataFolderLock(-1));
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
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace nf
