#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace nf {

// Persistent key-value store: integers, floats and strings by key, in one
// SQLite file (WAL, synchronous=NORMAL). Each write is its own transaction,
// except inside a batch, whose writes commit together: the engine batches
// each frame, so a killed process keeps the state of the last whole frame and
// never half of a move. Main thread only.
class KeyValueStore {
 public:
  // Opens or creates the store file. When that fails (missing or read-only
  // folder) it logs one error line and returns an in-memory store; check
  // Persistent() to tell.
  static std::unique_ptr<KeyValueStore> Open(const std::filesystem::path& file);
  static std::unique_ptr<KeyValueStore> InMemory();
  ~KeyValueStore();

  bool Persistent() const;
  const std::filesystem::path& File() const;

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();
  // Fallback when the key is absent or holds another kind.
  int GetInt(std::string_view key, int fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0) const;
  std::string GetString(std::string_view key, std::string_view fallback = "") const;
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);

  // Writes from here to CommitBatch form one transaction (opened at the first
  // write, so an idle frame costs nothing). Reads see the batch's writes.
  void BeginBatch();
  void CommitBatch();

 private:
  struct Impl;
  explicit KeyValueStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace nf
