#include "app/strategy.h"

#include <bit>
#include <vector>

namespace nf {

std::optional<Strategy> StrategyNamed(const std::string& name) {
  if (name == "builtin") return Strategy::BuiltIn;
  if (name == "random") return Strategy::Random;
  return std::nullopt;
}

const char* StrategyName(Strategy strategy) { return strategy == Strategy::Random ? "random" : "builtin"; }

std::optional<Placement> BuiltInPlacement(const Board& board, const Hand& hand) {
  const int fullBefore = std::popcount(board.FullGroups());
  std::optional<Placement> best;
  for (size_t slot = 0; slot < hand.size(); ++slot) {
    const Shape* shape = hand[slot];
    if (!shape) continue;
    for (int a = 0; a < Board::SQUARES; ++a) {
      if (!board.Fits(*shape, a)) continue;
      Board after = board;
      after.Place(*shape, a);
      int touching = 0;
      for (const Shape::Offset& o : shape->Blocks()) {
        int x = Board::Landing(a, o), row = Board::Row(x), col = Board::Column(x);
        const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
          int nr = row + dr[k], nc = col + dc[k];
          if (nr < 0 || nr > 8 || nc < 0 || nc > 8 || board.Occupied(Board::Index(nr, nc))) ++touching;
        }
      }
      int value = 1000 * (std::popcount(after.FullGroups()) - fullBefore) + 10 * shape->Size() + touching;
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
