/*
 * Once a frame the scheduler goes through its timers and calls those that are due. The tests set
 * the frame length and run whole frames, so firings are compared by frame number and not by clock
 * time. Schedule takes a handler, a repeat count, an interval and a delay, while ScheduleOnce
 * needs a handler and a delay; both return an identifier, or 0 when they refuse. The later tests
 * have callbacks cancel, add, throw, call Init or destroy the scheduler while a pass is running.
 */
#include "services/timer_mgr.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

class TimerMgrTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    timers = engine->Root().CreateChild("timers")->AddComponent<TimerMgr>();
    timers->Init();
    engine->Frame();  // Start runs; every later frame is one pass
  }
  // Runs `n` passes of `seconds` each.
  void Passes(int n, double seconds = 1.0 / 60) {
    platform->SetStep(seconds);
    // Sets the limit on a frame's time to 1 s, so that steps as long as 0.4 s count in full.
    Time::SetMaximumDeltaTime(1);
    Frames(n);
  }
  // The handler keeps a bare pointer, so the vector has to live at least as long as the timer.
  TimerHandler Counter(std::vector<uint64_t>* firedAt) {
    return [firedAt](const std::any&) { firedAt->push_back(Time::frameCount()); };
  }
  TimerMgr* timers = nullptr;
};

TEST_F(TimerMgrTest, RefusalsReturnZeroAndUseNoIdentifier) {
  auto handler = [](const std::any&) {};
  EXPECT_EQ(timers->Schedule(nullptr, 1, 0, 0), 0);
  EXPECT_EQ(timers->Schedule(handler, 1, -0.5f, 0), 0);
  EXPECT_EQ(timers->Schedule(handler, 1, 0, -1), 0);
  EXPECT_EQ(timers->ScheduleOnce(handler, -1), 0);
  // Not a number is no more a time than a negative one: accepted, it fired
  // in every frame.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(timers->Schedule(handler, 1, nan, 0), 0);
  EXPECT_EQ(timers->Schedule(handler, 1, 0, nan), 0);
  EXPECT_EQ(timers->ScheduleOnce(handler, nan), 0);
  EXPECT_EQ(timers->Count(), 0u);
  // The first accepted timer gets 1, so the refusals above used up no number.
  EXPECT_EQ(timers->Schedule(handler, 1, 0, 0), 1);
  EXPECT_EQ(timers->Schedule(handler, 1, 0, 0), 2);
  EXPECT_EQ(timers->ScheduleOnce(handler, 1), 3);
}

TEST_F(TimerMgrTest, RepeatCounts) {
  // Repeat 3 over 5 passes fires 3 times and the timer is gone, while 0 and negative counts fire
  // in every pass and stay scheduled.
  struct Case {
    int repeat;
    int passes;
    size_t expectedFirings;
    bool stillScheduled;
  } cases[] = {{3, 5, 3, false}, {1, 3, 1, false}, {0, 6, 6, true}, {-1, 6, 6, true}, {-100, 6, 6, true}};
  for (const Case& c : cases) {
    std::vector<uint64_t> fired;
    int32_t id = timers->Schedule(Counter(&fired), c.repeat, 0, 0);
    // Schedule itself calls nothing, so the next frame is the earliest possible firing.
    uint64_t first = Time::frameCount() + 1;
    Passes(c.passes);
    EXPECT_EQ(fired.size(), c.expectedFirings) << "repeat " << c.repeat;
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.front(), first) << "delay 0 fires in the first pass";
    for (size_t i = 1; i < fired.size(); ++i) EXPECT_EQ(fired[i], fired[i - 1] + 1) << "interval 0: every frame";
    EXPECT_EQ(timers->Has(id), c.stillScheduled) << "repeat " << c.repeat;
    timers->UnShedule(id);
    Passes(1);
  }
}

