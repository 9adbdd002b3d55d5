#include <gtest/gtest.h>

#include <cmath>

#include "tests/game_support.h"

namespace nf {
namespace {

class IdleFramesTest : public test::GameTest {};

// The real scene: the home screen's particles keep frames coming; the game
// screen at rest needs none until the player touches it or a wait comes due.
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
}

}  // namespace
}  // namespace nf
