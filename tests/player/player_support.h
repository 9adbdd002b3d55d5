#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "player/player_data.h"

namespace nf::test {

// The record of a first run: numbers 0, empty lists and shape sets, 81 and 3 colour zeros.
inline void ExpectFirstRunRecord(const PlayerData& p) {
  using Ints = std::vector<int32_t>;
  EXPECT_EQ(p.Score + p.HistoryScore + p.ComboCount + p.DifficultyLevel, 0);
  EXPECT_EQ(p.BoardData, Ints{});
  EXPECT_EQ(p.BoardDataColor, (std::array<int32_t, 81>{}));
  EXPECT_EQ(p.TempBlockGroupDataColor, (std::array<int32_t, 3>{}));
  EXPECT_EQ(p.BaseAllBlockGroupData, ShapeSet{});
  EXPECT_EQ(p.TotalAllBlockGroupData, ShapeSet{});
  EXPECT_EQ(p.TempBlockGroupData, ShapeSet{});
  EXPECT_EQ(p.TempBlockGroupRotateData, Ints{});
}

}  // namespace nf::test