TEST_F(TimerMgrTest, LongFramesDropTheOvershoot) {
  // Interval 1.0 with 0.4 s frames: 1.2 s accumulate per firing, 0.2 dropped.
  std::vector<uint64_t> fired;
  timers->Schedule(Counter(&fired), -1, 1.0f, 0);
  uint64_t start = Time::frameCount();
  // Delay 0 fires in frame 1. Then 0.4, 0.8 and 1.2 reach the interval in frame 4, and counting
  // starts again from 0, which gives 7 and 10. Carrying over the 0.2 would bring the next firing
  // forward to about frame 6.
  Passes(10, 0.4);
  std::vector<uint64_t> offsets;
  for (uint64_t f : fired) offsets.push_back(f - start);
  EXPECT_EQ(offsets, (std::vector<uint64_t>{1, 4, 7, 10}));
}

TEST_F(TimerMgrTest, CancellingInsideAPass) {
  std::vector<int> order;
  // The callback holds both identifiers by reference, because they are assigned only after the
  // timers are created; by the first pass they have their values.
  int32_t second = 0;
  int32_t self = 0;
  // The first timer cancels the second before its turn, and itself.
  self = timers->Schedule(
      [&](const std::any&) {
        order.push_back(1);
        // The second timer is due in this same pass and must still be skipped.
        timers->UnShedule(second);
        timers->UnShedule(self);
        timers->UnShedule(self);
      },
      -1, 0, 0);
  second = timers->Schedule([&](const std::any&) { order.push_back(2); }, -1, 0, 0);
  Passes(3);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(timers->Count(), 0u);
}

TEST_F(TimerMgrTest, ATimerScheduledFromACallbackJoinsTheNextPass) {
  std::vector<uint64_t> inner;
  timers->ScheduleOnce(
      [&](const std::any&) {
        uint64_t scheduledIn = Time::frameCount();
        // The inner delay is 0, yet it fires one frame later. If new timers joined the running
        // pass, a callback that keeps scheduling could hold it in one frame without end.
        timers->ScheduleOnce([&, scheduledIn](const std::any&) { inner.push_back(Time::frameCount() - scheduledIn); }, 0);
      },
      0);
  Passes(3);
  EXPECT_EQ(inner, (std::vector<uint64_t>{1}));
}

TEST_F(TimerMgrTest, ParametersReachTheHandler) {
  int seen = 0;
  // Here 42 is the parameter handed to the handler and 0 is the delay.
  timers->ScheduleOnce([&](const std::any& p) { seen = std::any_cast<int>(p); }, 42, 0);
  Passes(1);
  EXPECT_EQ(seen, 42);
}

