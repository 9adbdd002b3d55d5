#include "rules/scoring.h"

#include <gtest/gtest.h>

namespace nf {
namespace {

TEST(ScoringTest, TheWorkedCombosAndThePlacePoints) {
  GameDataManager data;
  // The worked table: moves of 1, 1, 2, 0 and 3 groups from a counter of 0.
  struct Case {
    int32_t groups;
    ClearScore after;
  } moves[] = {
      {1, {1, 180, false}}, {1, {2, 280, true}}, {2, {4, 660, true}}, {0, {0, 0, false}}, {3, {3, 740, true}},
  };
  int32_t combo = 0;
  for (const Case& m : moves) {
    ClearScore got = ScoreClear(data, combo, m.groups);
    EXPECT_EQ(got, m.after) << "groups " << m.groups << " from combo " << combo;
    combo = got.comboCount;
  }
  // A combo carried from before starts higher; six groups at once from 0.
  EXPECT_EQ(ScoreClear(data, 5, 1), (ClearScore{6, 680, true}));
  EXPECT_EQ(ScoreClear(data, 0, 6), (ClearScore{6, 1580, true}));
  EXPECT_EQ(PlacePoints(data, 0), 0);
  EXPECT_EQ(PlacePoints(data, 5), 50);
}

}  // namespace
}  // namespace nf
