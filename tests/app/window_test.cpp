#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/log.h"
#include "engine/store.h"
#include "player/player_data.h"
#include "tests/app/x_session.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real window under Xvfb, driven by a real X client (xdotool).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XSession::Available()) GTEST_SKIP() << "needs Xvfb and xdotool (tools/install-deps installs them)";
    Log::SetQuiet(true);
    dir = test::FreshFolder("nf_window");
    session = std::make_unique<test::XSession>(1400, 1400, dir, false);
    ASSERT_TRUE(*session) << "Xvfb did not start";
    session->StartGame({"--window", "720x1280", "--data-dir", dir.string()}, NINEFOLD_BINARY);
    window = session->GameWindow();
    ASSERT_FALSE(window.empty()) << "no game window";
  }
  void TearDown() override {
    session.reset();
    if (!dir.empty()) fs::remove_all(dir);
    Log::SetQuiet(false);
  }
  int Xdo(const std::string& command) { return session->Xdo(command); }
  // Presses at `from` and drags through a few moves to `to`, in window pixels.
  void Drag(int fx, int fy, int tx, int ty) {
    auto at = [&](int x, int y) { return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y); };
    Xdo(at(fx, fy) + " mousedown 1");
    for (int i = 1; i <= 6; ++i) {
      std::this_thread::sleep_for(50ms);
      Xdo(at(fx + (tx - fx) * i / 6, fy + (ty - fy) * i / 6));
    }
    std::this_thread::sleep_for(100ms);
    Xdo("mouseup 1");
    std::this_thread::sleep_for(1000ms);
  }
  // Polls `done` until it holds: what a drag or a key did reaches the store
  // in the game's own time, seconds on a sanitizer build of a loaded machine.
  // The deadline only stops a hung test.
  static bool Eventually(const std::function<bool()>& done, std::chrono::seconds patience = 20s) {
    auto until = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    return done();
  }
  PlayerData Stored() {
    auto store = KeyValueStore::Open(dir / "ninefold.sqlite");
    std::string text = store->GetString("player");
    return text.empty() ? DefaultPlayerData() : PlayerDataFromJsonText(text);
  }

  // "New Game" on the home screen, clicked until a deal shows in the store:
  // the loading screen lasts 2 s, longer on a slow or instrumented build.
  void StartNewGame() {
    bool dealt = false;
    for (int attempt = 0; attempt < 40 && !dealt; ++attempt) {
      std::this_thread::sleep_for(500ms);
      ASSERT_EQ(Xdo("mousemove --window " + window + " 360 840 click 1"), 0);
      std::this_thread::sleep_for(500ms);
      PlayerData r = Stored();
      dealt = r.TempBlockGroupData && !r.TempBlockGroupData->empty();
    }
    ASSERT_TRUE(dealt) << "New Game did not start a game";
  }

  std::string window;
  fs::path dir;
  std::unique_ptr<test::XSession> session;
};

TEST_F(WindowTest, NewGameAndADragOntoTheBoardReachTheRecord) {
  // "New Game", then the first slot's piece onto the board.
  ASSERT_NO_FATAL_FAILURE(StartNewGame());
  std::this_thread::sleep_for(500ms);
  // The piece's blocks land where they fall within a quarter unit of a cell;
  // four landing points half a block apart are sure to include one.
  const int slot0x = 123, slot0y = 1062, unit = 128;
  const int offsets[4][2] = {{0, 0}, {unit * 3 / 10, 0}, {0, unit * 3 / 10}, {unit * 3 / 10, unit * 3 / 10}};
  PlayerData record;
  auto onBoard = [&] {
    record = Stored();
    return record.BoardData && !record.BoardData->empty();
  };
  for (auto& o : offsets) {
    Drag(slot0x, slot0y, 360 + o[0], 620 + o[1]);
    if (onBoard()) break;
  }
  // A drop whose save came after the last look.
  Eventually(onBoard);
  ASSERT_TRUE(record.BoardData);
  EXPECT_FALSE(record.BoardData->empty());
  EXPECT_GT(record.Score, 0);
  for (int x : *record.BoardData) EXPECT_NE((*record.BoardDataColor)[static_cast<size_t>(x)], 0);
}

