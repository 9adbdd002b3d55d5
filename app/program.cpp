#include "app/program.h"

#include "app/asset_root.h"
#include "app/autoplay.h"

#include <cstdlib>
#include <stdexcept>

#include "engine/backend/null/null_backend.h"
#include "engine/backend/sdl/sdl_backend.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/store.h"

namespace nf {
namespace fs = std::filesystem;

fs::path Program::DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "ninefold";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/ninefold";
  return fs::current_path() / "ninefold-data";
}

fs::path Program::DefaultLogFile() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return fs::path(xdg) / "ninefold/ninefold.log";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/state/ninefold/ninefold.log";
  return fs::current_path() / "ninefold-state/ninefold.log";
}

Program::Program(const ProgramOptions& options) : options_(options) {
  Resources::SetRoot(FindAssetRoot(options.assets));
  if (options.seed) Random::Seed(*options.seed);
  std::unique_ptr<Backend> backend;
  Vec2 size{static_cast<float>(options.width), static_cast<float>(options.height)};
  if (options.headless && options.screenshot.empty()) {
    auto null = std::make_unique<NullBackend>(size);
    headless_ = null.get();
    backend = std::move(null);
  } else {
    SdlOptions sdl;
    sdl.width = options.width;
    sdl.height = options.height;
    sdl.offscreen = options.headless;
    if (options.headless) sdl.fixedStep = 1.0 / 60.0;
    backend = std::make_unique<SdlBackend>(sdl);
  }
  engine_ = std::make_unique<Engine>(std::move(backend));

  fs::path dir = options.dataDir.empty() ? DefaultDataDir() : fs::path(options.dataDir);
  std::error_code ec;
  if (options.dataDir.empty()) fs::create_directories(dir, ec);  // a given folder must already exist
  engine_->SetStore(KeyValueStore::Open(dir / "ninefold.sqlite"));
  if (!engine_->Store().Persistent()) Log::Error("the game will not be saved: no writable store in " + dir.string());

  if (!engine_->LoadScene("scenes/Main")) throw std::runtime_error("cannot load the main scene scenes/Main");
}

Program::~Program() { engine_.reset(); }

bool Program::Step() { return engine_->Frame(); }

int Program::Run() {
  if (!options_.show.empty()) {
    bool shown = AutoPlayer(*this).ShowScreen(options_.show);
    if (shown && !options_.screenshot.empty() && !engine_->GetBackend().SaveScreenshot(options_.screenshot)) return 1;
    return shown ? 0 : 1;
  }
  if (options_.autoplay > 0) {
    AutoPlayer player(*this, options_.frames);
    bool finished = player.Play(options_.autoplay);
    if (!options_.screenshot.empty() && !engine_->GetBackend().SaveScreenshot(options_.screenshot)) return 1;
    // A frame limit that cuts the games short is what the caller asked for.
    return finished || options_.frames > 0 ? 0 : 1;
  }
  for (int frame = 1;; ++frame) {
    bool running = Step();
    if (!running || (options_.frames > 0 && frame >= options_.frames)) break;
  }
  if (!options_.screenshot.empty() && !engine_->GetBackend().SaveScreenshot(options_.screenshot)) return 1;
  return engine_->ExitCode();
}

}  // namespace nf
