#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "engine/store.h"
#include "engine/ui/text.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// What a clear shows besides its rules: the cleared blocks flash as they
// shrink, and a "+N" rises from them and goes; none of it holds up the move
// or its saves.
class ClearFeedbackTest : public test::GameTest {
 protected:
  static SceneNode* Popup() {
    UICtrl* panel = UIMgr::Instance().GetView("GamePanel");
    return panel ? panel->Owner()->FindChild("scorePopup") : nullptr;
  }
  PlayerData Stored() { return PlayerDataFromJsonText(program->GetEngine().Store().GetString("player")); }
};

TEST_F(ClearFeedbackTest, AClearFlashesItsBlocksAndARisingPlusNFadesAwayWithoutDelayingTheMove) {
  Boot();
  std::vector<int> row;
  for (int x = 1; x < 9; ++x) row.push_back(x);
  ContinueWith(Saved(row, {{{"o"}}, {{"o"}}, {}}, 100));
  auto light = Resources::Load<Sprite>("sprites/block0");
  AutoPlayer(*program).Perform({0, 0, 0});  // completes row 0

  SceneNode* popup = Popup();
  ASSERT_NE(popup, nullptr) << "the +N shows in the frame of the drop";
  EXPECT_EQ(popup->GetComponent<Text>()->text, "+180");
  EXPECT_EQ(Stored().Score, 100 + 10 + 180) << "scored and saved at once";
  Frames(1);
  for (int x = 0; x < 9; ++x) {
    SceneNode* block = GameLogic::Instance().CellArr()[static_cast<size_t>(x)]->GetThisChild();
    ASSERT_NE(block, nullptr) << "a shrinking block still holds its cell";
    EXPECT_EQ(block->GetComponent<SpriteRenderer>()->sprite, light) << "flashing, square " << x;
  }
  float y0 = popup->LocalPosition().y;
  Frames(24);
  ASSERT_TRUE(Popup());
  EXPECT_GT(popup->LocalPosition().y, y0 + 40) << "it rises";
  EXPECT_NE(GameLogic::Instance().CellArr()[0]->GetThisChild()->GetComponent<SpriteRenderer>()->sprite, light)
      << "the flash is over before the block is gone";
  // The move's own wait (600 ms) is all that stands between the drop and the next one.
  EXPECT_TRUE(RunUntil(Settled, 16));
  Frames(6);
  ASSERT_TRUE(Popup());
  EXPECT_LT(popup->GetComponent<Text>()->color.a, 0.9f) << "it fades";
  EXPECT_TRUE(RunUntil([] { return Popup() == nullptr; }, 30)) << "the popup removes itself";
  EXPECT_TRUE(Occupied().empty());
}

}  // namespace
}  // namespace nf