// Esc on the game screen opens the pause dialog, as its settings button does;
// Esc on the dialog presses its close button. While the dialog is open no
// piece can be picked up, so a drag places nothing; once it is closed, one does.
TEST_F(WindowTest, EscOpensThePauseDialogAndEscClosesIt) {
  ASSERT_NO_FATAL_FAILURE(StartNewGame());
  std::this_thread::sleep_for(500ms);
  auto placed = [&] {
    PlayerData r = Stored();
    return r.BoardData ? r.BoardData->size() : size_t{0};
  };
  // The first slot's piece dragged to a few points over the board.
  auto dragTried = [&] {
    const int slot0x = 123, slot0y = 1062, unit = 128;
    const int offsets[4][2] = {{0, 0}, {unit * 3 / 10, 0}, {0, unit * 3 / 10}, {unit * 3 / 10, unit * 3 / 10}};
    for (auto& o : offsets) {
      Drag(slot0x, slot0y, 360 + o[0], 620 + o[1]);
      if (placed() > 0) return;
    }
  };
  auto escape = [&] {
    ASSERT_EQ(Xdo("windowfocus --sync " + window), 0);
    ASSERT_EQ(Xdo("key Escape"), 0);
    std::this_thread::sleep_for(1000ms);  // the dialog's spring in or out
  };
  ASSERT_NO_FATAL_FAILURE(escape());
  dragTried();
  EXPECT_EQ(placed(), 0u) << "a piece was placed: Esc opened no dialog";
  ASSERT_NO_FATAL_FAILURE(escape());
  dragTried();
  EXPECT_GT(placed(), 0u) << "nothing placed: Esc did not close the dialog";
}

// The keyboard alone, through the real X server and SDL's key events: no
// pointer event at all from start to end.
TEST_F(WindowTest, KeysAloneStartAGamePlaceThreePiecesAndOpenAndCloseThePause) {
  ASSERT_EQ(Xdo("windowfocus --sync " + window), 0);
  auto key = [&](const char* name) {
    ASSERT_EQ(Xdo(std::string("key --delay 60 ") + name), 0);
    std::this_thread::sleep_for(300ms);
  };
  // On the home screen the first Return shows the ring on "New Game", the
  // next presses it; the loading screen takes Returns and does nothing.
  bool dealt = false;
  for (int attempt = 0; attempt < 40 && !dealt; ++attempt) {
    key("Return");
    std::this_thread::sleep_for(200ms);
    PlayerData r = Stored();
    dealt = r.TempBlockGroupData && !r.TempBlockGroupData->empty();
  }
  ASSERT_TRUE(dealt) << "Return did not start a game";
  std::this_thread::sleep_for(800ms);
  // Each piece of the deal, picked by its digit and let go where it starts:
  // where it fits nearest the board's centre. (A late Return on the game
  // screen picked the first piece up already; its digit keeps it.)
  // No piece is picked while the last move's clear and deal run, which take
  // longer in game time on a slow frame: the keys are pressed again while
  // the score stays where it was (a drop's save comes well within a try).
  for (const char* digit : {"1", "2", "3"}) {
    int before = Stored().Score;
    bool placed = false;
    for (int attempt = 0; attempt < 6 && !placed; ++attempt) {
      key(digit);
      key("Return");
      placed = Eventually([&] { return Stored().Score > before; }, 10s);
    }
    EXPECT_TRUE(placed) << "piece " << digit << " was not placed";
    std::this_thread::sleep_for(1200ms);  // the move's clear and deal
  }
  // Esc opens the pause dialog with the ring on "Continue"; Shift+Tab goes
  // back over the switches above it (vibration, then less motion), Return turns
  // that one on (the store says so); Esc closes the dialog, and the pieces are
  // playable again.
  // On a slow machine game time lags the clock: a first key that reaches the
  // dialog before its ring shows only shows the ring, the Return then lands
  // one switch short, on vibration, and one more step back reaches less motion.
  std::this_thread::sleep_for(2s);
  key("Escape");
  std::this_thread::sleep_for(2s);
  key("shift+Tab");
  key("shift+Tab");
  key("Return");
  // Vibration is on while its key is absent.
  auto stored = [&](const char* k, int absent) {
    return KeyValueStore::Open(dir / "ninefold.sqlite")->GetInt(k, absent);
  };
  ASSERT_TRUE(Eventually([&] { return stored("ReducedMotion", 0) == 1 || stored("Haptics", 1) == 0; }))
      << "the pause dialog was not open";
  if (stored("ReducedMotion", 0) != 1) {
    key("shift+Tab");
    key("Return");
  }
  EXPECT_TRUE(Eventually([&] { return stored("ReducedMotion", 0) == 1; })) << "less motion was not switched on";
  key("Escape");
  std::this_thread::sleep_for(600ms);  // the dialog's spring out
  int before = Stored().Score;
  key("1");
  key("Return");
  EXPECT_TRUE(Eventually([&] { return Stored().Score > before; })) << "the pause dialog did not close";
}

