// The browser build's entry point, in place of app/main.cpp: the same
// program, driven by the page's animation frame instead of a loop of its own,
// with the save folder in IndexedDB (web/library_ninefold.js).
//
// Start: main() asks the page for the save folder and returns; once the
// folder is loaded (or found unusable, or held by another tab) the page calls
// nf_web_storage_ready, which builds the program and hands its frame to the
// browser. After every frame whose store transactions committed, the folder
// is copied back to IndexedDB, at most once per SYNC_INTERVAL_MS; a hidden or
// closed page copies at once. The page tells the program when it is hidden
// or shown, and when the system cancels a touch.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/autoplay.h"
#include "app/program.h"
#include "app/status_probe.h"
#include "engine/backend/sdl/sdl_platform.h"
#include "engine/log.h"
#include "engine/store.h"
#include "data/game_data_manager.h"
#include "net/http_utils.h"
#include "rules/daily_proof.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"

extern "C" {
void nf_web_storage_open(const char* dir);
void nf_web_storage_sync();
int nf_web_storage_busy();
void nf_web_page_event(const char* kind, const char* text, double ms);
void nf_web_watch_visibility();
}

namespace {

constexpr const char* ASSET_DIR = "/assets";  // where the packed assets are (cmake/web.cmake)
constexpr const char* SAVE_DIR = "/save";
// Shown by the save notice when the browser gives the page no storage.
constexpr const char* NO_STORAGE = "no browser storage";
constexpr double SYNC_INTERVAL_MS = 250;

enum StorageState { STORAGE_READY = 0, STORAGE_UNAVAILABLE = 1, STORAGE_HELD = 2 };

std::unique_ptr<nf::Program> program;
uint64_t syncedCommits = 0;
double lastSyncMs = -1e9;
bool homeReported = false;
const char* screenReported = "";  // the page's "screen" as last told
std::string status;  // the last StatusJson, kept for the page to read
nlohmann::json httpResults = nlohmann::json::array();
std::string httpResultsText;
std::string dailyOpening;

void Sync() {
  if (!program) return;
  uint64_t commits = program->GetEngine().Store().Commits();
  if (commits == syncedCommits || !program->GetEngine().Store().Persistent()) return;
  syncedCommits = commits;
  lastSyncMs = emscripten_get_now();
  nf_web_storage_sync();
}

void Stop(const std::string& text) {
  emscripten_cancel_main_loop();
  nf::Log::Error(text);
  nf_web_page_event("failed", text.c_str(), 0);
}

void Frame() {
  try {
    if (!program->Step()) {
      Sync();
      emscripten_cancel_main_loop();
      return;
    }
  } catch (const std::exception& e) {
    Sync();
    Stop(std::string("ninefold: ") + e.what());
    return;
  }
  if (emscripten_get_now() - lastSyncMs >= SYNC_INTERVAL_MS) Sync();
  bool home = nf::UIMgr::Existing() && nf::UIMgr::Instance().GetView("HomePanel");
  if (!homeReported && home) {
    homeReported = true;
    nf_web_page_event("running", "", emscripten_get_now());
  }
  // The page offers a new version on the home screen alone, never in a game.
  const char* screen = home ? "home" : "other";
  if (std::strcmp(screen, screenReported) != 0) {
    screenReported = screen;
    nf_web_page_event("screen", screen, 0);
  }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void nf_web_storage_ready(int state) {
  if (state == STORAGE_HELD) {
    nf_web_page_event("refused", "Ninefold is already open in another tab. It starts here once that tab is closed.", 0);
    return;
  }
  nf::ProgramOptions options;
  options.assets = ASSET_DIR;
  options.dataDir = SAVE_DIR;
  if (state != STORAGE_READY) options.noSaveReason = NO_STORAGE;
  try {
    program = std::make_unique<nf::Program>(options);
  } catch (const std::exception& e) {
    nf_web_page_event("failed", (std::string("ninefold: ") + e.what()).c_str(), 0);
    return;
  }
  syncedCommits = program->GetEngine().Store().Commits();
  nf_web_page_event("started", "", emscripten_get_now());
  // 0 fps: every animation frame of the page, which pauses in a hidden tab.
  emscripten_set_main_loop(Frame, 0, false);
  nf_web_watch_visibility();
}

// The page is hidden (1) or shown (0): a hidden page gets no frames, and
// the audio device holds until it is shown.
EMSCRIPTEN_KEEPALIVE void nf_web_visibility(int hidden) {
  if (program) program->GetEngine().SetHostHidden(hidden != 0);
}

// The system took the touch away (touchcancel): the held piece goes back.
EMSCRIPTEN_KEEPALIVE void nf_web_touch_cancel() { nf::SdlPlatform::PostTouchCancel(); }

// The page is being hidden or closed: save what is not saved yet.
EMSCRIPTEN_KEEPALIVE void nf_web_flush() { Sync(); }

// 1 while a committed change has not reached IndexedDB yet.
EMSCRIPTEN_KEEPALIVE int nf_web_unsaved() {
  if (!program || !program->GetEngine().Store().Persistent()) return 0;
  return program->GetEngine().Store().Commits() != syncedCommits || nf_web_storage_busy() ? 1 : 0;
}

// The game's state for the page (see StatusJson); valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* nf_web_status() {
  status = program ? nf::StatusJson(*program) : std::string("{}");
  return status.c_str();
}

// Starts HttpUtils::Get (post 0) or Post of `url` (with `body`); the
// outcome joins nf_web_http_results. The page's way, and its test's, to
// exercise the framework's HTTP requests in a browser.
EMSCRIPTEN_KEEPALIVE void nf_web_http(int post, const char* url, const char* body) {
  auto record = [](const std::optional<std::string>& err, const std::any& result) {
    nlohmann::json entry = nlohmann::json::object();
    entry["err"] = err ? nlohmann::json(*err) : nlohmann::json();
    if (const auto* text = std::any_cast<std::string>(&result)) entry["body"] = *text;
    else if (const auto* bytes = std::any_cast<std::vector<uint8_t>>(&result)) entry["bytes"] = bytes->size();
    else entry["body"] = nullptr;
    httpResults.push_back(std::move(entry));
  };
  if (post) nf::HttpUtils::Post(url, std::nullopt, std::string(body), record);
  else nf::HttpUtils::Get(url, std::nullopt, record);
}

// The outcomes of nf_web_http so far, in the order they arrived: a JSON
// array of {"err": text or null, "body": text or null}.
EMSCRIPTEN_KEEPALIVE const char* nf_web_http_results() {
  httpResultsText = httpResults.dump();
  return httpResultsText.c_str();
}

// The first `deals` deals of the daily game of `date` (YYYY-MM-DD) as
// DailyOpening writes them, one a line: the page's test compares them with
// the desktop's golden list. Empty for a bad date or before start-up.
EMSCRIPTEN_KEEPALIVE const char* nf_web_daily_opening(const char* date, int deals) {
  dailyOpening.clear();
  auto day = nf::DailyDate::Parse(date ? date : "");
  const auto& configs = nf::GameDataManager::Instance().SpecShapeConfigs;
  if (!program || !day || configs.size() < 3 || deals < 1 || deals > 100) return dailyOpening.c_str();
  const nf::ShapeCatalog catalog({configs[0].SpecShapeList(), configs[1].SpecShapeList(), configs[2].SpecShapeList()});
  for (const std::string& line : nf::DailyOpening(catalog, nf::GameDataManager::Instance(), *day, deals))
    dailyOpening += line + "\n";
  return dailyOpening.c_str();
}

// One move of the daily game in progress by a built-in player that places
// any piece anywhere it fits (a short game), through the pointer as the
// desktop's --autoplay does: 1 when it moved, 0 while a move or a flow is
// still running, 2 once the result view is open, -1 when no daily is played.
EMSCRIPTEN_KEEPALIVE int nf_web_daily_step(int seed) {
  if (!program || !nf::GameLogic::Existing() || !nf::UIMgr::Existing()) return -1;
  nf::GameLogic& rules = nf::GameLogic::Instance();
  if (nf::UIMgr::Instance().GetView("DailyResultView")) return 2;
  if (!rules.DailyMode() || !nf::UIMgr::Instance().GetView("GamePanel")) return -1;
  if (rules.MoveRunning() || rules.FlowRunning() || rules.ViewOpen()) return 0;
  nf::AutoPlayer player(*program);
  player.UseStrategy(nf::Strategy::Random, static_cast<uint64_t>(seed));
  std::optional<nf::AutoPlayer::Move> move = player.ChooseMove();
  if (!move) return 0;
  player.Perform(*move);
  program->GetEngine().OverridePointer(std::nullopt);
  return 1;
}

}  // extern "C"

int main() {
  nf_web_storage_open(SAVE_DIR);
  return 0;
}
