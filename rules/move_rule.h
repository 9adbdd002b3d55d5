#pragma once

#include <cstdint>
#include <vector>

#include "data/board.h"
#include "data/game_data_manager.h"
#include "rules/scoring.h"

namespace nf {

// What one move does to the board and the score, worked out on the board
// model alone. The game applies it step by step to its scene and record (and
// animates it), the built-in player rates its choices by it, and the
// balancing run plays whole games with it: all three share this one rule.
struct MoveOutcome {
  SquareSet landed;           // the squares the piece's blocks took
  Board placed;               // the board with the piece on it, before the clear
  Board::GroupSet full = 0;   // the full rows, columns and boxes (bit k: group k)
  int groups = 0;             // how many
  std::vector<int> cleared;   // their squares, each once, in the order the clear frees them
  Board after;                // the board once they are cleared
  int32_t placePoints = 0;    // for the placed blocks
  ClearScore clear;           // the combo counter after the move, the clear's points, the badge
  int32_t Points() const { return placePoints + clear.gain; }
};

// The move that puts a block on each square of `landed` (none are taken on
// `board`) with the combo counter at `comboCount` before it: the blocks
// score, every group full afterwards clears and scores with the combo, and a
// move that completes nothing drops the counter to 0. An empty `landed` is
// the release of an emptied piece: nothing placed, nothing scored, the
// counter dropped unless a group was already full.
MoveOutcome PlayMove(const Board& board, SquareSet landed, int32_t comboCount, const GameDataManager& data);
// The same for `shape` anchored on `anchor`; requires board.Fits(shape, anchor).
MoveOutcome PlayMove(const Board& board, const Shape& shape, int anchor, int32_t comboCount,
                     const GameDataManager& data);

}  // namespace nf
