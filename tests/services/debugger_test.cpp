/*
 * Runs the debug overlay in an engine with a scripted pointer and checks the way of a message: Log
 * puts it at the end of the overlay's lines, the window shows them newest first, and two buttons
 * toggle the window and empty the list. Lines logged on another thread are looked for only after a
 * frame has run, and without an overlay a message still reaches the platform log.
 */
#include "services/debugger.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/test_support.h"

namespace nf {
namespace {

class DebuggerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    // The base must come first, since it provides the engine whose root the overlay is attached
    // to.
    EngineTest::SetUp();
    debugger = engine->Root().CreateChild("debug")->AddComponent<Debugger>();
    debugger->Init();
    engine->Frame();
  }
  // Hover, press and release at `p`, as a player would click; the hover
  // frames let the auto-sized layout settle after the previous click.
  void Click(Vec2 p) {
    platform->SetPointer(false, p);
    engine->Frame();
    engine->Frame();
    // Press and release get a frame each; set within one frame, the engine would see only the last
    // state and no click.
    platform->SetPointer(true, p);
    engine->Frame();
    platform->SetPointer(false, p);
    engine->Frame();
  }
  static constexpr Vec2 kShowError{50, 65};  // below the 40-pixel gap
  static constexpr Vec2 kClear{50, 120};     // the button under it
  Debugger* debugger = nullptr;
};

TEST_F(DebuggerTest, LogKeepsLinesInOrderAndTextsOfValues) {
  Debugger::Log("first");
  Debugger::Log(42);
  Debugger::Log(std::string("第三"));
  EXPECT_EQ(debugger->lines, (std::deque<std::string>{"first", "42", "第三"}));
  EXPECT_THROW(Debugger::Log(static_cast<const char*>(nullptr)), std::invalid_argument);
}

TEST_F(DebuggerTest, AnAbsentMessageIsRaisedNotLogged) {
  test::LogCapture log;
  char* mutableNull = nullptr;
  const char* constNull = nullptr;
  // A null literal, a char* and a const char* are three different types and may pick different
  // overloads, so each is tried.
  EXPECT_THROW(Debugger::Log(nullptr), std::invalid_argument);
  EXPECT_THROW(Debugger::Log(mutableNull), std::invalid_argument);
  EXPECT_THROW(Debugger::Log(constNull), std::invalid_argument);
  char text[] = "kept";
  char* mutableText = text;
  Debugger::Log(mutableText);
  EXPECT_EQ(debugger->lines, (std::deque<std::string>{"kept"}));
  debugger->lines.clear();
  // A null pointer taken for an ordinary pointer would be logged as an address like this.
  EXPECT_FALSE(log.Contains("0x0"));
}

TEST_F(DebuggerTest, TheWindowListsTheNewestLineFirst) {
  for (const char* line : {"oldest", "middle", "newest"}) Debugger::Log(line);
  EXPECT_EQ(debugger->WindowLines(), (std::vector<std::string_view>{"newest", "middle", "oldest"}));
}

TEST_F(DebuggerTest, OnlyTheNewestLinesAreKept) {
  constexpr size_t LOGGED = Debugger::MAX_LINES + 500;
  for (size_t i = 0; i < LOGGED; ++i) Debugger::Log(i);
  // Joined before the frame, so the worker's line is sure to be waiting when the frame runs.
  std::thread([] { Debugger::Log("from a worker"); }).join();
  Frames(1);
  ASSERT_EQ(debugger->lines.size(), Debugger::MAX_LINES);
  // LOGGED + 1 lines arrive, the worker's included, and MAX_LINES stay. That drops 500 + 1 = 501
  // of them, "0" to "500", so the oldest one left is "501".
  EXPECT_EQ(debugger->lines.front(), std::to_string(LOGGED + 1 - Debugger::MAX_LINES));
  EXPECT_EQ(debugger->lines.back(), "from a worker");
}

TEST_F(DebuggerTest, ShowErrorTogglesTheWindowAndClearEmptiesIt) {
  Debugger::Log("a line");
  Click(kShowError);
  EXPECT_TRUE(debugger->isDebugWindowShow);
  Click(kShowError);
  EXPECT_FALSE(debugger->isDebugWindowShow);
  // Closing the window only hides it; the line is still there for the clear button to remove.
  EXPECT_EQ(debugger->lines.size(), 1u);
  Click(kClear);
  EXPECT_TRUE(debugger->lines.empty());
  Debugger::Log("after");
  EXPECT_EQ(debugger->lines, (std::deque<std::string>{"after"}));
}

TEST_F(DebuggerTest, TheWindowListsTheLinesAndScrollsToReachThemAll) {
  Frames(2);
  // The baseline with the window closed, so that the later count measures what the window and its
  // lines add.
  int hidden = renderer->GuiVertexCount();
  for (int i = 1; i <= 50; ++i) Debugger::Log(i);
  Click(kShowError);
  ASSERT_TRUE(debugger->isDebugWindowShow);
  Frames(2);
  EXPECT_GT(renderer->GuiVertexCount(), hidden + 50 * 4);  // a glyph quad at least per line
  EXPECT_EQ(debugger->errorInfoPos.y, 0);                  // fifty lines fit: nothing to scroll
  // Far more lines than fit: asking for the bottom lands on the last reachable row.
  for (int i = 51; i <= 400; ++i) Debugger::Log(i);
  // An offset far beyond the end; the frames that follow must pull it back into the range that can
  // be scrolled.
  debugger->errorInfoPos = {0, 1e6f};
  Frames(3);
  EXPECT_GT(debugger->errorInfoPos.y, 1000);
  // 400 lines at 20 pixels each would be 8000, an upper bound for the offset.
  EXPECT_LT(debugger->errorInfoPos.y, 400 * 20);
}

TEST_F(DebuggerTest, FrameRateIsMeasuredEveryHalfSecond) {
  EngineTest::SetUp();  // a fresh engine so the measurement starts at 0
  debugger = engine->Root().CreateChild("debug")->AddComponent<Debugger>();
  debugger->Init();
  // 29 frames at 60 a second are about 0.483 s, just short of the half second; two more make about
  // 0.517 s, so the first measurement falls between the two checks.
  Frames(29);
  EXPECT_EQ(debugger->fps, 0);
  Frames(2);
  EXPECT_NEAR(debugger->fps, 60.0f, 0.01f);
}

TEST_F(DebuggerTest, LinesFromOtherThreadsReachTheOverlayOnTheMainLoop) {
  std::thread t([] {
    for (int i = 0; i < 100; ++i) Debugger::Log("from thread");
  });
  for (int i = 0; i < 100; ++i) Debugger::Log("from main");
  // Joining before the frame guarantees that all 100 lines of the thread have been handed over.
  // The two threads' lines may interleave in any order, so only counts are compared.
  t.join();
  engine->Frame();
  size_t threadLines = std::count(debugger->lines.begin(), debugger->lines.end(), "from thread");
  EXPECT_EQ(threadLines, 100u);
  EXPECT_EQ(debugger->lines.size(), 200u);
}

TEST(DebuggerWithoutOverlayTest, LinesStillReachThePlatformLog) {
  // Set through a static call and not tied to the engine, so it is switched back at the end for
  // the tests that run afterwards.
  Log::SetQuiet(true);
  Engine engine(MakeNullBackend());
  test::LogCapture log;
  Debugger::Log("plain");
  EXPECT_TRUE(log.Contains("plain"));
  EXPECT_EQ(Debugger::Instance(), nullptr);
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
