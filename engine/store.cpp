#include "engine/store.h"

#include <sqlite3.h>

#include <string>

#include "engine/log.h"

namespace nf {

// Values are kept with their kind so a float read of an int key falls back.
enum class ValueKind { Int = 0, Float = 1, String = 2 };

struct KeyValueStore::Impl {
  sqlite3* db = nullptr;
  std::filesystem::path file;
  bool persistent = false;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* del = nullptr;

  bool batching = false;  // writes wait for CommitBatch
  bool batchOpen = false;  // a BEGIN is in force

  ~Impl() {
    if (batchOpen) Exec("COMMIT");
    sqlite3_finalize(get);
    sqlite3_finalize(put);
    sqlite3_finalize(del);
    if (db) sqlite3_close_v2(db);
  }

  bool Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    Log::Error(std::string("store: ") + (err ? err : sqlite3_errmsg(db)));
    sqlite3_free(err);
    return false;
  }

  bool Prepare() {
    return Exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value) WITHOUT ROWID") &&
           sqlite3_prepare_v3(db, "SELECT kind, value FROM kv WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT, &get,
                              nullptr) == SQLITE_OK &&
           sqlite3_prepare_v3(db,
                              "INSERT INTO kv (key, kind, value) VALUES (?1, ?2, ?3) "
                              "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
                              -1, SQLITE_PREPARE_PERSISTENT, &put, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v3(db, "DELETE FROM kv WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT, &del, nullptr) ==
               SQLITE_OK;
  }

  // Each statement outside BEGIN runs as its own transaction: one per write.
  void Run(sqlite3_stmt* stmt) {
    if (batching && !batchOpen) batchOpen = Exec("BEGIN");
    if (sqlite3_step(stmt) != SQLITE_DONE) Log::Error(std::string("store write failed: ") + sqlite3_errmsg(db));
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }

  // Binds are SQLITE_STATIC: Run() clears them before the caller's buffers go.
  void Put(std::string_view key, ValueKind kind, auto bindValue) {
    sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(put, 2, static_cast<int>(kind));
    bindValue(put, 3);
    Run(put);
  }
};

KeyValueStore::KeyValueStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyValueStore::~KeyValueStore() = default;

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const std::filesystem::path& file) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  std::string path = file.string();
  int rc = sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // journal_mode answers with the mode in force; a read-only file cannot switch to WAL.
  bool ok = rc == SQLITE_OK && impl->Exec("PRAGMA journal_mode=WAL") && impl->Exec("PRAGMA synchronous=NORMAL") &&
            impl->Exec("PRAGMA busy_timeout=2000") && impl->Prepare();
  if (ok) {
    // Probe a write: a read-only file opens fine and fails only here.
    ok = impl->Exec("BEGIN IMMEDIATE") && impl->Exec("COMMIT");
  }
  if (!ok) {
    Log::Error("cannot open the save store " + path + ": " +
               (impl->db ? sqlite3_errmsg(impl->db) : "out of memory") + "; keeping settings in memory only");
    return InMemory();
  }
  impl->persistent = true;
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

std::unique_ptr<KeyValueStore> KeyValueStore::InMemory() {
  auto impl = std::make_unique<Impl>();
  if (sqlite3_open_v2(":memory:", &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      !impl->Prepare())
    Log::Error("cannot create the in-memory store");
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

bool KeyValueStore::Persistent() const { return impl_->persistent; }
const std::filesystem::path& KeyValueStore::File() const { return impl_->file; }

namespace {

// Runs the lookup and calls `read(kind, stmt)` on a hit.
template <class F>
bool Lookup(sqlite3_stmt* get, std::string_view key, F&& read) {
  if (!get) return false;
  sqlite3_bind_text(get, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  bool hit = sqlite3_step(get) == SQLITE_ROW;
  if (hit) read(static_cast<ValueKind>(sqlite3_column_int(get, 0)), get);
  sqlite3_reset(get);
  sqlite3_clear_bindings(get);
  return hit;
}

}  // namespace

bool KeyValueStore::HasKey(std::string_view key) const {
  return Lookup(impl_->get, key, [](ValueKind, sqlite3_stmt*) {});
}

void KeyValueStore::DeleteKey(std::string_view key) {
  if (!impl_->del) return;
  sqlite3_bind_text(impl_->del, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  impl_->Run(impl_->del);
}

void KeyValueStore::BeginBatch() { impl_->batching = true; }

void KeyValueStore::CommitBatch() {
  if (impl_->batchOpen) impl_->Exec("COMMIT");
  impl_->batchOpen = false;
  impl_->batching = false;
}

void KeyValueStore::DeleteAll() {
  if (impl_->db) impl_->Exec("DELETE FROM kv");
}

int KeyValueStore::GetInt(std::string_view key, int fallback) const {
  int out = fallback;
  Lookup(impl_->get, key, [&](ValueKind kind, sqlite3_stmt* s) {
    if (kind == ValueKind::Int) out = sqlite3_column_int(s, 1);
  });
  return out;
}

float KeyValueStore::GetFloat(std::string_view key, float fallback) const {
  float out = fallback;
  Lookup(impl_->get, key, [&](ValueKind kind, sqlite3_stmt* s) {
    if (kind == ValueKind::Float) out = static_cast<float>(sqlite3_column_double(s, 1));
  });
  return out;
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view fallback) const {
  std::string out(fallback);
  Lookup(impl_->get, key, [&](ValueKind kind, sqlite3_stmt* s) {
    if (kind != ValueKind::String) return;
    const unsigned char* text = sqlite3_column_text(s, 1);
    out.assign(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(sqlite3_column_bytes(s, 1)));
  });
  return out;
}

void KeyValueStore::SetInt(std::string_view key, int value) {
  impl_->Put(key, ValueKind::Int, [&](sqlite3_stmt* s, int i) { sqlite3_bind_int(s, i, value); });
}

void KeyValueStore::SetFloat(std::string_view key, float value) {
  impl_->Put(key, ValueKind::Float, [&](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, i, value); });
}

void KeyValueStore::SetString(std::string_view key, std::string_view value) {
  impl_->Put(key, ValueKind::String, [&](sqlite3_stmt* s, int i) {
    sqlite3_bind_text(s, i, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  });
}

}  // namespace nf
