#pragma once

#include <array>
#include <optional>
#include <string>

#include "data/board.h"
#include "engine/random.h"

namespace nf {

// How a built-in player picks its moves, on the board model alone: the
// player that drives the real game (--autoplay) and the balancing run use
// the same choice for the same board and pieces.
enum class Strategy {
  BuiltIn,  // clears first, then snug placements (the game's built-in player)
  Random,   // any placement that fits, uniformly: a floor to compare with
};

// "builtin" or "random"; nullopt for any other name.
std::optional<Strategy> StrategyNamed(const std::string& name);
const char* StrategyName(Strategy strategy);

struct Placement {
  int slot = -1;
  int anchor = -1;  // board index the piece's grid origin lands on
  int value = 0;    // the built-in player's rating; higher is better
};

// The waiting pieces a player may pick up, by slot: the piece as turned, or
// nullptr for a placed or dimmed one.
using Hand = std::array<const Shape*, 3>;

// The built-in player's move: of every (slot, anchor) where a piece fits,
// in slot then anchor order, the first with the highest rating (1000 per
// group it completes, 10 per block, 1 per side touching a filled square or
// the edge). Nullopt when nothing fits.
std::optional<Placement> BuiltInPlacement(const Board& board, const Hand& hand);
// A placement drawn uniformly from every (slot, anchor) where a piece fits;
// one draw from `source` when any fits, none otherwise.
std::optional<Placement> RandomPlacement(const Board& board, const Hand& hand, RandomSource& source);

// A player of one game: the strategy with its own random source (seeded
// from the game's seed, apart from the deal's), so the deal draws the same
// whatever the player does.
class PlayerOfGame {
 public:
  PlayerOfGame(Strategy strategy, uint64_t gameSeed) : strategy_(strategy), source_(Random::GameSeed(gameSeed, 0)) {}
  std::optional<Placement> Choose(const Board& board, const Hand& hand) {
    return strategy_ == Strategy::Random ? RandomPlacement(board, hand, source_) : BuiltInPlacement(board, hand);
  }

 private:
  Strategy strategy_;
  RandomSource source_;
};

}  // namespace nf