TEST_F(TimerMgrTest, IdentifiersWrapAroundAndSkipZero) {
  auto handler = [](const std::any&) {};
  // Moves the sequence to its edge without scheduling billions of timers. The largest value is
  // followed by the smallest, and -1 by 1, because 0 is the sign of a refusal.
  timers->SetNextIdForTesting(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(timers->Schedule(handler, 1, 0, 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(timers->Schedule(handler, 1, 0, 0), std::numeric_limits<int32_t>::min());
  timers->SetNextIdForTesting(-1);
  EXPECT_EQ(timers->Schedule(handler, 1, 0, 0), -1);
  EXPECT_EQ(timers->Schedule(handler, 1, 0, 0), 1);
}

TEST_F(TimerMgrTest, AWrappedIdentifierSkipsLiveTimers) {
  // After 2^32 schedules the sequence comes round to timers that still
  // wait; handing their identifiers out again replaced them silently.
  std::vector<uint64_t> oldFired, newFired;
  timers->SetNextIdForTesting(1);
  // The delay of 5 s keeps both timers waiting while the sequence comes round to them.
  int32_t one = timers->Schedule(Counter(&oldFired), 1, 0, 5);
  int32_t two = timers->Schedule(Counter(&oldFired), 1, 0, 5);
  ASSERT_EQ(one, 1);
  ASSERT_EQ(two, 2);
  timers->SetNextIdForTesting(-1);
  EXPECT_EQ(timers->Schedule(Counter(&newFired), 1, 0, 0), -1);
  EXPECT_EQ(timers->Schedule(Counter(&newFired), 1, 0, 0), 3) << "1 and 2 are still in use";
  EXPECT_EQ(timers->Schedule(Counter(&newFired), 1, 0, 0), 4);
  EXPECT_EQ(timers->Count(), 5u);
  // One pass lasts 1/60 s: enough for the three timers without delay, far too short for the two
  // that wait 5 s.
  Passes(1);
  EXPECT_EQ(newFired.size(), 3u);
  EXPECT_TRUE(oldFired.empty());
  EXPECT_TRUE(timers->Has(1) && timers->Has(2));
}

TEST_F(TimerMgrTest, ACallbackMayDestroyTheSchedulersNode) {
  // The engine lets a callback destroy any node at once, the one holding
  // the scheduler included; the pass must not touch it afterwards.
  struct Case {
    const char* name;
    bool cancelFirst;  // leaves work for the end of the pass
    int repeat;
  };
  DestroyImmediate(timers->Owner());  // one scheduler at a time: each case makes its own
  timers = nullptr;
  for (const Case& c : {Case{"once", false, 1}, Case{"repeating", false, 0}, Case{"with a cancel queued", true, 1}}) {
    SceneNode* node = engine->Root().CreateChild("doomed");
    TimerMgr* doomed = node->AddComponent<TimerMgr>();
    doomed->Init();
    engine->Frame();
    int later = 0, fired = 0;
    int32_t other = doomed->Schedule([&](const std::any&) { ++later; }, 1, 0, 5);
    auto big = std::make_shared<std::vector<int>>(1000, 7);  // held by the callback
    doomed->Schedule(
        [&, node, big, doomed, other](const std::any&) {
          if (c.cancelFirst) doomed->UnShedule(other);
          // Adds the last element, 7, so one firing gives 7 and a second would give 14.
          fired += (*big)[999];
          DestroyImmediate(node);
        },
        c.repeat, 0, 0);
    Passes(2);
    // Two passes ran, yet even the repeating timer fired once, since its scheduler went with the
    // node.
    EXPECT_EQ(fired, 7) << c.name;
    EXPECT_EQ(later, 0) << c.name;
    EXPECT_EQ(TimerMgr::Existing(), nullptr) << c.name;
  }
}

TEST_F(TimerMgrTest, AFailingCallbackFiresAgainNextFrame) {
  int calls = 0;
  timers->ScheduleOnce(
      [&](const std::any&) {
        if (++calls == 1) throw std::runtime_error("boom");
      },
      0);
  Passes(1);
  EXPECT_EQ(calls, 1);
  // The callback threw, so the one-shot timer does not count as done and stays scheduled.
  EXPECT_TRUE(timers->Count() == 1u);
  // The first of these passes calls it again, this time without a throw, and the timer is removed;
  // the second pass finds nothing to fire.
  Passes(2);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(timers->Count(), 0u);
}

TEST_F(TimerMgrTest, InitFromACallbackEndsThePassSafely) {
  std::vector<uint64_t> later;
  int fired = 0;
  timers->ScheduleOnce(
      [&](const std::any&) {
        ++fired;
        timers->Init();  // frees the timer whose callback this is
        // Scheduled after the Init, so it survives, but it waits for the next pass like other
        // timers made in a callback.
        timers->ScheduleOnce(Counter(&later), 0);
      },
      0);
  timers->Schedule(Counter(&later), 0, 0, 0);  // forgotten by the Init before it fires
  // Both timers were due in this pass. The first one's Init drops the second before its turn, so
  // later is still empty.
  Passes(1);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(timers->Count(), 1u);
  EXPECT_TRUE(timers->Has(1));  // numbering started again
  Passes(1);
  EXPECT_EQ(later.size(), 1u);
  EXPECT_EQ(timers->Count(), 0u);
}

}  // namespace
}  // namespace nf
