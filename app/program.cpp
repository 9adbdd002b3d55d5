#include "app/program.h"

#include "app/asset_root.h"
#include "app/autoplay.h"
#include "app/input_tape.h"

#include <csignal>
#include <optional>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/backend/null/null_backend.h"
#include "engine/backend/sdl/sdl_audio.h"
#include "engine/backend/sdl/sdl_platform.h"
#include "engine/backend/sdl/sdl_render_device.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/store.h"
#include "player/player_config.h"
#include "rules/daily.h"
#include "startup/loading_logic.h"

namespace nf {
namespace fs = std::filesystem;

namespace {

// Set by SIGINT, SIGTERM and SIGHUP; the loop ends at the frame's end, so
// the store is committed and closed as on any other exit.
volatile std::sig_atomic_t stopSignal = 0;

// An XDG base folder from the environment. A relative one is ignored, as the
// XDG rules say, and so is an empty one.
std::optional<fs::path> XdgFolder(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

void OnStopSignal(int signal) { stopSignal = signal; }

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void Program::CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : STOP_SIGNALS) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);  // nohup's SIGHUP stays ignored
    sigaddset(&stops, signal);
  }
  // A parent may hand them down blocked; one already pending arrives now.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void Program::ReleaseStopSignals() {
  for (int signal : STOP_SIGNALS) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == OnStopSignal) std::signal(signal, SIG_DFL);
  }
  if (stopSignal != 0) std::raise(stopSignal);
}

fs::path Program::DefaultDataDir() {
  if (auto xdg = XdgFolder("XDG_DATA_HOME")) return *xdg / "ninefold";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/ninefold";
  return fs::current_path() / "ninefold-data";
}

fs::path Program::DefaultLogFile() {
  if (auto xdg = XdgFolder("XDG_STATE_HOME")) return *xdg / "ninefold/ninefold.log";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/state/ninefold/ninefold.log";
  return fs::current_path() / "ninefold-state/ninefold.log";
}

Program::Program(const ProgramOptions& options) : Program(options, Backend{}) {}

Program::Program(const ProgramOptions& options, Backend given) : options_(options) {
  Resources::SetRoot(FindAssetRoot(options.assets));
  if (options.seed) Random::Seed(*options.seed);
  DailyDate::FixToday(DailyDate::Parse(options.date));
  // Before the devices: a second program on the folder is refused before it
  // opens a window or touches the store.
  fs::path dir = options.dataDir.empty() ? DefaultDataDir() : fs::path(options.dataDir);
  bool saving = options.noSaveReason.empty();
  if (saving) {
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
      throw std::runtime_error("the data folder " + dir.string() + " is not a folder; give --data-dir a folder");
    std::string refused;
    lock_ = DataFolderLock::Acquire(dir, refused);  // creates the folder and its parents
    if (!lock_) throw std::runtime_error(refused);
  }
  // After the lock: a refused second program leaves the record file alone.
  if (!options.recordInput.empty() || !options.replayInput.empty()) {
    tape_ = std::make_unique<InputTape>(options.recordInput, options.replayInput);
    if (auto size = tape_->StartSize()) std::tie(options_.width, options_.height) = *size;  // a replay starts as recorded
  }
  Backend backend = given.platform ? std::move(given) : MakeBackend();
  engine_ = std::make_unique<Engine>(std::move(backend));
  engine_->SetStore(saving ? KeyValueStore::Open(dir / "ninefold.sqlite", PlayerConfig::PreferSalvaged)
                           : KeyValueStore::Unsaved(options.noSaveReason));

  // Asked for this scene load only: a later program in the process starts from the scene's value.
  struct OverlayAsked {
    explicit OverlayAsked(bool asked) { LoadingLogic::debugOverlayAsked = asked; }
    ~OverlayAsked() { LoadingLogic::debugOverlayAsked = false; }
  } overlayAsked(options.debugOverlay);
  if (!engine_->LoadScene("scenes/Main")) throw std::runtime_error("cannot load the main scene scenes/Main");
}

