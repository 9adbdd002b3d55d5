#pragma once

#include <filesystem>
#include <memory>

#include "app/options.h"
#include "engine/backend/backend.h"
#include "engine/engine.h"

namespace nf {

class InputTape;
class NullPlatform;
class DataFolderLock;

// The whole program for one run: platform and devices, engine, store and the main scene.
// Tests build one with the headless options and step it frame by frame.
class Program {
 public:
  // The widest a window's picture gets, width over height: the game's layout
  // is a portrait one, so a window started wider shows it between bars.
  static constexpr float PORTRAIT_RATIO = 720.0f / 1280.0f;

  // Throws std::runtime_error when the platform cannot start.
  explicit Program(const ProgramOptions& options);
  // The same on devices the caller made (all three); the options' choice of
  // devices and window is then not used.
  Program(const ProgramOptions& options, Backend backend);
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

  // Catches SIGINT, SIGTERM and SIGHUP (one left ignored by the caller
  // stays ignored), then lets them through: a stop signal from the first
  // moment on ends the run after a clean close. main() calls it first.
  static void CatchStopSignals();
  // Back to the default actions, for runs that never step a Program; a
  // signal caught meanwhile then ends the process as it would have.
  static void ReleaseStopSignals();

  static std::filesystem::path DefaultDataDir();
  // $XDG_STATE_HOME/ninefold/ninefold.log, else under ~/.local/state.
  static std::filesystem::path DefaultLogFile();

 private:
  int RunAsAsked();
  // The devices the options ask for.
  Backend MakeBackend();

  ProgramOptions options_;
  NullPlatform* headless_ = nullptr;
  std::unique_ptr<DataFolderLock> lock_;  // outlives the engine and its store
  std::unique_ptr<InputTape> tape_;  // --record-input / --replay-input
  std::unique_ptr<Engine> engine_;
};

}  // namespace nf
