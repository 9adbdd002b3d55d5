/*
 * Plays the rules through GameModel alone, with no scene, frames or stored record. Small hand-made
 * catalogs leave little to chance: the seed picks the pieces, while the shapes in each table keep
 * every expected fit and score fixed. One test looks at the opening deal, the other carries a
 * single game through placing, clearing, combo reset and refused moves.
 */
#include "rules/game_model.h"

#include <gtest/gtest.h>

namespace nf {
namespace {

const ShapeGrid SINGLE{{"o"}};
const ShapeGrid BAR{{"o", "o", "o"}};

TEST(GameModelTest, ANewGameDealsThreeBasePiecesOnAnEmptyBoard) {
  ShapeCatalog catalog({ShapeSet{SINGLE, BAR, SINGLE, BAR}, ShapeSet{BAR}, ShapeSet{BAR}});
  GameDataManager data;
  GameModel game(catalog, data, 5);
  EXPECT_EQ(game.Score(), 0);
  EXPECT_EQ(game.Level(), 0);
  EXPECT_TRUE(game.GetBoard().Occupied().Empty());
  for (int i = 0; i < 3; ++i) {
    const GameModel::Slot& s = game.Slots()[static_cast<size_t>(i)];
    ASSERT_TRUE(s.Waiting());
    // BAR is in all three tables, so the shape alone would not show which one it came from; the
    // table index does.
    EXPECT_EQ(catalog.At(s.item).table, 0);
    EXPECT_TRUE(s.rotation == 0 || s.rotation == 90 || s.rotation == 180);
    EXPECT_TRUE(game.Fits(i));
  }
  EXPECT_FALSE(game.Over());
  // The same seed deals the same pieces.
  GameModel again(catalog, data, 5);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again.Slots()[i].item, game.Slots()[i].item);
}

TEST(GameModelTest, MovesScoreClearComboAndDeal) {
  // With one-square shapes in each table, whatever is dealt can fill exactly the square it is
  // played on.
  ShapeCatalog catalog({ShapeSet{SINGLE, SINGLE, SINGLE}, ShapeSet{SINGLE}, ShapeSet{SINGLE}});
  GameDataManager data;
  GameModel game(catalog, data, 1, 0);
  // Nine single blocks along row 0; every third move deals anew.
  for (int x = 0; x < 9; ++x) {
    GameModel::MoveOutcome out = game.Play(x % 3, x);
    EXPECT_EQ(out.placePoints, 10);
    EXPECT_EQ(out.dealt, x % 3 == 2) << x;
    EXPECT_EQ(out.groups, x == 8 ? 1 : 0) << x;
  }
  EXPECT_EQ(game.Score(), 90 + 180);
  EXPECT_EQ(game.ComboCount(), 1);
  EXPECT_TRUE(game.GetBoard().Occupied().Empty());
  // The ninth move dealt again, so slot 0 has a piece; clearing nothing resets the combo.
  GameModel::MoveOutcome quiet = game.Play(0, 40);
  EXPECT_EQ(quiet.clear, (ClearScore{0, 0, false}));
  EXPECT_EQ(game.ComboCount(), 0);
  EXPECT_EQ(game.Moves(), 10);
  EXPECT_THROW(game.Play(0, 41), std::logic_error);   // slot 0 is placed
  EXPECT_THROW(game.Play(1, 40), std::logic_error);   // square 40 is taken
  EXPECT_THROW(ShapeCatalog({ShapeSet{}, ShapeSet{BAR}, ShapeSet{BAR}}), std::invalid_argument);
}

}  // namespace
}  // namespace nf
