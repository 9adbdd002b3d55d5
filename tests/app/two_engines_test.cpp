#include <gtest/gtest.h>

#include "engine/store.h"
#include "engine/time.h"
#include "tests/game_support.h"

namespace nf {
namespace {

using test::GameTest;

const ShapeGrid DOT = {{"o"}};
const ShapeGrid BAR2 = {{"o", "o"}};

// The whole program twice in one process, the second engine right after the
// first, with nothing of the engine reset by hand in between.
TEST_F(GameTest, ASecondProgramPlaysAfterTheFirstInOneProcess) {
  Boot();
  ContinueWith(Saved({}, {BAR2, DOT, DOT}, 0));
  Drop(0, 40);
  ASSERT_EQ(Occupied(), (std::vector<int>{40, 41}));
  Ref<SceneNode> firstBoard(GameLogic::Instance().CellArr()[40]->Owner());
  uint64_t firstFrames = Time::frameCount();

  Boot();
  EXPECT_FALSE(firstBoard) << "the first engine's nodes are gone with it";
  EXPECT_LT(Time::frameCount(), firstFrames) << "the second engine's clock starts from zero";
  GameLogic::Instance().ContinueGame();
  Settle();
  EXPECT_EQ(Occupied(), (std::vector<int>{40, 41})) << "the saved game continues on the second engine";
  Drop(1, 0);
  EXPECT_EQ(Occupied(), (std::vector<int>{0, 40, 41}));
  PlayerData stored = PlayerDataFromJsonText(program->GetEngine().Store().GetString("player"));
  EXPECT_EQ(*stored.BoardData, (std::vector<int32_t>{40, 41, 0}));
}

}  // namespace
}  // namespace nf
