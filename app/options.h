#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/strategy.h"
#include "engine/log.h"

namespace nf {

struct ProgramOptions {
  bool headless = false;
  int frames = -1;  // quit after this many frames; -1: run until closed
  std::string screenshot;
  int width = 720;
  int height = 1280;
  bool windowGiven = false;  // --window: that size, else a window fits the display
  std::string dataDir;
  // When set, nothing is saved and no data folder is used: the store lives in
  // memory and the save notice gives this reason (a browser without storage).
  std::string noSaveReason;
  std::optional<uint64_t> seed;
  int autoplay = 0;  // games the built-in player plays; 0: none
  std::string show;  // a screen the built-in player opens for a picture
  std::string assets;  // the asset folder; empty: found next to the binary
  TerminalLog terminal = TerminalLog::Problems;
  bool debugOverlay = false;  // the debug log overlay on, whatever the scene says
  // Headless: the system's wish for reduced motion as the null platform
  // reports it (tests); nothing: it reports none, as SDL on the desktop.
  std::optional<bool> systemReducedMotion;
  Strategy player = Strategy::BuiltIn;  // the built-in player's strategy (--autoplay, --balance)

  // The balancing run: games on the board model, no window and no store.
  int balance = 0;      // games; 0: no balancing run
  std::string tables;   // folder of the three shape tables; empty: the asset folder's Excels
  std::string report;   // folder for the report; empty: the summary only
  int jobs = 0;         // threads; 0: one per usable core
  // --baseline [DIR]: compare with these tables (empty: the shipped ones).
  std::optional<std::string> baseline;
  std::optional<uint64_t> baselineSeed;  // --baseline-seed: the baseline's games (default: --seed)

  // The daily game.
  std::string date;         // the day of the daily game (YYYY-MM-DD); empty: today, UTC
  std::string verifyDaily;  // a shared daily game to check; no window, no store
  std::string exportDaily;  // the day whose best finished daily game is written to exportFile
  std::string exportFile;

  // Input record and replay (JSON lines, one per frame; see README).
  std::string recordInput;  // write every frame's input here
  std::string replayInput;  // feed this record back instead of the pointer
};

// The screens --show opens (AutoPlayer::ShowScreen knows each).
inline constexpr std::string_view SHOW_SCREENS[] = {"home",   "game",  "settings", "homesettings", "gameover",
                                                    "banner", "clear", "drag",     "keys",         "focus",
                                                    "daily",  "dailyresult", "stats"};

enum class ParseOutcome { Run, Help, Version, Error };

// Reads the command line. On Error, `error` says what was wrong.
ParseOutcome ParseOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error);
std::string UsageText();
// "ninefold" and the version, one line.
std::string VersionText();

}  // namespace nf
