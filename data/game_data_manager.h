#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "data/board.h"
#include "data/shape_config.h"
#include "startup/singleton.h"

namespace nf {

// The fixed numbers of the game and the three shape tables (base, normal,
// hard, appended once by start-up).
class GameDataManager : public Singleton<GameDataManager> {
 public:
  std::vector<SpecShapeConfig> SpecShapeConfigs;
  std::array<int32_t, 4> RotateAngles{0, 90, 180, 270};
  std::array<int32_t, 2> DifficultyData{5000, 10000};
  // SudokuArr[k][j]: board index of the j-th cell of box k, row by row.
  std::array<std::array<int32_t, 9>, 9> SudokuArr = MakeSudokuArr();
  int32_t addBlockScore = 10;
  int32_t clearBlockScore = 20;
  int32_t comboBlockScore = 100;

  // Points of a move that cleared `winLineCount` groups at combo `comboCount`.
  int32_t GetClearGameData(int32_t winLineCount, int32_t comboCount) const {
    return winLineCount * clearBlockScore * 9 + comboBlockScore * (comboCount - 1);
  }
  // Points for placing a piece of `addCount` blocks.
  int32_t GetAddGameData(int32_t addCount) const { return addCount * addBlockScore; }

 private:
  static constexpr std::array<std::array<int32_t, 9>, 9> MakeSudokuArr() {
    std::array<std::array<int32_t, 9>, 9> arr{};
    for (int k = 0; k < 9; ++k)
      for (size_t j = 0; j < 9; ++j) arr[static_cast<size_t>(k)][j] = Board::BoxSquares(k)[j];
    return arr;
  }
};

}  // namespace nf
