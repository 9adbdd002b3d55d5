#include "app/options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace nf {
namespace {

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::string UsageText() {
  return "usage: ninefold [options]\n"
         "  --headless          no window and no sound device\n"
         "  --frames N          quit after N frames\n"
         "  --screenshot FILE   save the last frame as PNG (headless: drawn offscreen)\n"
         "  --window WxH        window size in pixels (default 720x1280)\n"
         "  --data-dir DIR      folder of the save store (default $XDG_DATA_HOME/ninefold)\n"
         "  --seed N            seed the shared random source for a reproducible game\n"
         "  --autoplay N        a built-in player plays N games and prints their scores\n"
         "  --show SCREEN       open a screen through the real widgets, for screenshots:\n"
         "                      home, game, settings, homesettings, gameover, banner\n"
         "  --help              show this text\n";
}

ParseOutcome ParseOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") return ParseOutcome::Help;
    if (arg == "--headless") {
      out.headless = true;
    } else if (arg == "--frames") {
      if (!value(v)) return ParseOutcome::Error;
      if (!ParseNumber(v, out.frames) || out.frames < 1) {
        error = "--frames needs a positive number, not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
    } else if (arg == "--screenshot") {
      if (!value(v)) return ParseOutcome::Error;
      out.screenshot = v;
    } else if (arg == "--window") {
      if (!value(v)) return ParseOutcome::Error;
      size_t x = v.find('x');
      if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), out.width) ||
          !ParseNumber(v.substr(x + 1), out.height) || out.width < 64 || out.height < 64 || out.width > 8192 ||
          out.height > 8192) {
        error = "--window needs WIDTHxHEIGHT (64 to 8192 each), not '" + std::string(v) + "'";
        return ParseOutcome::Error;
      }
    } else if (arg == "--data-dir") {
      if (!value(v)) return ParseOutcome::Error;
      out.dataDir = v;
    } else if (arg == "--seed") {
      if (!value(v)) return ParseOutcome::Error;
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
    } else if (arg == "--show") {
      if (!value(v)) return ParseOutcome::Error;
      out.show = v;
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return ParseOutcome::Error;
    }
  }
  return ParseOutcome::Run;
}

}  // namespace nf
