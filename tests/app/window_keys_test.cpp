#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "player/player_data.h"
#include "tests/app/run_program.h"
#include "tests/app/x_session.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Box {
  int width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// The real window on a real X server, driven by xdotool: the window's size
// on a 1080p screen and the window's own keys.
class WindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XSession::Available()) GTEST_SKIP() << "needs Xvfb and xdotool (tools/install-deps installs them)";
    dir = test::FreshFolder("nf_window_keys");
  }
  void TearDown() override {
    x.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
  // A 1920x1080 screen, with a window manager when one is installed, and the
  // game on it without --window.
  void Start(bool windowManager) {
    x = std::make_unique<test::XSession>(1920, 1080, dir, windowManager);
    ASSERT_TRUE(*x) << "Xvfb did not start";
    x->StartGame({"--data-dir", (dir / "data").string()}, NINEFOLD_BINARY);
    window = x->GameWindow();
    ASSERT_FALSE(window.empty()) << "no game window";
  }
  Box Geometry() {
    Box b;
    std::string line = x->Output("xdotool getwindowgeometry --shell " + window + " | grep -E 'WIDTH|HEIGHT' | tr '\\n' ' '");
    std::sscanf(line.c_str(), "WIDTH=%d HEIGHT=%d", &b.width, &b.height);
    return b;
  }
  // The window manager's frame: left, right, top, bottom; zeros without one.
  std::array<int, 4> Frame() {
    std::array<int, 4> f{};
    std::string line = x->Output("xprop -id " + window + " _NET_FRAME_EXTENTS");
    if (auto at = line.find(" = "); at != std::string::npos)
      std::sscanf(line.c_str() + at + 3, "%d, %d, %d, %d", &f[0], &f[1], &f[2], &f[3]);
    return f;
  }
  // Polls `done` until it holds: a window manager, and a sanitizer build of
  // the game on a loaded machine, answer in their own time. The deadline only
  // stops a hung test.
  static bool Eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done();
  }
  void Key(const std::string& keys) {
    ASSERT_EQ(x->Xdo("windowfocus --sync " + window), 0);
    ASSERT_EQ(x->Xdo("key " + keys), 0);
  }

  fs::path dir;
  std::unique_ptr<test::XSession> x;
  std::string window;
};

TEST_F(WindowKeysTest, A1080pScreenOpensAWindowThatFitsAndF11AndAltEnterToggleFullScreen) {
  bool wm = test::XSession::HasWindowManager();
  ASSERT_NO_FATAL_FAILURE(Start(wm));
  if (wm) {
    ASSERT_TRUE(Eventually([&] { return Frame()[2] > 0; })) << "the window manager gave no frame";
  }
  Box opened = Geometry();
  auto [left, right, top, bottom] = Frame();
  SCOPED_TRACE(std::to_string(opened.width) + "x" + std::to_string(opened.height) + " in a frame of " +
               std::to_string(left + right) + "x" + std::to_string(top + bottom));
  EXPECT_LE(opened.width + left + right, 1920);
  EXPECT_LE(opened.height + top + bottom, 1080);
  // The design's 9:16, as large as the screen's height allows with a frame.
  EXPECT_NEAR(opened.width, opened.height * 9.0 / 16.0, 1.0);
  EXPECT_GE(opened.height, 1000);
  // Docks tie the window to its launcher by its class and show its icon.
  std::string desktop = test::ReadWhole(fs::path(NINEFOLD_SOURCE_DIR) / "dist/org.ninefold.ninefold.desktop");
  std::string wmClass = x->Output("xprop -id " + window + " WM_CLASS");
  EXPECT_NE(desktop.find("StartupWMClass=ninefold\n"), std::string::npos);
  EXPECT_NE(wmClass.find("\"ninefold\", \"ninefold\""), std::string::npos) << wmClass;
  EXPECT_NE(x->Output("xprop -id " + window + " _NET_WM_ICON | head -c 40").find("CARDINAL"), std::string::npos)
      << "no window icon";
  if (!wm) GTEST_SKIP() << "full screen needs a window manager (openbox; tools/install-deps installs it)";
  const Box full{1920, 1080};
  for (const char* keys : {"F11", "alt+Return"}) {
    SCOPED_TRACE(keys);
    ASSERT_NO_FATAL_FAILURE(Key(keys));
    EXPECT_TRUE(Eventually([&] { return Geometry() == full; })) << "not full screen";
    ASSERT_NO_FATAL_FAILURE(Key(keys));
    EXPECT_TRUE(Eventually([&] { return Geometry() == opened; })) << "not back in its window";
  }
}

TEST_F(WindowKeysTest, CtrlQEndsTheRunWithTheStoreClosed) {
  ASSERT_NO_FATAL_FAILURE(Start(test::XSession::HasWindowManager()));
  // The record is first saved while the game starts: the store is open then.
  ASSERT_TRUE(Eventually([&] { return !test::StoredPlayerRecord(dir / "data").empty(); }));
  ASSERT_NO_FATAL_FAILURE(Key("ctrl+q"));
  auto code = x->GameExit(60s);
  ASSERT_TRUE(code) << "Ctrl+Q did not end the run";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(fs::exists(dir / "data" / "ninefold.sqlite-wal")) << "the store was not closed";
  EXPECT_NO_THROW(PlayerDataFromJsonText(test::StoredPlayerRecord(dir / "data")));
}

}  // namespace
}  // namespace nf
