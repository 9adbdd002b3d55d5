/*
 * Picks a placement by trying each waiting piece at every anchor of the board model, then either
 * rating the results or drawing one at random. Empty slots and misfits are skipped, and the board
 * itself is never changed.
 */
#include "app/strategy.h"

#include <bit>
#include <vector>

#include "data/game_data_manager.h"
#include "rules/move_rule.h"

namespace nf {

std::optional<Strategy> StrategyNamed(const std::string& name) {
  if (name == "builtin") return Strategy::BuiltIn;
  if (name == "random") return Strategy::Random;
  return std::nullopt;
}

const char* StrategyName(Strategy strategy) { return strategy == Strategy::Random ? "random" : "builtin"; }

std::optional<Placement> BuiltInPlacement(const Board& board, const Hand& hand) {
  const GameDataManager& data = GameDataManager::Instance();
  // Groups already full are subtracted below, so a move earns only what it adds.
  const int fullBefore = std::popcount(board.FullGroups());
  std::optional<Placement> best;
  for (size_t slot = 0; slot < hand.size(); ++slot) {
    const Shape* shape = hand[slot];
    if (!shape) continue;
    for (int a = 0; a < Board::SQUARES; ++a) {
      if (!board.Fits(*shape, a)) continue;
      // The combo is passed as 0 because the rating reads only the groups and the landed squares.
      const MoveOutcome move = PlayMove(board, *shape, a, 0, data);
      int value = 1000 * (move.groups - fullBefore) + 10 * shape->Size() + board.ContactSides(move.landed);
      // Two new groups, 4 blocks and 5 touching sides rate 2045. The strict comparison keeps the
      // earlier placement on a tie.
      if (!best || value > best->value) best = Placement{static_cast<int>(slot), a, value};
    }
  }
  return best;
}

std::optional<Placement> RandomPlacement(const Board& board, const Hand& hand, RandomSource& source) {
  std::vector<Placement> all;
  for (size_t slot = 0; slot < hand.size(); ++slot) {
    if (!hand[slot]) continue;
    for (int a = 0; a < Board::SQUARES; ++a)
      if (board.Fits(*hand[slot], a)) all.push_back(Placement{static_cast<int>(slot), a, 0});
  }
  if (all.empty()) return std::nullopt;
  return all[static_cast<size_t>(source.Range(0, static_cast<int>(all.size())))];
}

}  // namespace nf
