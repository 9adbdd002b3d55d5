/*
 * Pins down how the dealer turns scores and random draws into pieces, with plain integers in place
 * of shapes. Refresh grows the pool by level and may reshuffle the bag, EnsureBag refills a bag
 * that is too short, and Draw takes pieces out of it with a colour and a turn. Several tests run a
 * second source from the same seed beside the dealer's, so the number and order of draws are fixed
 * as well as the results.
 */
#include "rules/dealer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace nf {
namespace {

// Tables of plain numbers: base 0..5, normal 10..12, hard 20..22.
const std::array<std::vector<int>, 3> TABLES = {
    std::vector<int>{0, 1, 2, 3, 4, 5}, std::vector<int>{10, 11, 12}, std::vector<int>{20, 21, 22}};
// The written return type keeps this a reference to the table, not a copy. A level outside 0 to 2
// throws.
const auto Tables = [](int level) -> const std::vector<int>& { return TABLES.at(static_cast<size_t>(level)); };
// The entry at index i is the score that lifts level i to level i + 1.
constexpr std::array<int32_t, 2> THRESHOLDS{5000, 10000};
constexpr std::array<int32_t, 4> ANGLES{0, 90, 180, 270};

// Takes a copy, so the caller's order stays intact; used to compare bags whatever their order.
std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ShuffleBagTest, SmallBagsAndTheDrawPattern) {
  RandomSource source(3);
  std::vector<int> none, one{7}, two{1, 2};
  EXPECT_TRUE(ShuffleBag(none, source).empty());
  EXPECT_EQ(ShuffleBag(one, source), std::vector<int>{7});
  // i = 0 draws j = 0 (no swap), i = 1 draws j = 0 and swaps: always reversed.
  for (uint64_t seed = 0; seed < 20; ++seed) {
    RandomSource s(seed);
    std::vector<int> pair{1, 2};
    EXPECT_EQ(ShuffleBag(pair, s), (std::vector<int>{2, 1}));
  }
  // A shuffle keeps every item, and takes exactly one draw of the source.
  RandomSource a(9), b(9);
  std::vector<int> many{0, 1, 2, 3, 4, 5, 6, 7};
  ShuffleBag(many, a);
  EXPECT_EQ(Sorted(many), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Makes by hand the one draw the shuffle should have taken. With none or two taken, the next
  // seeds would differ.
  b.NewSeed();
  EXPECT_EQ(a.NewSeed(), b.NewSeed());
}

TEST(DealerTest, RefreshBeforeADeal) {
  // Pool sizes follow the level: 6 base items, 9 with the normal table, 12 with the hard one. At
  // level 0 a score of 12000 passes both thresholds but adds only the normal table, giving 9.
  struct Case {
    const char* what;
    int32_t level;
    bool emptyPool;
    int32_t score;
    int32_t levelAfter;
    size_t poolAfter;
    bool reset;
  } cases[] = {
      {"a new game", 0, false, 0, 0, 6, true},
      {"an empty pool starts from the base table", 0, true, 120, 0, 6, false},
      {"below the first threshold", 0, false, 4999, 0, 6, false},
      {"at the first threshold", 0, false, 5000, 1, 9, true},
      {"one step a deal, even past both", 0, false, 12000, 1, 9, true},
      {"at the second threshold", 1, false, 10000, 2, 12, true},
      {"level 1 below the second threshold", 1, false, 9999, 1, 9, false},
      {"level 2 consults no threshold", 2, false, 99999, 2, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DealStore<int> store;
    DealState<int> state = store.State();
    if (!c.emptyPool) {
      Dealer<int>::InitBase(state, Tables);
      // Adds the tables of the levels already reached, so the pool is as earlier deals would have
      // left it.
      for (int l = 1; l <= c.level; ++l) state.pool->insert(state.pool->end(), TABLES[l].begin(), TABLES[l].end());
      state.level = c.level;
    }
    // 99 is in no table, so finding it afterwards shows that the bag was kept.
    state.bag = std::vector<int>{99};  // the old bag
    RandomSource source(1);
    EXPECT_EQ(Dealer<int>::Refresh(state, c.score, THRESHOLDS, Tables, source), c.reset);
    EXPECT_EQ(state.level, c.levelAfter);
    // Must stop the test on failure, since the next line dereferences the pool, which in the empty
    // case Refresh has to create.
    ASSERT_TRUE(state.pool);
    EXPECT_EQ(state.pool->size(), c.poolAfter);
    if (c.reset) {
      // A fresh shuffle of the whole pool; the old bag is gone.
      EXPECT_EQ(Sorted(*state.bag), Sorted(*state.pool));
    } else {
      EXPECT_EQ(*state.bag, std::vector<int>{99});
    }
  }
}

TEST(DealerTest, ADealTakesThreeWithColoursAndTurnsAndRefillsAShortBag) {
  for (size_t left : {0u, 1u, 2u, 3u, 6u}) {
    SCOPED_TRACE(left);
    DealStore<int> store;
    DealState<int> state = store.State();
    Dealer<int>::InitBase(state, Tables);
    state.bag = std::vector<int>(state.pool->begin(), state.pool->begin() + static_cast<long>(left));
    RandomSource source(left);
    Dealer<int>::EnsureBag(state, 3, source);
    const size_t before = state.bag->size();
    // A short bag is replaced by the whole pool, not topped up: 2 left become 6, not 8. Exactly 3
    // is enough and stays.
    EXPECT_EQ(before, left < 3 ? 6u : left);
    std::vector<int> bagBefore = *state.bag;
    Deal<int> deal = Dealer<int>::Draw(state, 3, ANGLES, source);
    ASSERT_EQ(deal.items.size(), 3u);
    ASSERT_EQ(deal.rotations.size(), 3u);
    EXPECT_EQ(state.bag->size(), before - 3);
    // The rest of the bag and the dealt items together must equal the bag before, so nothing is
    // dealt twice or lost.
    std::vector<int> together = *state.bag;
    together.insert(together.end(), deal.items.begin(), deal.items.end());
    EXPECT_EQ(Sorted(together), Sorted(bagBefore));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(deal.colors[static_cast<size_t>(i)], 1);
      EXPECT_LE(deal.colors[static_cast<size_t>(i)], 4);
      // 270 stands in ANGLES but is not dealt, because the turn is drawn with Range(0, 3), whose
      // upper end is excluded.
      EXPECT_NE(deal.rotations[static_cast<size_t>(i)], 270);
      EXPECT_EQ(deal.rotations[static_cast<size_t>(i)] % 90, 0);
    }
  }
}

TEST(DealerTest, TheDrawsComeInTheGamesOrder) {
  // Per slot: the position in the bag, the colour, then the turn.
  RandomSource source(42), mirror(42);
  DealStore<int> store;
  store.bag = std::vector<int>{0, 1, 2, 3, 4};
  DealState<int> state = store.State();
  Deal<int> deal = Dealer<int>::Draw(state, 3, ANGLES, source);
  std::vector<int> bag{0, 1, 2, 3, 4};
  for (size_t i = 0; i < 3; ++i) {
    // The range shrinks with the bag, so the three slots draw from 5, 4 and 3 positions.
    int k = mirror.Range(0, static_cast<int>(bag.size()));
    EXPECT_EQ(deal.items[i], bag[static_cast<size_t>(k)]);
    EXPECT_EQ(deal.colors[i], mirror.Range(1, 5));
    // Erasing keeps the others in order, which later positions depend on: with k = 1 twice, the
    // items are 1 and then 2.
    bag.erase(bag.begin() + k);
    EXPECT_EQ(deal.rotations[i], ANGLES[static_cast<size_t>(mirror.Range(0, 3))]);
  }
}

TEST(GameSeedTest, EachGameOfEachRunHasItsOwnSeed) {
  // Also requires GameSeed to be usable at compile time.
  static_assert(Random::GameSeed(1, 1) == Random::GameSeed(1, 1));
  std::vector<uint64_t> seeds;
  // Gives 200 seeds, with swapped pairs such as (1, 2) and (2, 1) among them, so a mix that
  // ignored which number is the run would collide.
  for (uint64_t run = 0; run < 4; ++run)
    for (uint64_t game = 1; game <= 50; ++game) seeds.push_back(Random::GameSeed(run, game));
  std::sort(seeds.begin(), seeds.end());
  // After sorting, equal seeds would be neighbours, so finding no such pair proves all are
  // distinct.
  EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

}  // namespace
}  // namespace nf
