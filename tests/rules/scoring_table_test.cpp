#include <gtest/gtest.h>

#include <vector>

#include "engine/renderer.h"
#include "pieces/combo.h"
#include "tests/game_support.h"

namespace nf {
namespace {

using test::GameTest;

const ShapeGrid DOT = {{"o"}};
const ShapeGrid COLUMN2 = {{"o"}, {"o"}};
const ShapeGrid EMPTY = {};

std::vector<int> Cells(std::initializer_list<std::pair<int, int>> ranges, std::vector<int> except) {
  std::vector<int> out;
  for (auto [from, to] : ranges)
    for (int x = from; x < to; ++x)
      if (std::find(except.begin(), except.end(), x) == except.end() &&
          std::find(out.begin(), out.end(), x) == out.end())
        out.push_back(x);
  return out;
}

struct Move {
  int slot, anchor, blocks;
  int comboAfter, gain, badge;  // badge -1: none shown
};

class ScoringTableTest : public GameTest {
 protected:
  // Plays `moves` one after another, each once the previous badge has gone,
  // checking the combo, the clear's gain and the badge of each.
  void Play(const std::vector<Move>& moves, size_t firstNumber) {
    for (size_t i = 0; i < moves.size(); ++i) {
      const Move& m = moves[i];
      SCOPED_TRACE(testing::Message() << "move " << firstNumber + i);
      Frames(120);  // the previous badge has slid out and hidden
      SceneNode* badge = GameLogic::Instance().Combo.Get();
      ASSERT_FALSE(badge->ActiveSelf());
      int before = Record().Score;
      Drop(m.slot, m.anchor);
      EXPECT_EQ(Record().ComboCount, m.comboAfter);
      EXPECT_EQ(Record().Score - before, m.gain + 10 * m.blocks);
      EXPECT_EQ(badge->ActiveSelf(), m.badge >= 0);
      if (m.badge >= 0) {
        auto* combo = badge->GetComponent<Combo>();
        EXPECT_EQ(combo->num1->GetComponent<SpriteRenderer>()->sprite, combo->icons[static_cast<size_t>(m.badge)]);
      }
    }
  }
};

// Groups 1, 1, 2, 0, 3 from combo 0: gains 180, 280, 660, 0, 740 and the
// badges –, 1, 3, –, 2; the combo carries across moves and the move without
// a clear resets it from 4.
TEST_F(ScoringTableTest, TheWorkedScoresThroughRealDrops) {
  Boot();
  // Rows 0, 1, 5 and 6 each lack their first cell.
  PlayerData first = Saved(Cells({{1, 9}, {10, 18}, {46, 54}, {55, 63}}, {}), {DOT, DOT, COLUMN2});
  first.ComboCount = 0;
  ContinueWith(first);
  Play({{0, 0, 1, 1, 180, -1}, {1, 9, 1, 2, 280, 1}, {2, 45, 2, 4, 660, 3}}, 1);
  ASSERT_TRUE(Occupied().empty());

  // The carried combo of 4 goes into a deal that clears nothing, then into
  // one that fills row 0, column 0 and box 0 at once.
  PlayerData second = Saved(Cells({{1, 9}, {9, 10}, {18, 19}, {27, 28}, {36, 37}, {45, 46}, {54, 55}, {63, 64},
                                   {72, 73}, {10, 12}, {19, 21}},
                                  {}),
                            {DOT, DOT, EMPTY}, Record().Score);
  second.ComboCount = Record().ComboCount;
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(2);
  ContinueWith(second);
  Play({{0, 80, 1, 0, 0, -1}, {1, 0, 1, 3, 740, 2}}, 4);
}

struct LevelCase {
  const char* name;
  int scoreBefore, levelBefore, levelAfter;
};

class DifficultyTest : public GameTest, public testing::WithParamInterface<LevelCase> {};

// The level is checked when the next three pieces are dealt, after the
// third piece's placement brought the score to the threshold.
TEST_P(DifficultyTest, TheLevelRisesAtItsThresholdOneStepAtATime) {
  Boot();
  const LevelCase& c = GetParam();
  const auto& tables = GameDataManager::Instance().SpecShapeConfigs;
  PlayerData saved = Saved({}, {EMPTY, EMPTY, DOT}, c.scoreBefore);
  saved.DifficultyLevel = c.levelBefore;
  ShapeSet pool;
  for (int level = 0; level <= c.levelBefore; ++level)
    GameDataUtils::Instance().ACopyToBArr(tables.at(static_cast<size_t>(level)).SpecShapeList(), pool);
  saved.BaseAllBlockGroupData = pool;
  saved.TotalAllBlockGroupData = pool;
  ContinueWith(saved);
  Drop(2, 80);  // +10: the threshold is reached and three new pieces are dealt
  EXPECT_EQ(Record().Score, c.scoreBefore + 10);
  EXPECT_EQ(Record().DifficultyLevel, c.levelAfter);
  size_t expected = 0;
  for (int level = 0; level <= c.levelAfter; ++level) expected += tables.at(static_cast<size_t>(level)).SpecShapeList().size();
  EXPECT_EQ(Record().BaseAllBlockGroupData->size(), expected);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, DifficultyTest,
                         testing::Values(LevelCase{"FiveThousandGivesLevelOne", 4990, 0, 1},
                                         LevelCase{"TenThousandGivesLevelTwo", 9990, 1, 2},
                                         LevelCase{"AJumpPastBothFromLevelZeroGivesOnlyLevelOne", 9990, 0, 1},
                                         LevelCase{"BelowTheThresholdStays", 4980, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RandomSortArrTest, TwoShapesAlwaysSwap) {
  // j is drawn from [0, n - 1) = {0}: the first step keeps, the second swaps.
  const ShapeGrid a = {{"o"}}, b = {{"o", "o"}};
  for (int round = 0; round < 20; ++round) {
    ShapeSet two = {a, b};
    EXPECT_EQ(GameDataUtils::Instance().RandomSortArr(two), (ShapeSet{b, a}));
  }
}

}  // namespace
}  // namespace nf
