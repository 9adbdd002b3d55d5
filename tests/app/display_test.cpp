/*
 * Runs the real program once per table row and checks the exit code and, where the row gives one,
 * the message on stderr. Rows differ in what the environment says about displays and in extra
 * arguments. The loop adds what the runs share: folders under one fresh folder, SDL's dummy audio
 * driver and the frame limit.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// A window run needs a display that answers; without one it would run
// unseen until killed. --frames bounds each run, so a program that still
// falls back to an invisible window ends (with 0) instead of hanging.
TEST(DisplayTest, AWindowWithoutADisplayExitsOneSayingSo) {
  fs::path dir = test::FreshFolder("nf_display");
  using Env = std::vector<std::pair<std::string, std::string>>;
  // The X display that must not answer gets a number from 200 to 249 out of the process id, where
  // a real server is unlikely: process 1234 gives 1234 % 50 = 34, so :234.
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> extra;
    int exitCode;
    std::string says;
  } cases[] = {
      {"no display named", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, 1,
       "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"a display that does not answer", {{"DISPLAY", ":" + std::to_string(200 + ::getpid() % 50)}, {"WAYLAND_DISPLAY", ""}},
       {}, 1, "does not answer"},
      {"a Wayland display that does not answer", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "nf-nowhere"}}, {}, 1,
       "no display: WAYLAND_DISPLAY=nf-nowhere does not answer"},
      {"headless", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {"--headless"}, 0, ""},
      {"a driver the user chose", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    env.emplace_back("XDG_STATE_HOME", (dir / "state").string());
    env.emplace_back("XDG_RUNTIME_DIR", (dir / "runtime").string());
    env.emplace_back("SDL_AUDIODRIVER", "dummy");
    std::vector<std::string> args{"--frames", "30", "--data-dir", (dir / "data").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto run = test::RunProgram(NINEFOLD_BINARY, args, dir, dir, env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // An empty `says` goes with a run that must succeed, whose stderr is only printed on failure.
    // A refusal must also mention --headless.
    if (!c.says.empty()) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nf
