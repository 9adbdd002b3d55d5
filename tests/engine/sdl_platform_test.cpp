#include "engine/backend/sdl/sdl_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/backend/null/null_backend.h"
#include "engine/log.h"
#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// A hidden 64x64 SDL platform on the dummy video driver, logging quietly
// while it lives; `skip` says why there is none.
struct HiddenPlatform {
  std::unique_ptr<SdlPlatform> platform;
  std::string skip;
  explicit HiddenPlatform(const std::function<void(SdlPlatformOptions&)>& configure) {
    Log::SetQuiet(true);
    SdlPlatformOptions options;
    options.hidden = true;
    options.width = 64;
    options.height = 64;
    configure(options);
    try {
      platform = std::make_unique<SdlPlatform>(options);
    } catch (const std::exception& e) {
      skip = e.what();
    }
  }
  ~HiddenPlatform() {
    platform.reset();
    Log::SetQuiet(false);
  }
};

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A paced SDL platform keeps the frame rate by sleeping: empty frames take
// their period of wall time and almost none of the CPU's.
TEST(SdlPlatformTest, PacingSleepsOutTheFrame) {
  test::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  HiddenPlatform hidden([](SdlPlatformOptions& o) { o.pace = true; });  // pacing applies off the fixed clock
  auto& platform = hidden.platform;
  if (platform) {
    constexpr int FRAMES = 30;
    const int savedRate = Application::targetFrameRate;
    Application::targetFrameRate = 60;
    platform->Pace();  // the pacing's first period starts with the platform, not with this test
    auto wall0 = std::chrono::steady_clock::now();
    double cpu0 = ThreadCpuSeconds();
    for (int i = 0; i < FRAMES; ++i) platform->Pace();
    double cpu = ThreadCpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    Application::targetFrameRate = savedRate;
    // Paced: 30 frames at 60 Hz take at least 29 periods.
    EXPECT_GE(wall, (FRAMES - 1) / 60.0);
    // Spinning out the last millisecond or two of each frame costs about a
    // tenth of the wall time; sleeping costs the presents alone, well under 1 %.
    EXPECT_LT(cpu, 0.03 * wall) << "CPU " << cpu * 1000 << " ms over " << wall * 1000 << " ms";
  }
  if (!hidden.skip.empty()) GTEST_SKIP() << hidden.skip;
}

// A replay in a window runs on the FixedClock by the null platform's rule:
// each poll is one step, a step set before a poll is that poll's, and real
// time does not count.
TEST(SdlPlatformTest, OnTheFixedClockEachPollIsOneStepAsOnTheNullPlatform) {
  HiddenPlatform hidden([](SdlPlatformOptions& o) { o.fixedClock = true; });
  auto& platform = hidden.platform;
  if (platform) {
    NullPlatform null;
    PointerSample pointer;
    EXPECT_EQ(platform->Clock(), 0);
    for (Platform* p : {static_cast<Platform*>(platform.get()), static_cast<Platform*>(&null)}) {
      p->PollEvents(pointer);
      p->Pace();  // no pacing on the fixed clock: returns at once
      EXPECT_TRUE(p->SetStep(0.25));
      p->PollEvents(pointer);
      EXPECT_TRUE(p->SetStep(0));
      p->PollEvents(pointer);
    }
    EXPECT_DOUBLE_EQ(platform->Clock(), FixedClock::DEFAULT_STEP + 0.25);
    EXPECT_EQ(platform->Clock(), null.Clock());
  }
  if (!hidden.skip.empty()) GTEST_SKIP() << hidden.skip;
}

}  // namespace
}  // namespace nf
