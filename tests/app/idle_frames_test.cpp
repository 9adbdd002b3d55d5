#include <gtest/gtest.h>

#include <cmath>

#include "tests/game_support.h"

namespace nf {
namespace {

class IdleFramesTest : public test::GameTest {};

// The real scene: the home screen's particles keep frames coming; the game
// screen at rest needs none until the player touches it or a wait comes due,
// and once a clear's shards, shrink and "+N" are over it needs none again.
TEST_F(IdleFramesTest, TheGameScreenAtRestWaitsForInputAndTheHomeScreenDoesNot) {
  Boot();
  Frames(5);
  EXPECT_EQ(program->GetEngine().NextFrameDue(), 0) << "home: the particles move";
  StartNewGame();
  Frames(60);
  EXPECT_TRUE(std::isinf(program->GetEngine().NextFrameDue()))
      << "the game screen at rest asks for a frame within " << program->GetEngine().NextFrameDue() << " s";
  // A new game waits 200 ms after its deal: the loop wakes for the wait.
  GameLogic::Instance().StartGame();
  Frames(1);
  EXPECT_LE(program->GetEngine().NextFrameDue(), 0.2);

  std::vector<int> row;
  for (int x = 1; x < 9; ++x) row.push_back(x);
  ContinueWith(Saved(row, {{{"o"}}, {{"o"}}, {}}, 100));
  AutoPlayer(*program).Perform({0, 0, 0});
  Frames(1);
  EXPECT_EQ(program->GetEngine().NextFrameDue(), 0) << "the clear moves";
  Settle();
  ASSERT_TRUE(RunUntil([] { return !UIMgr::Instance().GetView("BestScoreView"); }, 600));
  Frames(30);
  EXPECT_TRUE(std::isinf(program->GetEngine().NextFrameDue()))
      << "after a clear the game screen asks for a frame within " << program->GetEngine().NextFrameDue() << " s";
}

}  // namespace
}  // namespace nf
