#pragma once

#include <filesystem>
#include <memory>

#include "app/options.h"
#include "engine/engine.h"

namespace nf {

class InputTape;
class NullPlatform;
class DataFolderLock;

// The whole program for one run: platform and devices, engine, store and the main scene.
// Tests build one with the headless options and step it frame by frame.
class Program {
 public:
  // Throws std::runtime_error when the platform cannot start.
  explicit Program(const ProgramOptions& options);
  ~Program();

  Engine& GetEngine() { return *engine_; }
  // The headless platform when nothing draws (so the screen may take any
  // size), else nullptr.
  NullPlatform* Headless() const { return headless_; }
  // One frame; false once the program should end.
  bool Step();
  // Runs to the end as the options say and returns the process exit code;
  // 128 + the signal when SIGINT, SIGTERM or SIGHUP ended it (cleanly).
  int Run();

  static std::filesystem::path DefaultDataDir();
  // $XDG_STATE_HOME/ninefold/ninefold.log, else under ~/.local/state.
  static std::filesystem::path DefaultLogFile();

 private:
  int RunAsAsked();

  ProgramOptions options_;
  NullPlatform* headless_ = nullptr;
  std::unique_ptr<DataFolderLock> lock_;  // outlives the engine and its store
  std::unique_ptr<InputTape> tape_;  // --record-input / --replay-input
  std::unique_ptr<Engine> engine_;
};

}  // namespace nf
