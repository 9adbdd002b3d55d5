#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/board.h"
#include "data/game_data_manager.h"
#include "data/shape_config.h"
#include "engine/random.h"
#include "rules/daily.h"
#include "rules/dealer.h"
#include "rules/move_rule.h"
#include "rules/scoring.h"

namespace nf {

// Every shape of the three tables (base, normal, hard), each with its turned
// forms, under a number of its own: what a game without the scene deals.
class ShapeCatalog {
 public:
  struct Entry {
    int table = 0;  // 0 base, 1 normal, 2 hard
    int index = 0;  // position in its table
    ShapeGrid grid;
    std::array<Shape, 4> turned;  // by rotation / 90
    // The shape as one line: its rows from the top, "o" a block and "." a
    // gap, rows joined by "/" (for example "oo/o.").
    std::string Sketch() const;
  };

  // Throws std::invalid_argument when the base table is empty: no game can
  // be dealt from it.
  explicit ShapeCatalog(const std::array<ShapeSet, 3>& tables);

  // The shape numbers of the table of `level`, in table order.
  const std::vector<int>& Table(int level) const { return tables_.at(static_cast<size_t>(level)); }
  const Entry& At(int id) const { return entries_.at(static_cast<size_t>(id)); }
  int Size() const { return static_cast<int>(entries_.size()); }
  // The table and the pattern: "base:o", "normal:oo/o.", "hard:ooo/ooo/ooo";
  // a pattern its table holds twice is "…#2" the second time.
  std::string Name(int id) const;

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> names_;
  std::array<std::vector<int>, 3> tables_;
};

// One game played by the rules of GameLogic on the board model, without a
// scene: the same dealing (through Dealer), the same move rule (PlayMove),
// the same placement check (Board::FirstFit) and the same order of random
// draws, from a source of its own. A plain value, cheap
// enough to play thousands of games a second.
class GameModel {
 public:
  struct Slot {
    int item = -1;  // shape number in the catalog; -1 once placed
    int32_t rotation = 0;
    int32_t color = 0;
    bool Waiting() const { return item >= 0; }
  };
  struct MoveOutcome {
    int32_t placePoints = 0;
    int groups = 0;     // full rows, columns and boxes the move cleared
    ClearScore clear;   // the combo counter after the move and the clear's points
    bool dealt = false; // the move placed the last piece and a new deal came
  };

  // A new game as StartGame begins one: score 0, an empty board, the pool
  // back to the base table, a fresh bag and the first deal, every draw from
  // a source seeded with `seed`. `comboCount` is the counter the previous
  // game left (a new game keeps it).
  GameModel(const ShapeCatalog& catalog, const GameDataManager& data, uint64_t seed, int32_t comboCount = 0);
  // The daily game of the day seeded `daySeed` (DailySeed): the combo
  // counter starts at 0 and deal k draws from a PortableRandom seeded with
  // DailyDealSeed(daySeed, k), as the game screen deals a daily.
  struct Daily {
    uint64_t daySeed = 0;
  };
  GameModel(const ShapeCatalog& catalog, const GameDataManager& data, Daily daily);

  const Board& GetBoard() const { return board_; }
  const std::array<Slot, 3>& Slots() const { return slots_; }
  // The piece in `slot` as turned; an empty shape once placed.
  const Shape& ShapeIn(int slot) const;
  // Whether the waiting piece of `slot` fits anywhere, as the placement check
  // finds it (the one that dims pieces). False for a placed slot.
  bool Fits(int slot) const;
  // No waiting piece fits: the game is over.
  bool Over() const;

  // Plays the piece of `slot` on `anchor`, which must be a square where it
  // fits (Board::Fits), by PlayMove, and deals when it was the last piece of
  // the deal.
  MoveOutcome Play(int slot, int anchor);

  int32_t Score() const { return score_; }
  int32_t ComboCount() const { return comboCount_; }
  int32_t Level() const { return deal_.level; }
  int Moves() const { return moves_; }
  // Deals made so far, the first one included.
  int Deals() const { return deals_; }

 private:
  void DealNext();
  template <class Source>
  void DealFrom(Source& source);

  const ShapeCatalog* catalog_;
  const GameDataManager* data_;
  RandomSource source_;
  Board board_;
  DealStore<int> deal_;
  std::array<Slot, 3> slots_{};
  int32_t score_ = 0;
  int32_t comboCount_ = 0;
  int moves_ = 0;
  int deals_ = 0;
  std::optional<uint64_t> daySeed_;  // a daily game's
};

}  // namespace nf
