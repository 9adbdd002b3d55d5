#include "app/status_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/store.h"
#include "tests/game_support.h"

namespace nf {
namespace {

class StatusProbeTest : public test::GameTest {
 protected:
  nlohmann::json Status() { return nlohmann::json::parse(StatusJson(*program)); }
  static Vec2 At(const nlohmann::json& point) { return {point[0].get<float>(), point[1].get<float>()}; }
  void Press(Vec2 at, bool down) {
    program->GetEngine().OverridePointer(PointerSample{down, at, 0});
    program->Step();
  }
};

// The browser test plays only through the points the probe hands out: they
// must hit the real button and make a real placement through the pointer.
TEST_F(StatusProbeTest, ItsPointsStartAGameAndPlaceAPiece) {
  Boot();
  nlohmann::json home = Status();
  EXPECT_EQ(home["views"], nlohmann::json::array({"HomePanel"}));
  ASSERT_TRUE(home.contains("newGame"));
  EXPECT_FALSE(home.contains("continueGame"));  // a first run has nothing to continue
  EXPECT_FALSE(home.contains("saveProblem"));
  EXPECT_FALSE(home.contains("move"));
  Vec2 button = At(home["newGame"]);
  // The hit rectangles the browser measures are those of the widgets it presses.
  const nlohmann::json& targets = home["targets"]["HomePanel"];
  auto newGame = std::find_if(targets.begin(), targets.end(), [](const nlohmann::json& t) { return t["name"] == "newGameBtn"; });
  ASSERT_NE(newGame, targets.end()) << targets.dump();
  const nlohmann::json& r = (*newGame)["rect"];
  EXPECT_GT(r[2].get<float>(), 0);
  EXPECT_GT(r[3].get<float>(), 0);
  EXPECT_FLOAT_EQ(r[0].get<float>() + r[2].get<float>() / 2, button.x);
  EXPECT_FLOAT_EQ(r[1].get<float>() + r[3].get<float>() / 2, button.y);
  Press(button, false);
  Press(button, true);
  Press(button, false);
  program->GetEngine().OverridePointer(std::nullopt);
  ASSERT_TRUE(RunUntil([&] { return Status().contains("move"); }, 600));

  nlohmann::json game = Status();
  EXPECT_EQ(game["score"], 0);
  EXPECT_TRUE(game["board"].empty());
  Vec2 from = At(game["move"]["from"]), to = At(game["move"]["to"]);
  for (int i = 0; i <= 6; ++i) Press(from + (to - from) * (i / 6.0f), true);
  Press(to, false);
  program->GetEngine().OverridePointer(std::nullopt);
  nlohmann::json during = Status();
  EXPECT_TRUE(during["moveRunning"]);
  EXPECT_FALSE(during.contains("move"));
  Settle();
  nlohmann::json after = Status();
  EXPECT_FALSE(after["moveRunning"]);
  EXPECT_GT(after["frame"].get<uint64_t>(), during["frame"].get<uint64_t>());
  EXPECT_GT(after["score"].get<int>(), 0);
  EXPECT_FALSE(after["board"].empty());
  // The move did what the status said it would.
  EXPECT_EQ(after["score"], game["move"]["score"]);
  std::vector<int> board = after["board"].get<std::vector<int>>();
  std::sort(board.begin(), board.end());
  EXPECT_EQ(nlohmann::json(board), game["move"]["board"]);
  EXPECT_EQ(after["model"], game["move"]["board"]);
  EXPECT_EQ(after["cells"], game["move"]["board"]);
  EXPECT_EQ(game["move"]["groups"], 0);
  EXPECT_EQ(after["best"], after["score"]);

  // Back home with a game to continue, its button is handed out too.
  GameLogic::Instance().PauseAndBackHomeLogic();
  ASSERT_TRUE(RunUntil([&] { return Status().contains("continueGame"); }, 400));

  // The next new game opens the best-score banner: no move while it hangs
  // over the board, since no piece can be picked up then.
  GameLogic::Instance().StartGame();
  ASSERT_TRUE(RunUntil([] { return UIMgr::Instance().GetView("BestScoreView") != nullptr; }, 60));
  EXPECT_FALSE(Status().contains("move"));
  ASSERT_TRUE(RunUntil([&] { return Status().contains("move"); }, 1200));
}

// The browser build without storage: the game plays, nothing reaches the
// data folder, and the save notice's reason is what the page reports.
TEST_F(StatusProbeTest, AProgramWithoutStorageSavesNothingAndSaysWhy) {
  ResetProcessState();
  ProgramOptions o;
  o.headless = true;
  o.dataDir = (dataDir / "never").string();
  o.noSaveReason = "no browser storage";
  program = std::make_unique<Program>(o);
  ASSERT_TRUE(RunUntil([] { return UIMgr::Instance().GetView("HomePanel") != nullptr; }, 400));
  EXPECT_FALSE(program->GetEngine().Store().Persistent());
  EXPECT_EQ(Status()["saveProblem"], "no browser storage");
  GameLogic::Instance().StartGame();
  Settle();
  EXPECT_FALSE(std::filesystem::exists(dataDir / "never"));
}

}  // namespace
}  // namespace nf
