#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "tests/game_support.h"

namespace nf {
namespace {

using FitCameraTest = test::GameTest;

// The camera is fitted when the scene loads, from the real screen size.
TEST_F(FitCameraTest, TallScreensWidenTheViewOthersKeepTheScenes) {
  struct Case {
    int w, h;
    float size;
  } cases[] = {{720, 1440, 5 + (2.0f - 1.78f) / 0.3f}, {720, 1280, 5}, {1280, 720, 5}, {1000, 1780, 5}};
  for (const Case& c : cases) {
    ProgramOptions o = Options();
    o.width = c.w;
    o.height = c.h;
    Launch(o);
    EXPECT_NEAR(Camera::Main()->orthographicSize, c.size, 1e-4) << c.w << "x" << c.h;
    program.reset();
  }
}

}  // namespace
}  // namespace nf
