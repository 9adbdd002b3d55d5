#include "app/autoplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace nf {
namespace {

Board Filled(std::initializer_list<int> squares) {
  Board b;
  for (int x : squares) b.Set(x, true);
  return b;
}

Shape Bar(int length) {
  std::vector<Shape::Offset> blocks;
  for (int c = 0; c < length; ++c) blocks.push_back({0, c});
  return Shape(std::move(blocks));
}

// The built-in player's choice on the board model: a clear beats a bigger
// piece, a bigger piece beats a snug one, and nothing fitting is no move.
TEST(AutoPlayerTest, BestMovePrefersClearsThenSizeThenSnugness) {
  Shape one = Bar(1), two = Bar(2), five = Bar(5);
  // Row 0 holds all but its last square: the single block there clears it.
  Board almost = Filled({0, 1, 2, 3, 4, 5, 6, 7});
  auto clear = AutoPlayer::BestMove(almost, {&five, &one, nullptr});
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->slot, 1);
  EXPECT_EQ(clear->anchor, 8);
  // On an empty board the longer piece wins, snug in a corner.
  auto big = AutoPlayer::BestMove(Board(), {&two, nullptr, &five});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->slot, 2);
  EXPECT_EQ(big->anchor, 0);
  // A full board but for one square takes no bar of two.
  Board full(SquareSet::All());
  full.Set(40, false);
  EXPECT_FALSE(AutoPlayer::BestMove(full, {&two, &five, nullptr}));
  EXPECT_FALSE(AutoPlayer::BestMove(Board(), {nullptr, nullptr, nullptr}));
}

}  // namespace
}  // namespace nf
