/*
 * Turns the command line into a ProgramOptions, and holds the help and version texts. ParseOptions
 * walks the words once from left to right, storing each option as it is accepted and stopping at
 * the first bad one with a message in `error`. Checks that involve two options wait until the walk
 * is over, so the order of the options does not matter to them. Numeric options with a minimum of
 * 1 leave 0 to mean "not given", which those last checks rely on. A repeated option is normally
 * overwritten by its last use, but --verbose and --quiet may not be mixed.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <cstring>
#include <string_view>

#include "rules/daily.h"

namespace nf {
namespace {

// Accepts the text only when the number fills it completely. from_chars skips no blanks and takes
// no plus sign, and it fails on empty text and on values too large for T. `out` can change even
// when the result is false: "12x" stores 12 and then fails because `end` stops at the x. Callers
// must therefore go by the result.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Sets the message and returns Error in one step, so a caller can write it as a single return.
ParseOutcome TakesNoValue(std::string_view option, std::string& error) {
  error = std::string(option) + " takes no value";
  return ParseOutcome::Error;
}

bool EndsWithPng(std::string_view name) {
  // ".png" alone has four characters and is refused; "a.png" has five and passes. The check also
  // keeps the substr below from starting before the text.
  if (name.size() < 5) return false;  // a name before the extension
  std::string_view ext = name.substr(name.size() - 4);
  // Upper case passes too, as in "shot.PNG". The casts are needed because tolower is undefined for
  // a negative char, which a byte of a non-ASCII name can be.
  return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'p' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 'n' && std::tolower(static_cast<unsigned char>(ext[3])) == 'g';
}

// Built from the same SHOW_SCREENS that --show is checked against, so the error message cannot
// name a different set of screens than the parser accepts.
std::string ShowScreenList() {
  std::string list;
  for (std::string_view name : SHOW_SCREENS) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

}  // namespace

std::string UsageText() {
  // Plain text to be written as it stands: the "95%" in it would be misread if the string were
  // used as a printf format. The defaults and the screen names are typed by hand here, so a change
  // to the 1000 games of --balance, to the size limits or to SHOW_SCREENS has to be repeated in
  // this text.
  return "Usage: ninefold [OPTION]...\n"
         "Ninefold, a 9x9 block puzzle: drag the dealt pieces onto the board; full rows,\n"
         "columns and 3x3 boxes clear and score.\n"
         "\n"
         "Options (a value may also follow an equals sign: --name=value):\n"
         "  --headless         no window and no sound device (default: a window with sound)\n"
         "  --frames N         quit after N frames (default: run until the window closes)\n"
         "  --screenshot FILE  save the last frame as PNG, drawn offscreen with --headless\n"
         "                     (default: none)\n"
         "  --window WxH       window size in pixels (default: the largest 720x1280 shape\n"
         "                     that fits the screen; 720x1280 with --headless)\n"
         "  --data-dir DIR     folder of the save store; a missing one is created, parents\n"
         "                     too (default: $XDG_DATA_HOME/ninefold or\n"
         "                     ~/.local/share/ninefold)\n"
         "  --assets DIR       folder of the game's assets (default: assets next to the\n"
         "                     binary, else ../share/ninefold from the binary's folder)\n"
         "  --seed N           seed the shared random source for a reproducible game\n"
         "                     (default: a fresh seed each run)\n"
         "  --autoplay N       a built-in player plays N games and prints one line per game\n"
         "                     on stdout (default: 0, you play)\n"
         "  --player NAME      the built-in player's strategy for --autoplay and --balance:\n"
         "                     builtin (clears first, then snug fits) or random (any fit)\n"
         "                     (default: builtin)\n"
         "  --show SCREEN      open a screen through the real widgets, for screenshots: home,\n"
         "                     game, settings, homesettings, gameover, banner, clear, drag,\n"
         "                     keys (a piece held by the keys), focus (the focus ring),\n"
         "                     daily, dailyresult, stats\n"
         "                     (default: none)\n"
         "  --date DAY         the day of the daily game, YYYY-MM-DD (default: today, UTC)\n"
         "  --verify-daily FILE\n"
         "                     replay a shared daily game on its day's deals, print the\n"
         "                     score it reaches or why it is not a valid game, and exit\n"
         "  --export-daily DAY FILE\n"
         "                     write the day's best finished daily game from the save store\n"
         "                     to FILE, for --verify-daily, and exit\n"
         "  --record-input FILE\n"
         "                     write each frame's pointer, screen size and time step to\n"
         "                     FILE, one JSON line per frame (default: none)\n"
         "  --replay-input FILE\n"
         "                     play a recorded FILE back frame for frame on a fixed clock,\n"
         "                     then quit; not with --autoplay or --show (default: none)\n"
         "  --balance [N]      play N games (default: 1000) with the built-in player on the\n"
         "                     game's rules without a scene, in parallel, and print a\n"
         "                     summary; opens no window and no save store. Game K is seeded\n"
         "                     as --autoplay seeds its game K (--seed, default: 1)\n"
         "  --tables DIR       with --balance: a folder holding BaseShapeConfig.txt,\n"
         "                     NormalShapeConfig.txt and HardShapeConfig.txt (default: the\n"
         "                     asset folder's Excels)\n"
         "  --baseline [DIR]   with --balance: play the same games on the tables in DIR too\n"
         "                     (default DIR: the shipped tables) and report each change\n"
         "                     with a 95% interval (default: no comparison)\n"
         "  --baseline-seed N  with --baseline: the baseline's games come from seed N\n"
         "                     (default: the run's seed)\n"
         "  --report DIR       with --balance: write games.csv, shapes.csv and index.html\n"
         "                     with plots into DIR (needs python3-matplotlib) (default: none)\n"
         "  --jobs N           with --balance: threads (default: one per usable core)\n"
         "  --debug-overlay    show the debug log overlay: a log window, its buttons and\n"
         "                     the frame rate (default: off)\n"
         "  --verbose          every log line on the terminal (default: warnings and errors)\n"
         "  --quiet            no log lines on the terminal (default: warnings and errors)\n"
         "  -V, --version      print the version and exit\n"
         "  -h, --help         print this text and exit\n"
         "\n"
         "Keys:\n"
         "  F11, Alt+Enter     full screen on or off\n"
         "  Ctrl+Q             quit (the game is saved, as on closing the window)\n"
         "  Esc                on the game screen: open the pause dialog (with a piece\n"
         "                     held: put it back); on a dialog: close it; nothing on the\n"
         "                     home screen, the game-over dialog and the best-score banner\n"
         "  1, 2, 3            pick up the first, second or third piece\n"
         "  arrows             move the held piece over the board (with Shift: only where\n"
         "                     it fits); elsewhere, move the focus ring between buttons\n"
         "  Tab, Shift+Tab     move the focus ring to the next or previous button\n"
         "  Enter, Space       drop the held piece; elsewhere, press the focused button\n"
         "  A game controller plays the same way: d-pad or left stick to move, A to drop\n"
         "  or press, B as Esc, the shoulders to pick the next or previous piece, Start\n"
         "  for the pause dialog.\n"
         "\n"
         "Files:\n"
         "  Every log line goes to $XDG_STATE_HOME/ninefold/ninefold.log (default:\n"
         "  ~/.local/state/ninefold/ninefold.log), kept to 4 MiB with three older files\n"
         "  ninefold.1.log to ninefold.3.log. The save store is ninefold.sqlite in the\n"
         "  data folder.\n"
         "\n"
         "Exit status:\n"
         "  0        the run ended as asked (the window closed, Ctrl+Q, --frames ran out,\n"
         "           the games were played)\n"
         "  1        the game failed: no asset folder, no display, unreadable game data,\n"
         "           a data folder that is not a folder, an input record that cannot be\n"
         "           written, a screenshot that could not be saved, or a built-in player\n"
         "           that got stuck; also: another ninefold is already running on the\n"
         "           same data folder\n"
         "  2        a wrong command line\n"
         "  128 + N  stopped by signal N (SIGINT, SIGTERM, SIGHUP) after the current\n"
         "           frame, the store closed cleanly\n";
}

// The pieces are joined by the compiler, so NINEFOLD_VERSION must be defined as a quoted string
// literal.
std::string VersionText() { return "ninefold " NINEFOLD_VERSION "\n"; }

// Returns Run only when every word was understood and the combination is allowed. On Error, `out`
// may be partly filled, since options before the bad one are already stored, so the caller must
// look at the outcome before using it. `error` is set on each path that returns Error.
ParseOutcome ParseOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error) {
  // Tells a terminal level chosen on this command line from the one `out` started with; without it
  // the first --verbose or --quiet could clash with the default.
  bool terminalSet = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // "--name=value" is "--name value"; a value given so must be taken.
    std::optional<std::string_view> inlineValue;
    // Splits at the first equals sign only, so "--data-dir=a=b" gives the value "a=b". Words
    // without two leading dashes stay whole, which makes "-h=x" an unknown option.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      // Taken before `arg` is cut down to the name, because both come from the same view.
      // "--tables=" yields an empty value, not a missing one, so options that need text test for
      // empty themselves.
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // Fetches the value of the current option: the inline one first, else the next word, moving
    // `i` past it so the loop does not read it as an option. The next word is taken whatever it
    // looks like, even with leading dashes.
    auto value = [&](std::string_view& v) {
      if (inlineValue) {
        v = *inlineValue;
        // Marks the inline value as used. The check at the end of the loop body reports one that
        // is still there, and a second call for the same option moves on to the next word.
        inlineValue.reset();
        return true;
      }
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    // A value that may be left out: given inline, or a next word that is not an option.
    auto optionalValue = [&](std::string_view& v) {
      // False here means only that no value was given; `error` is not set and `i` does not move,
      // so the caller keeps its default.
      if (inlineValue) return value(v);
      // Only two leading dashes mark an option here. In "--balance --seed 7" the count stays at
      // its default, while in "--balance -5" the -5 is read as the count and refused.
      if (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0) return value(v);
      return false;
    };
    std::string_view v;
    // Help and version end the parse at once: words after them are not looked at, but a mistake
    // before them is still reported first.
    if (arg == "--help" || arg == "-h") return inlineValue ? TakesNoValue(arg, error) : ParseOutcome::Help;
    if (arg == "--version" || arg == "-V") return inlineValue ? TakesNoValue(arg, error) : ParseOutcome::Version;
    if (arg == "--headless") {
      out.headless = true;
    } else if (arg == "--debug-overlay") {
      out.debugOverlay = true;
    } else if (arg == "--frames") {
      if (!value(v)) return ParseOutcome::Error;
      // Zero is refused because 0 frames stands for no limit given in the checks after the loop.
      if (!ParseNumber(v, out.frames) || out.frames < 1) {
        error = "--frames needs a positive number, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
    } else if (arg == "--screenshot") {
      if (!value(v)) return ParseOutcome::Error;
      if (!EndsWithPng(v)) {
        error = v.empty() ? "--screenshot needs a file name"
                          : "--screenshot writes PNG: the file name must end in .png, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.screenshot = v;
    } else if (arg == "--window") {
      if (!value(v)) return ParseOutcome::Error;
      size_t x = v.find('x');
      // For "720x1280" the x is at index 3, so the parts are "720" and "1280". "720x" leaves an
      // empty height, and "720x1280x2" leaves text behind the second number; ParseNumber refuses
      // both. The range is tested last, once both numbers have been read.
      if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), out.width) ||
          !ParseNumber(v.substr(x + 1), out.height) || out.width < 64 || out.height < 64 || out.width > 8192 ||
          out.height > 8192) {
        error = "--window needs WIDTHxHEIGHT (64 to 8192 each), not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.windowGiven = true;
    } else if (arg == "--data-dir" || arg == "--assets") {
      if (!value(v)) return ParseOutcome::Error;
      if (v.empty()) {
        error = std::string(arg) + " needs a folder";
        return ParseOutcome::Error;
      }
      (arg == "--data-dir" ? out.dataDir : out.assets) = v;
    } else if (arg == "--seed") {
      if (!value(v)) return ParseOutcome::Error;
      // Read as unsigned 64-bit, so "-1" is refused and not wrapped round to a huge seed. The
      // local variable keeps a half-read number such as the 12 of "12x" out of `out`.
      uint64_t seed;
      if (!ParseNumber(v, seed)) {
        error = "--seed needs a non-negative number, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.seed = seed;
    } else if (arg == "--autoplay") {
      if (!value(v)) return ParseOutcome::Error;
      if (!ParseNumber(v, out.autoplay) || out.autoplay < 1) {
        error = "--autoplay needs a positive number of games, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
    } else if (arg == "--player") {
      if (!value(v)) return ParseOutcome::Error;
      auto strategy = StrategyNamed(std::string(v));
      if (!strategy) {
        error = "--player needs builtin or random, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.player = *strategy;
    } else if (arg == "--balance") {
      // Set before looking for a count, so a bare --balance already has its number of games. Being
      // above 0 is also what marks the balancing run, here and in main.
      out.balance = 1000;
      // The count is optional: a next word that is not an option is it.
      if (optionalValue(v)) {
        if (!ParseNumber(v, out.balance) || out.balance < 1) {
          error = "--balance needs a positive number of games, not '" + std::string(v) + "'";
          return ParseOutcome::Error;
        }
      }
    } else if (arg == "--baseline") {
      // The folder is optional, as the count of --balance is.
      out.baseline = std::string();
      // The baseline already holds a value at this point, so the checks after the loop see that
      // the option was given even when no folder follows it.
      if (optionalValue(v)) {
        if (v.empty()) {
          error = "--baseline needs a folder";
          return ParseOutcome::Error;
        }
        out.baseline = std::string(v);
      }
    } else if (arg == "--baseline-seed") {
      if (!value(v)) return ParseOutcome::Error;
      uint64_t seed;
      if (!ParseNumber(v, seed)) {
        error = "--baseline-seed needs a non-negative number, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.baselineSeed = seed;
    } else if (arg == "--tables" || arg == "--report") {
      if (!value(v)) return ParseOutcome::Error;
      if (v.empty()) {
        error = std::string(arg) + " needs a folder";
        return ParseOutcome::Error;
      }
      (arg == "--tables" ? out.tables : out.report) = v;
    } else if (arg == "--jobs") {
      if (!value(v)) return ParseOutcome::Error;
      if (!ParseNumber(v, out.jobs) || out.jobs < 1 || out.jobs > 1024) {
        error = "--jobs needs a number of threads from 1 to 1024, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
    } else if (arg == "--date") {
      if (!value(v)) return ParseOutcome::Error;
      // Parsed only to check it; what is stored is the text itself, so whoever uses the date
      // parses it again.
      if (!DailyDate::Parse(v)) {
        error = "--date needs a day as YYYY-MM-DD (1970 or later), not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.date = v;
    } else if (arg == "--verify-daily") {
      if (!value(v)) return ParseOutcome::Error;
      if (v.empty()) {
        error = "--verify-daily needs a file name";
        return ParseOutcome::Error;
      }
      out.verifyDaily = v;
    } else if (arg == "--export-daily") {
      if (!value(v)) return ParseOutcome::Error;
      if (!DailyDate::Parse(v)) {
        error = "--export-daily needs a day as YYYY-MM-DD and a file, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.exportDaily = v;
      std::string_view file;
      // The second value of the same option. After "--export-daily=2024-05-01 game.json" the
      // inline day is used up, so this call takes "game.json" from the next word. A missing file
      // is an error, so a Run outcome with a day to export also has its file.
      if (!value(file)) return ParseOutcome::Error;
      if (file.empty()) {
        error = "--export-daily needs a file name after the day";
        return ParseOutcome::Error;
      }
      out.exportFile = file;
    } else if (arg == "--show") {
      if (!value(v)) return ParseOutcome::Error;
      // The name must match exactly, including case.
      if (std::find(std::begin(SHOW_SCREENS), std::end(SHOW_SCREENS), v) == std::end(SHOW_SCREENS)) {
        error = "--show needs one of " + ShowScreenList() + ", not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
      out.show = v;
    } else if (arg == "--verbose" || arg == "--quiet") {
      TerminalLog which = arg == "--verbose" ? TerminalLog::All : TerminalLog::None;
      // Repeating the same flag is fine; only the other one after it is refused, in either order.
      if (terminalSet && out.terminal != which) {
        error = "--verbose and --quiet exclude each other";
        return ParseOutcome::Error;
      }
      out.terminal = which;
      terminalSet = true;
    } else if (arg == "--record-input" || arg == "--replay-input") {
      if (!value(v)) return ParseOutcome::Error;
      if (v.empty()) {
        error = std::string(arg) + " needs a file name";
        return ParseOutcome::Error;
      }
      (arg == "--record-input" ? out.recordInput : out.replayInput) = v;
    } else {
      // Words that belong to no option end up here too, since there are no positional arguments.
      // For "--foo=3" the message names just "--foo", as the value was split off above.
      error = "unknown option '" + std::string(arg) + "'";
      return ParseOutcome::Error;
    }
    // An inline value nobody fetched belongs to an option without one: "--headless=1" is refused
    // here, after its flag was already set.
    if (inlineValue) return TakesNoValue(arg, error);
  }
  if (!out.replayInput.empty() && (out.autoplay > 0 || !out.show.empty())) {
    error = "--replay-input drives the pointer itself; it does not go with --autoplay or --show";
    return ParseOutcome::Error;
  }
  const bool daily = !out.verifyDaily.empty() || !out.exportDaily.empty();
  // main looks at --balance before the daily options, so without this check a command line with
  // both would run the balancing and silently drop the daily request.
  if (daily && (out.balance > 0 || out.autoplay > 0 || !out.show.empty() || !out.replayInput.empty() ||
                !out.recordInput.empty() || !out.screenshot.empty() || out.headless || out.frames > 0)) {
    error = "--verify-daily and --export-daily run without a scene; they go with --assets and --data-dir only";
    return ParseOutcome::Error;
  }
  // main would run only the verification if both were given.
  if (!out.verifyDaily.empty() && !out.exportDaily.empty()) {
    error = "--verify-daily and --export-daily exclude each other";
    return ParseOutcome::Error;
  }
  // Relies on 0 jobs and 0 games meaning "not given", which holds because both options refuse
  // values below 1.
  if (out.balance == 0 && (!out.tables.empty() || !out.report.empty() || out.jobs > 0 || out.baseline ||
                           out.baselineSeed)) {
    error = "--tables, --baseline, --baseline-seed, --report and --jobs go with --balance";
    return ParseOutcome::Error;
  }
  if (out.baselineSeed && !out.baseline) {
    error = "--baseline-seed goes with --baseline";
    return ParseOutcome::Error;
  }
  if (out.balance > 0 && (out.autoplay > 0 || !out.show.empty() || !out.replayInput.empty() ||
                          !out.recordInput.empty() || !out.screenshot.empty())) {
    error = "--balance plays without a scene; it does not go with --autoplay, --show, --screenshot or an input record";
    return ParseOutcome::Error;
  }
  return ParseOutcome::Run;
}

}  // namespace nf
