#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace nf::test {

// Sets an environment variable for its lifetime, then puts back what was
// there before (unset stays unset).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// An empty folder of the running test's own under the temporary folder,
// named by `prefix`, the process and the test, so that tests running side
// by side never share one. The caller removes it.
inline std::filesystem::path FreshFolder(const std::string& prefix) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              (prefix + "_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    token_ = Log::AddSink([this](LogLevel level, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(text)});
    });
  }
  ~LogCapture() { Log::RemoveSink(token_); }
  struct Line {
    LogLevel level;
    std::string text;
  };
  std::vector<Line> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (auto& l : Lines()) out.push_back(l.text);
    return out;
  }
  bool Contains(std::string_view text) const {
    for (auto& l : Lines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  int Count(std::string_view text) const {
    int n = 0;
    for (auto& l : Lines())
      if (l.text == text) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  int token_;
};

// A fresh engine on the null devices with an in-memory store.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    Backend b = MakeNullBackend();
    platform = static_cast<NullPlatform*>(b.platform.get());
    renderer = static_cast<NullRenderDevice*>(b.renderer.get());
    audio = static_cast<NullAudioDevice*>(b.audio.get());
    engine = std::make_unique<Engine>(std::move(b));
    engine->SetStore(KeyValueStore::InMemory());
  }
  void TearDown() override {
    engine.reset();
    Log::SetQuiet(false);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Frame();
  }

  NullPlatform* platform = nullptr;
  NullRenderDevice* renderer = nullptr;
  NullAudioDevice* audio = nullptr;
  std::unique_ptr<Engine> engine;
};

// The value of `key` in the save store of `dataDir` as a later run reads it,
// opened read-only so the file is not touched; empty when there is none.
std::string StoredValue(const std::filesystem::path& dataDir, const std::string& key);
inline std::string StoredPlayerRecord(const std::filesystem::path& dataDir) { return StoredValue(dataDir, "player"); }

// Sets `key` (which must exist) to `value` the way a killed game leaves it:
// committed into the WAL by a process that dies before it closes the store.
// False when the write did not get there.
bool WriteAndDie(const std::filesystem::path& db, const std::string& key, const std::string& value);

// A store file `db` whose big "player.corrupt.1" copy has a damaged
// overflow page, whose "player" holds `newest` in the WAL only, and whose
// file still holds "stale" there.
void MakeDamagedStore(const std::filesystem::path& db, const std::string& newest);

}  // namespace nf::test