Backend Program::MakeBackend() {
  // Headless: the null platform on its fixed clock, drawing nothing or, for
  // a screenshot, drawing offscreen with SDL. Otherwise the SDL window, on
  // the fixed clock too when it replays.
  const ProgramOptions& options = options_;
  Backend backend;
  if (options.headless) {
    auto null = std::make_unique<NullPlatform>(Vec2{static_cast<float>(options_.width), static_cast<float>(options_.height)});
    null->SetPrefersReducedMotion(options.systemReducedMotion);
    if (options.screenshot.empty()) {
      headless_ = null.get();  // nothing draws, so the screen may take any size
      backend.renderer = std::make_unique<NullRenderDevice>();
      backend.audio = std::make_unique<NullAudioDevice>();
    } else {
      backend.renderer = SdlRenderDevice::Offscreen(options_.width, options_.height);
      backend.audio = std::make_unique<NullAudioDevice>();  // headless: no sound device, drawn or not
    }
    backend.platform = std::move(null);
  } else {
    SdlPlatformOptions sdl;
    sdl.width = options_.width;
    sdl.height = options_.height;
    sdl.fixedClock = !options.replayInput.empty();
    sdl.widestRatio = PORTRAIT_RATIO;
    sdl.fitDisplay = !options.windowGiven && options.replayInput.empty();  // a replay starts as recorded
    sdl.iconFile = (Resources::Root() / "icons/ninefold.png").string();
#ifdef __EMSCRIPTEN__
    sdl.fitDisplay = false;  // the page's canvas is the window, at the picture's start size
#endif
    std::unique_ptr<SdlPlatform> platform;
    try {
      platform = std::make_unique<SdlPlatform>(sdl);
    } catch (const std::runtime_error& e) {
      if (std::string_view(e.what()).starts_with("no display:"))
        throw std::runtime_error(std::string(e.what()) + "; --headless runs without one");
      throw;
    }
    Vec2 picture = platform->ScreenSize();
    backend.renderer = SdlRenderDevice::ForWindow(platform->Window(), static_cast<int>(picture.x),
                                                  static_cast<int>(picture.y), sdl.pace && !sdl.fixedClock);
    backend.platform = std::move(platform);
    backend.audio = CreateSdlAudioDevice();
  }
  return backend;
}

Program::~Program() { engine_.reset(); }

bool Program::Step() {
  bool running = tape_ ? tape_->Frame(*engine_, headless_) : engine_->Frame();
  if (lock_) lock_->KeepHeld();  // after the frame's commit, which makes a deleted store again
  return running && stopSignal == 0;
}

int Program::Run() {
  int code = RunAsAsked();
  // Stopped by a signal: the shell's convention, after a clean close.
  return stopSignal != 0 ? 128 + stopSignal : code;
}

int Program::RunAsAsked() {
  if (!options_.show.empty()) {
    bool shown = AutoPlayer(*this).ShowScreen(options_.show);
    if (shown && !options_.screenshot.empty() && !engine_->GetRenderDevice().SaveScreenshot(options_.screenshot)) return 1;
    return shown ? 0 : 1;
  }
  if (options_.autoplay > 0) {
    // Without --seed the run still has one seed, from which every game's comes.
    uint64_t runSeed = options_.seed ? *options_.seed : Random::NewSeed();
    AutoPlayer player(*this, options_.frames, options_.player, runSeed);
    bool finished = player.Play(options_.autoplay);
    if (!options_.screenshot.empty() && !engine_->GetRenderDevice().SaveScreenshot(options_.screenshot)) return 1;
    // A frame limit that cuts the games short is what the caller asked for.
    return finished || options_.frames > 0 ? 0 : 1;
  }
  for (int frame = 1;; ++frame) {
    bool running = Step();
    if (!running || (options_.frames > 0 && frame >= options_.frames)) break;
  }
  if (!options_.screenshot.empty() && !engine_->GetRenderDevice().SaveScreenshot(options_.screenshot)) return 1;
  return engine_->ExitCode();
}

}  // namespace nf