// The picture keeps the aspect it started with: letterboxed and centred in
// whatever the window becomes, with the pointer mapped into it, so a drag
// still lands after every resize.
TEST_F(WindowTest, AfterEveryResizeTheLetterboxedPictureStillTakesADrag) {
  ASSERT_NO_FATAL_FAILURE(StartNewGame());
  Xdo("windowmove " + window + " 0 0");
  auto placed = [&] {
    PlayerData r = Stored();
    return r.BoardData ? r.BoardData->size() : size_t{0};
  };
  // Drags the piece of `slot` to a few points over the board, given in the
  // 720x1280 picture, mapped into a `w` x `h` window, until one is placed.
  auto dragSlot = [&](int slot, int w, int h) {
    float scale = std::min(w / 720.0f, h / 1280.0f);
    float ox = (w - 720 * scale) / 2, oy = (h - 1280 * scale) / 2;
    auto map = [&](float x, float y) { return std::pair<int, int>{int(ox + x * scale), int(oy + y * scale)}; };
    size_t before = placed();
    const int unit = 128;
    // Spread over the board: whatever the deal and the drops before, one of
    // them has room for the piece.
    const int targets[6][2] = {{360, 620}, {200, 760}, {520, 760}, {200, 420}, {520, 420}, {360, 880}};
    const int offsets[4][2] = {{0, 0}, {unit * 3 / 10, 0}, {0, unit * 3 / 10}, {unit * 3 / 10, unit * 3 / 10}};
    for (auto& t : targets)
      for (auto& o : offsets) {
        auto [fx, fy] = map(123.0f + 237.0f * slot, 1062);
        auto [tx, ty] = map(static_cast<float>(t[0] + o[0]), static_cast<float>(t[1] + o[1]));
        Drag(fx, fy, tx, ty);
        if (placed() > before) return true;
      }
    // A drop whose save came after the last look.
    return Eventually([&] { return placed() > before; });
  };
  EXPECT_TRUE(dragSlot(0, 720, 1280)) << "before any resize";
  ASSERT_EQ(Xdo("windowsize --sync " + window + " 1280 720"), 0);
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(dragSlot(1, 1280, 720)) << "in a 1280x720 window";
  ASSERT_EQ(Xdo("windowsize --sync " + window + " 720 1280"), 0);
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(dragSlot(2, 720, 1280)) << "back at 720x1280";
}

}  // namespace
}  // namespace nf
