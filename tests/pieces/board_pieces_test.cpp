/*
 * Runs a booted game and checks the combo badge, the landing of a single block on a cell, and a
 * piece dragged over the board. The first two tests call the components directly; the drag feeds
 * pointer samples to the engine, steps frames in between, and reads the cells and the landing
 * preview.
 */
#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "pieces/block.h"
#include "pieces/combo.h"
#include "pieces/landing_ghost.h"
#include "tests/game_support.h"

namespace nf {
namespace {

using BoardPiecesTest = test::GameTest;

TEST_F(BoardPiecesTest, TheComboBadgeShowsOneOrTwoDigits) {
  Boot();
  auto* combo = GameLogic::Instance().Combo->GetComponent<Combo>();
  auto shows = [&](SceneNode* n) { return n->GetComponent<SpriteRenderer>()->sprite; };
  // Numbers are capped at 99, so 150 shows 9 and 9. Below 10 the single digit goes into the first
  // place, held in `tens` here: 7 shows 7 with the second digit hidden.
  struct Case {
    int num, tens, units;  // units -1: second digit hidden
  } cases[] = {{7, 7, -1}, {10, 1, 0}, {18, 1, 8}, {3, 3, -1}, {150, 9, 9}, {99, 9, 9}, {0, 0, -1}};
  for (const Case& c : cases) {
    combo->SetIcon(c.num);
    EXPECT_EQ(shows(combo->num1.Get()), combo->icons[static_cast<size_t>(c.tens)]) << c.num;
    EXPECT_EQ(combo->num2->ActiveSelf(), c.units >= 0) << c.num;
    if (c.units >= 0) {
      EXPECT_EQ(shows(combo->num2.Get()), combo->icons[static_cast<size_t>(c.units)]) << c.num;
    }
  }
}

TEST_F(BoardPiecesTest, ABlockLandsWithinAQuarterUnitOfAFreeCell) {
  Boot();
  GameLogic::Instance().ThisIsShow(true);
  Frames(1);  // cells record their positions before their first frame
  auto tpl = Resources::Load<NodeTemplate>("prefabs/game/Block");
  SceneNode* node = SceneLoader::Instantiate(*tpl, nullptr);
  auto* block = node->GetComponent<Block>();
  Vec3 cell12 = GameLogic::Instance().CellArr()[12]->thisPos;
  // The offsets lie on either side of the limit: 0.26 is refused, 0.25 still accepted.
  node->SetWorldPosition(cell12 + Vec3{0.26f, 0, 0});
  EXPECT_FALSE(block->CheckThisIsInRange());
  node->SetWorldPosition(cell12 + Vec3{0.25f, 0, 0});
  // Must pass before the target is read and before the block is moved to it below.
  ASSERT_TRUE(block->CheckThisIsInRange());
  // Node names count from 1: square 12 is row 1, column 3, hence cell4 in cellNode2.
  EXPECT_EQ(block->TargetNode()->Name(), "cell4");
  EXPECT_EQ(block->TargetNode()->Parent()->Name(), "cellNode2");
  PlayerConfig::Instance().playerData = DefaultPlayerData();
  block->InitSprite(3);
  block->SetToTargetParent();
  EXPECT_EQ(node->Name(), "block_12");
  EXPECT_EQ((*Record().BoardDataColor)[12], 3);
  EXPECT_EQ(node->GetComponent<SpriteRenderer>()->sortingLayer, SortingLayer::Element);
  EXPECT_EQ(node->GetComponent<SpriteRenderer>()->sortingOrder, 10);
  // A taken cell is no target any more, and a second block stays where it is.
  SceneNode* other = SceneLoader::Instantiate(*tpl, nullptr);
  other->SetWorldPosition(cell12);
  EXPECT_FALSE(other->GetComponent<Block>()->CheckThisIsInRange());
}

// The cells keep their colour: the landing preview shows where a piece lands.
TEST_F(BoardPiecesTest, CellsUnderADraggedPieceTriggerUntilItLeavesAndThePreviewShowsTheLanding) {
  Boot();
  ContinueWith(Saved({}, {{{"o"}}, {}, {}}));
  auto& cells = GameLogic::Instance().CellArr();
  // Square 40 is row 4, column 4, the middle of the board.
  Vec2 over40 = AutoPlayer(*program).DropPoint(0, 40);
  SceneNode* piece = Piece(0).Owner();
  Vec2 from = Camera::Main()->WorldToScreenPoint(piece->WorldPosition());
  Engine& engine = program->GetEngine();
  // The press comes first, on the piece itself, and gets its own step; the move to the board
  // follows as a drag.
  engine.OverridePointer(PointerSample{true, from, 0});
  program->Step();
  engine.OverridePointer(PointerSample{true, over40, 0});
  Frames(2);
  auto color = [&](int x) { return cells[static_cast<size_t>(x)]->Owner()->GetComponent<SpriteRenderer>()->color; };
  EXPECT_EQ(color(40), Color::White());
  EXPECT_TRUE(cells[40]->isTriggering);
  // Stops the test if the preview is empty, since element 0 is read next.
  ASSERT_EQ(LandingGhost::Find()->Shown().size(), 1u);
  EXPECT_LT(Distance(LandingGhost::Find()->Shown()[0], cells[40]->thisPos), 1e-4f);
  // Moving away ends the overlap and the highlight with it.
  engine.OverridePointer(PointerSample{true, from, 0});
  Frames(2);
  EXPECT_EQ(color(40), Color::White());
  EXPECT_FALSE(cells[40]->isTriggering);
  EXPECT_TRUE(LandingGhost::Find()->Shown().empty()) << "over its own slot it lands nowhere";
  engine.OverridePointer(PointerSample{false, from, 0});
  Settle();
  engine.OverridePointer(std::nullopt);
  EXPECT_TRUE(Occupied().empty());
}

}  // namespace
}  // namespace nf
