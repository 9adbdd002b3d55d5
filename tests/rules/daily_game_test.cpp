#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/balance.h"
#include "engine/backend/null/null_backend.h"
#include "engine/store.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "player/daily_store.h"
#include "player/game_stats.h"
#include "rules/daily_proof.h"
#include "screens/daily_result_view_ui_ctrl.h"
#include "screens/key_control.h"
#include "tests/game_support.h"

namespace nf {
namespace {

const ShapeCatalog& Catalog() {
  static const ShapeCatalog catalog = [] {
    std::array<ShapeSet, 3> tables;
    std::string error;
    if (!ReadShapeTables(std::filesystem::path(NINEFOLD_ASSET_DIR) / "Excels", tables, error))
      throw std::runtime_error(error);
    return ShapeCatalog(tables);
  }();
  return catalog;
}

// The daily game and the statistics through the real scene: the home
// panel's buttons, the pointer, the store file.
class DailyGameTest : public test::GameTest {
 protected:
  void BootOn(const char* day, uint64_t seed = 7) { Boot(seed, day); }
  static bool Open(const char* view) { return UIMgr::Instance().GetView(view) != nullptr; }
  KeyValueStore& Store() { return program->GetEngine().Store(); }
  std::string StoredText(const char* key) { return Store().GetString(key); }
  // Plays `count` moves of the built-in player (fewer when the game ends).
  int Play(int count) {
    AutoPlayer player(*program);
    int made = 0;
    while (made < count && !Open("RewardView") && !Open("DailyResultView")) {
      std::optional<AutoPlayer::Move> move = player.ChooseMove();
      if (!move) break;
      player.Perform(*move);
      Settle();
      ++made;
    }
    return made;
  }
  std::string TextAt(const char* view, const std::string& path) {
    Text* text = UIMgr::Instance().GetView(view)->View<Text>(path);
    return text ? text->text : "<no text>";
  }
  // The record's deal as DailyOpening writes a deal.
  static std::string DealLine(int number) {
    const PlayerData& r = Record();
    std::string line = fmt::format("deal {}:", number);
    for (size_t i = 0; i < 3; ++i) {
      std::string name = "?";
      for (int id = 0; id < Catalog().Size(); ++id)
        if (Catalog().At(id).grid == (*r.TempBlockGroupData)[i]) name = Catalog().Name(id);
      line += fmt::format("{}{} r{} c{}", i == 0 ? " " : " | ", name, (*r.TempBlockGroupRotateData)[i],
                          (*r.TempBlockGroupDataColor)[i]);
    }
    return line;
  }
  // The pieces waiting now, as (shape rows, rotation, colour) of the record.
  static std::string Deal() {
    const PlayerData& r = Record();
    return nlohmann::json(*r.TempBlockGroupData).dump() + nlohmann::json(*r.TempBlockGroupRotateData).dump() +
           nlohmann::json(*r.TempBlockGroupDataColor).dump();
  }
};

TEST_F(DailyGameTest, ADailyPlayedToItsEndProvesItsScoreAndLeavesTheOrdinaryRecordAsItWas) {
  BootOn("2026-12-25");
  // An ordinary game in progress, left for home.
  Click("HomePanel", "newGameBtn");
  Settle();
  ASSERT_EQ(Play(6), 6);
  Click("GamePanel", "top/backBtn");
  ASSERT_TRUE(RunUntil([] { return Open("HomePanel"); }, 100));
  Frames(2);
  const std::string ordinary = StoredText("player");
  const PlayerData live = Record();
  ASSERT_NE(live.Score, 0);

  Click("HomePanel", "dailyBtn");
  Settle();
  ASSERT_TRUE(GameLogic::Instance().DailyMode());
  // The daily's banner-free start, from the day's own first deal.
  EXPECT_FALSE(Open("BestScoreView"));
  const std::vector<std::string> opening = DailyOpening(Catalog(), GameDataManager::Instance(), *DailyDate::Parse("2026-12-25"), 1);
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(DealLine(0), opening[0]);
  int moves = Play(100000);
  EXPECT_GT(moves, 30);
  ASSERT_TRUE(Open("DailyResultView"));
  EXPECT_FALSE(Open("RewardView"));
  Frames(2);
  EXPECT_EQ(StoredText("player"), ordinary);

  // The result view: score, moves and the line to share, copied by its button.
  const int32_t score = Record().Score;
  const std::string share = DailyShareLine(*DailyDate::Parse("2026-12-25"), score, moves);
  EXPECT_EQ(TextAt("DailyResultView", "scoreNode/score"), GroupedNumber(score));
  EXPECT_EQ(TextAt("DailyResultView", "moves"), fmt::format("in {} moves", moves));
  EXPECT_EQ(static_cast<DailyResultView_UICtrl*>(UIMgr::Instance().GetView("DailyResultView"))->ShareLine(), share);
  Click("DailyResultView", "copyBtn");
  EXPECT_EQ(program->GetEngine().GetPlatform().ClipboardText(), share);

  // The day's result is kept with its moves, and they replay to its score.
  std::optional<DailyStore::Result> result = DailyStore::ReadResult(Store(), "2026-12-25");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->score, score);
  EXPECT_EQ(result->moveCount, moves);
  DailyProof proof{*DailyDate::Parse("2026-12-25"), score, *ParseDailyMoves(result->moves, 1000000)};
  DailyVerdict verdict = ReplayDaily(Catalog(), GameDataManager::Instance(), proof, *DailyDate::Parse("2026-12-25"));
  EXPECT_TRUE(verdict.valid) << verdict.reason;
  EXPECT_EQ(verdict.score, score);

