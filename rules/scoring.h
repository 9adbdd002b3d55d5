#pragma once

#include <cstdint>

#include "data/game_data_manager.h"

namespace nf {

// The score and combo arithmetic of a move, without the scene: the game's
// GameLogic and the simulator both score through these, with the constants
// and formulas of GameDataManager.

// What a move's clear does to the combo counter and the score.
struct ClearScore {
  int32_t comboCount = 0;  // the counter after the move
  int32_t gain = 0;        // points the clear adds
  bool badge = false;      // whether the combo badge shows (it shows comboCount - 1)
  bool operator==(const ClearScore&) const = default;
};

// Points for placing a piece of `blocks` blocks.
inline int32_t PlacePoints(const GameDataManager& data, int32_t blocks) { return data.GetAddGameData(blocks); }

// A move that completed `groups` full rows, columns and boxes (0: none) with
// the counter at `comboCount` before it. A clearing move adds its groups to
// the counter and is scored with the new count; a move that clears nothing
// drops the counter to 0 and scores nothing.
inline ClearScore ScoreClear(const GameDataManager& data, int32_t comboCount, int32_t groups) {
  if (groups <= 0) return ClearScore{0, 0, false};
  int32_t combo = comboCount + groups;
  return ClearScore{combo, data.GetClearGameData(groups, combo), combo > 1};
}

}  // namespace nf
