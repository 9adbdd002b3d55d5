#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/picture.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;
using test::Picture;
using test::Rgb;

// What the overlay draws and the home screen never does there: its white
// labels ("ShowError", "Clear", "FPS:...") and the blue fill of its buttons.
// The home screen's own pixels in those corners are its dark background and
// the drifting particles, which are drawn at most half opaque in colours
// that are neither white nor that blue.
bool OverlayPixel(Rgb c) {
  bool white = c.r > 160 && c.g > 160 && c.b > 160;
  bool buttonBlue = c.b - c.g > 30 && c.g - c.r > 20;
  return white || buttonBlue;
}

TEST(DebugOverlayTest, TheShippedSceneHasNoOverlayAndTheOptionBringsIt) {
  fs::path dir = test::FreshFolder("nf_overlay");
  struct Case {
    std::vector<std::string> extra;
    bool overlay;
  } cases[] = {{{}, false}, {{"--debug-overlay"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overlay ? "--debug-overlay" : "no option");
    fs::path shot = dir / (c.overlay ? "with.png" : "without.png");
    std::vector<std::string> args{"--headless", "--show",     "home", "--seed", "5", "--data-dir",
                                  (dir / "data").string(), "--screenshot", shot.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto run = test::RunProgram(NINEFOLD_BINARY, args, dir, dir, {{"XDG_STATE_HOME", (dir / "state").string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture picture(shot);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture.Width(), 720);
    ASSERT_EQ(picture.Height(), 1280);
    int topLeft = picture.Count(0, 0, 100, 150, OverlayPixel);
    int bottomLeft = picture.Count(0, picture.Height() - 20, 200, 20, OverlayPixel);
    if (c.overlay) {
      EXPECT_GT(topLeft, 0);
      EXPECT_GT(bottomLeft, 0);
    } else {
      EXPECT_EQ(topLeft, 0);
      EXPECT_EQ(bottomLeft, 0);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nf