  // Home: the ordinary game is there to continue, as it was, byte for byte.
  Click("DailyResultView", "homeBtn");
  ASSERT_TRUE(RunUntil([] { return Open("HomePanel"); }, 100));
  Frames(2);
  EXPECT_FALSE(GameLogic::Instance().DailyMode());
  EXPECT_EQ(Record(), live);
  EXPECT_EQ(StoredText("player"), ordinary);
  EXPECT_TRUE(UIMgr::Instance().GetView("HomePanel")->ViewNode("continueBtn")->ActiveSelf());
  Click("HomePanel", "continueBtn");
  Settle();
  EXPECT_EQ(Record().Score, live.Score);
}

TEST_F(DailyGameTest, TheDailyButtonContinuesTheDaysGameAndReplayRestartsIt) {
  BootOn("2026-12-25");
  Click("HomePanel", "dailyBtn");
  Settle();
  const std::string firstDeal = Deal();
  ASSERT_EQ(Play(4), 4);
  const PlayerData played = Record();
  const DailyStore::State state = GameLogic::Instance().DailyState();
  EXPECT_EQ(state.moveCount, 4);

  // Home and back, and a new process: the same game goes on.
  Click("GamePanel", "top/backBtn");
  ASSERT_TRUE(RunUntil([] { return Open("HomePanel"); }, 100));
  Frames(2);
  BootOn("2026-12-25");
  Click("HomePanel", "dailyBtn");
  Settle();
  EXPECT_EQ(Record().Score, played.Score);
  EXPECT_EQ(Record().BoardData, played.BoardData);
  EXPECT_EQ(Record().TempBlockGroupData, played.TempBlockGroupData);
  EXPECT_EQ(GameLogic::Instance().DailyState().moves, state.moves);

  // The settings dialog's replay begins the day's game again, from its first deal.
  Click("GamePanel", "top/setBtn");
  ASSERT_TRUE(RunUntil([] { return Open("SetView"); }, 60));
  Frames(30);
  Click("SetView", "replayBtn");
  Settle();
  EXPECT_TRUE(GameLogic::Instance().DailyMode());
  EXPECT_EQ(Record().Score, 0);
  EXPECT_EQ(Deal(), firstDeal);
  EXPECT_EQ(GameLogic::Instance().DailyState().moveCount, 0);
  EXPECT_NE(GameLogic::Instance().DailyState().id, state.id);

  // Another day's button begins that day's game.
  Click("GamePanel", "top/backBtn");
  ASSERT_TRUE(RunUntil([] { return Open("HomePanel"); }, 100));
  BootOn("2026-12-26");
  Click("HomePanel", "dailyBtn");
  Settle();
  EXPECT_EQ(GameLogic::Instance().DailyState().date, "2026-12-26");
  EXPECT_EQ(Record().Score, 0);
  EXPECT_NE(Deal(), firstDeal);
}

// Without a pointer: the focus ring reaches both new buttons, Enter presses
// them, Esc closes the statistics.
TEST_F(DailyGameTest, TheKeysOpenTheStatisticsAndTheDaily) {
  BootOn("2026-12-25");
  auto tap = [&](Key key) {
    program->Headless()->TapKey(key);
    Frames(2);
  };
  auto focusOn = [&](const char* name) {
    KeyControl& keys = *Engine::Get().FindObjectOfType<KeyControl>();
    for (int i = 0; i < 8; ++i) {
      if (keys.Focused() && keys.Focused()->Owner()->Name() == name) return true;
      tap(Key::Tab);
    }
    return false;
  };
  tap(Key::Enter);  // shows the ring
  ASSERT_TRUE(focusOn("statsBtn"));
  tap(Key::Enter);
  ASSERT_TRUE(RunUntil([] { return Open("StatsView"); }, 60));
  Frames(30);
  tap(Key::Escape);
  ASSERT_TRUE(RunUntil([] { return !Open("StatsView"); }, 60));
  ASSERT_TRUE(focusOn("dailyBtn"));
  tap(Key::Enter);
  Settle();
  EXPECT_TRUE(GameLogic::Instance().DailyMode());
  EXPECT_TRUE(Open("GamePanel"));
}

TEST_F(DailyGameTest, StatisticsAfterAutoplayedGamesShowTheTable) {
  BootOn("2026-12-25");
  std::vector<AutoPlayer::GameResult> results;
  ASSERT_TRUE(AutoPlayer(*program, 0, Strategy::BuiltIn, 5).Play(25, &results));
  ASSERT_EQ(results.size(), 25u);
  // The last game, ended, continued and ended again, is still one game.
  UIMgr::Instance().CloseView("RewardView");
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(2);
  GameLogic::Instance().ContinueGame();
  ASSERT_TRUE(RunUntil([] { return Open("RewardView"); }, 600));
  UIMgr::Instance().CloseView("RewardView");
  GameLogic::Instance().PauseAndBackHomeLogic();
  ASSERT_TRUE(RunUntil([] { return Open("HomePanel"); }, 100));

  std::vector<FinishedGame> table = PlayerStats::Games(Store());
  ASSERT_EQ(table.size(), 25u);
  int64_t sum = 0;
  int32_t best = 0, combo = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].score, results[i].score) << i;
    EXPECT_EQ(table[i].tally.moves, results[i].moves) << i;
    EXPECT_EQ(table[i].mode, GameMode::Ordinary);
    EXPECT_GT(table[i].tally.clears, 0) << i;
    sum += table[i].score;
    best = std::max(best, table[i].score);
    combo = std::max(combo, table[i].tally.longestCombo);
  }
  EXPECT_EQ(best, results.back().best);

  auto expectView = [&] {
    Click("HomePanel", "statsBtn");
    ASSERT_TRUE(RunUntil([] { return Open("StatsView"); }, 60));
    Frames(30);
    EXPECT_EQ(TextAt("StatsView", "games/value"), "25");
    EXPECT_EQ(TextAt("StatsView", "average/value"), GroupedNumber(sum / 25));
    EXPECT_EQ(TextAt("StatsView", "best/value"), GroupedNumber(best));
    EXPECT_EQ(TextAt("StatsView", "combo/value"), GroupedNumber(combo));
    EXPECT_EQ(TextAt("StatsView", "streak/value"), "0 days");
    EXPECT_EQ(UIMgr::Instance().GetView("StatsView")->ViewNode("chartBox/chart")->ChildCount(), 25u);
    Click("StatsView", "closeBtn");
    ASSERT_TRUE(RunUntil([] { return !Open("StatsView"); }, 60));
  };
  expectView();

  // A damaged record is repaired on the next start; the statistics stay.
  Store().SetString("player", "{\"Score\": \"broken");
  Frames(2);
  BootOn("2026-12-25");
  expectView();
}

}  // namespace
}  // namespace nf
