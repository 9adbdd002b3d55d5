#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nf {

// How a read found its key. Only Absent means "never written": the other
// outcomes are damage and must not be taken for a first run.
enum class ReadStatus {
  Found,      // a value of the asked kind
  Absent,     // no such key
  OtherKind,  // the key holds another kind; `text` has the value as text
  Damaged,    // the value could not be read (damaged page, failed read)
};

struct StoredText {
  ReadStatus status = ReadStatus::Absent;
  std::string text;     // the value (Found), or the value as text (OtherKind)
  std::string problem;  // what went wrong, for OtherKind and Damaged
};

// Persistent key-value store: integers, floats and strings by key, in one
// SQLite file (WAL, synchronous=NORMAL; a rollback journal in the browser).
// Writes are held in memory and committed in one transaction: at once outside a
// batch, at CommitBatch inside one. The engine batches each frame, so a killed
// process keeps the state of the last whole frame and never half of a move. A
// commit that fails (disk full, I/O error) is rolled back; its writes stay held
// and are retried at the next commit, so the file keeps the last good state and
// catches up once the disk frees. On a disk with little room left (under
// 8 MiB) each commit is folded from the journal into the file at once, so
// that a full disk finds no journal that would need room to be folded.
// Main thread only.
class KeyValueStore {
 public:
  // When a damaged copy is salvaged into a store that already holds `key`
  // as text, whether the copy's text should replace the store's. Without a
  // rule the store's own value stays.
  using PreferSalvaged = std::function<bool(std::string_view key, std::string_view stored, std::string_view salvaged)>;

  // Opens or creates the store file, mending what it can:
  // - a file that is not SQLite, fails its integrity check, or whose kv
  //   table has another shape is moved aside as "<name>.damaged-<UTC time>"
  //   with a warning and a fresh store is made;
  // - every "<name>.damaged-*" copy beside the file that the store does not
  //   record as salvaged (a start killed, or a disk full, between the move
  //   and the salvage's commit) is salvaged: every value that still reads,
  //   its journal included, is carried over in one transaction with the
  //   record that it was, so the move aside is complete only once that
  //   commits;
  // - a file or folder that cannot be written is read into memory (its
  //   journal included): the history shows, nothing is saved, and Problem()
  //   says so;
  // - a file that cannot be opened for writing for another reason (a full
  //   disk) is read into memory too; the writes wait and each commit tries
  //   the file again, so saving resumes once it opens;
  // - an empty (0-byte) file starts afresh with a warning.
  // The write probe writes and deletes a row, so a store that passes it can
  // really be written. A file deleted or replaced while the store is open is
  // made again from what the store holds at the next commit, with a warning.
  static std::unique_ptr<KeyValueStore> Open(const std::filesystem::path& file, PreferSalvaged prefer = {});
  static std::unique_ptr<KeyValueStore> InMemory();
  // An in-memory store that nothing is saved from, for `problem` (which
  // Problem() gives, so the save notice shows it), with an error line.
  static std::unique_ptr<KeyValueStore> Unsaved(std::string problem);
  ~KeyValueStore();

  // True when writes reach the file.
  bool Persistent() const;
  const std::filesystem::path& File() const;
  // Why the last commit failed or why writes cannot reach the file ("disk
  // full", "the save folder is read-only", ...); empty while saving works.
  const std::string& Problem() const;
  // Transactions committed so far: a caller that copies the file elsewhere
  // (the browser build's IndexedDB sync) copies it when this has moved.
  uint64_t Commits() const;

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();
  // Every key that starts with `prefix`, in key order.
  std::vector<std::string> KeysWithPrefix(std::string_view prefix) const;
  // Fallback when the key is absent, holds another kind or cannot be read.
  int GetInt(std::string_view key, int fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0) const;
  std::string GetString(std::string_view key, std::string_view fallback = "") const;
  // A string read that tells absence from damage.
  StoredText ReadString(std::string_view key) const;
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);

  // Writes from here to CommitBatch form one transaction. Reads see the
  // batch's writes. An idle batch costs nothing.
  void BeginBatch();
  // Commits the held writes; false when the commit failed (see Problem()).
  bool CommitBatch();

  struct Impl;  // defined in store.cpp only

 private:
  explicit KeyValueStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One program per data folder: an advisory lock (flock) on "ninefold.lock"
// in the folder, held for the life of the object. Every mode that opens the
// store takes it; the kernel drops it when the process dies.
class DataFolderLock {
 public:
  // Creates the folder (and its parents) when missing. On refusal (the lock
  // is held, or the lock file is there but cannot be opened) returns nullptr
  // and says why in `error`. A folder where no lock file can be made
  // (read-only) is not locked: nobody can write there anyway.
  static std::unique_ptr<DataFolderLock> Acquire(const std::filesystem::path& dir, std::string& error);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // The lock file deleted (or its folder) while held: made again and
  // locked, so that a second program is still refused. Cheap; called once
  // a frame.
  void KeepHeld();

 private:
  explicit DataFolderLock(int fd, std::filesystem::path path = {}) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
  bool lostWarned_ = false;
};

}  // namespace nf
