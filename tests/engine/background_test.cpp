/*
 * Checks what the frame loop and the audio device do while the program is in the background or its
 * host is hidden. Each test sets the run-in-background switch, the platform's background state or
 * the engine's hidden state, then reads a component that counts its updates and the audio events
 * recorded so far. The switch is static and outlives the engine, so the fixture puts it back after
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

struct Ticker : Component {
  int updates = 0;
  void Update() override { ++updates; }
};

class BackgroundTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saved = Application::runInBackground;
    ticker = engine->Root().CreateChild("ticker")->AddComponent<Ticker>();
    Frames(2);
  }
  void TearDown() override {
    Application::runInBackground = saved;
    EngineTest::TearDown();
  }
  // Other audio events are left out, so the tests can compare the exact order of pauses and
  // resumes.
  std::vector<std::string> AudioPauses() {
    std::vector<std::string> out;
    for (const auto& e : (*audio).events)
      if (e.what == "pause" || e.what == "resume") out.push_back(e.what);
    return out;
  }
  bool saved = false;
  Ticker* ticker = nullptr;
};

TEST_F(BackgroundTest, WithoutRunInBackgroundTheLoopPausesAndAudioStopsWhileInTheBackground) {
  Application::runInBackground = false;
  int updates = ticker->updates;
  uint64_t frames = Time::frameCount();
  double time = Time::time();
  platform->SetInBackground(true);
  Frames(30);
  EXPECT_EQ(ticker->updates, updates);
  EXPECT_EQ(Time::frameCount(), frames);
  EXPECT_EQ(AudioPauses(), std::vector<std::string>{"pause"});
  platform->SetInBackground(false);
  Frames(1);
  EXPECT_EQ(ticker->updates, updates + 1);
  // Just the one frame after the return may add time; had the 30 background frames counted, the
  // difference would be 31/60.
  EXPECT_NEAR(Time::time() - time, 1.0 / 60, 1e-6) << "the pause counted as game time";
  EXPECT_EQ(AudioPauses(), (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(BackgroundTest, WithRunInBackgroundTheLoopGoesOn) {
  Application::runInBackground = true;
  int updates = ticker->updates;
  platform->SetInBackground(true);
  Frames(30);
  EXPECT_EQ(ticker->updates, updates + 30);
  EXPECT_TRUE(AudioPauses().empty());
}

// A browser page runs no frames while hidden; the host says so and the
// audio device holds, whatever the background setting, and goes on when
// shown. Neither the sound settings nor the store are written.
TEST_F(BackgroundTest, AHiddenHostHoldsTheAudioDeviceUntilShownAndWritesNothing) {
  Application::runInBackground = true;
  uint64_t commits = engine->Store().Commits();
  size_t events = (*audio).events.size();
  engine->SetHostHidden(true);
  // The repeated call must not pause the device a second time.
  engine->SetHostHidden(true);
  EXPECT_EQ(AudioPauses(), std::vector<std::string>{"pause"});
  engine->SetHostHidden(false);
  // No frame has run since the host was hidden, so the pause and the resume come from the calls
  // themselves.
  EXPECT_EQ(AudioPauses(), (std::vector<std::string>{"pause", "resume"}));
  EXPECT_EQ((*audio).events.size(), events + 2) << "only the pause and the resume reached the device";
  Frames(2);
  EXPECT_EQ(engine->Store().Commits(), commits);
}

// The two reasons to hold the audio overlap: it resumes only once neither holds.
TEST_F(BackgroundTest, AudioResumesOnlyWhenNeitherTheBackgroundNorTheHostHoldsIt) {
  Application::runInBackground = false;
  platform->SetInBackground(true);
  Frames(2);
  engine->SetHostHidden(true);
  // The background reason ends first while the host's remains, so these frames must bring no
  // resume.
  platform->SetInBackground(false);
  Frames(2);
  EXPECT_EQ(AudioPauses(), std::vector<std::string>{"pause"}) << "still hidden by the host";
  engine->SetHostHidden(false);
  EXPECT_EQ(AudioPauses(), (std::vector<std::string>{"pause", "resume"}));
}

}  // namespace
}  // namespace nf
