/*
 * Checks coroutine tasks driven by engine frames: when they resume, how they chain, and that a
 * cancelled or orphaned one leaves no frame behind. The coroutines report through raw pointers to
 * a counter of live bodies and a list of resume times, so both must outlive the task. The tests
 * step the engine by hand and read them between frames.
 */
#include "engine/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using test::EngineTest;

// Counts live frames through a guard object living in the coroutine frame.
struct FrameGuard {
  int* live;
  explicit FrameGuard(int* l) : live(l) { ++*live; }
  ~FrameGuard() { --*live; }
};

Task WaitThenMark(double ms, std::vector<double>* resumedAt, int* live) {
  FrameGuard guard(live);
  co_await Wait(ms);
  resumedAt->push_back(Time::time());
}

Task Outer(std::vector<double>* resumedAt, int* live, bool* finished) {
  FrameGuard guard(live);
  co_await WaitThenMark(100, resumedAt, live);
  co_await WaitThenMark(50, resumedAt, live);
  *finished = true;
}

class TaskTest : public EngineTest {
 protected:
  std::vector<double> resumedAt;
  int live = 0;
};

TEST_F(TaskTest, RunsEagerlyToItsFirstWaitAndResumesOnTheFirstFrameAtOrAfterTheDueTime) {
  Task t = WaitThenMark(200, &resumedAt, &live);
  EXPECT_FALSE(t.Done());
  EXPECT_EQ(live, 1);
  // Frames of 1/60 s: 200 ms is reached during frame 12 (12/60 = 0.2 s).
  for (int i = 0; i < 11; ++i) engine->Frame();
  EXPECT_TRUE(resumedAt.empty());
  engine->Frame();
  ASSERT_EQ(resumedAt.size(), 1u);
  EXPECT_GE(resumedAt[0] + 1e-9, 0.2);
  EXPECT_TRUE(t.Done());
}

TEST_F(TaskTest, AwaitedTasksChainAndFinish) {
  bool finished = false;
  Task t = Outer(&resumedAt, &live, &finished);
  // 30 frames are 0.5 s, well past the 100 + 50 ms of waits.
  Frames(30);
  EXPECT_TRUE(finished);
  ASSERT_EQ(resumedAt.size(), 2u);
  // Resumes fall on frames, so the 50 ms gap may be off by up to one frame of 1/60 s.
  EXPECT_NEAR(resumedAt[1] - resumedAt[0], 0.05, 1.0 / 60 + 1e-9);
  t.Reset();
  EXPECT_EQ(live, 0);
}

TEST_F(TaskTest, DestroyingAParkedTaskCancelsItAndLeaksNothing) {
  bool finished = false;
  {
    Task t = Outer(&resumedAt, &live, &finished);
    // Outer and the WaitThenMark it awaits are both live, yet only the inner one is parked on a
    // timer. Destroying t frees both, as the inner task is a temporary in Outer's frame.
    EXPECT_EQ(live, 2);
    EXPECT_EQ(engine->Tasks().ParkedCount(), 1u);
  }
  EXPECT_EQ(live, 0);
  EXPECT_EQ(engine->Tasks().ParkedCount(), 0u);
  Frames(30);
  EXPECT_FALSE(finished);
  EXPECT_TRUE(resumedAt.empty());
}

TEST_F(TaskTest, SpawnedTasksRunToTheEndOrDieWithTheirOwner) {
  bool finished = false;
  engine->Tasks().Spawn(Outer(&resumedAt, &live, &finished));
  SceneNode* owner = engine->Root().CreateChild("owner");
  bool orphanFinished = false;
  engine->Tasks().Spawn(Outer(&resumedAt, &live, &orphanFinished), owner);
  EXPECT_EQ(engine->Tasks().SpawnedCount(), 2u);
  engine->Destroy(owner);
  Frames(30);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(orphanFinished);
  EXPECT_EQ(engine->Tasks().SpawnedCount(), 0u);
  EXPECT_EQ(live, 0);
}

TEST(TaskShutdownTest, AnEngineTornDownWithParkedTasksFreesThem) {
  Log::SetQuiet(true);
  // Declared outside the engine's scope because the guards lower this count while the engine is
  // torn down.
  int live = 0;
  std::vector<double> resumedAt;
  bool finished = false;
  {
    Engine engine(MakeNullBackend());
    engine.Tasks().Spawn(Outer(&resumedAt, &live, &finished));
    engine.Frame();
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 0);
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
