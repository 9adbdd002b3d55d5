/*
 * Works out a move on new boards: the blocks land, full groups are found and cleared, and the
 * points follow; the board passed in stays unchanged.
 */
#include "rules/move_rule.h"

#include <bit>
#include <stdexcept>

namespace nf {

MoveOutcome PlayMove(const Board& board, SquareSet landed, int32_t comboCount, const GameDataManager& data) {
  if (board.Occupied().Intersects(landed)) throw std::logic_error("PlayMove: a block lands on a taken square");
  MoveOutcome out;
  out.landed = landed;
  out.placed = Board(board.Occupied() | landed);
  out.placePoints = PlacePoints(data, landed.Count());
  out.full = out.placed.FullGroups();
  out.groups = std::popcount(out.full);
  out.cleared = Board::SquaresOf(out.full);
  out.after = out.placed;
  // All groups were found before any square is freed, so a full row and a full column that cross
  // both clear and both count.
  out.after.Clear(out.full);
  out.clear = ScoreClear(data, comboCount, out.groups);
  return out;
}

MoveOutcome PlayMove(const Board& board, const Shape& shape, int anchor, int32_t comboCount,
                     const GameDataManager& data) {
  if (!board.Fits(shape, anchor)) throw std::logic_error("PlayMove: the piece does not fit there");
  return PlayMove(board, shape.AtOrigin().Shifted(anchor), comboCount, data);
}

}  // namespace nf
