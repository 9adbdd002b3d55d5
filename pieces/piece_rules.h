#pragma once

#include <stdexcept>
#include <vector>

#include "engine/object.h"

namespace nf {

class Cell;
class MoveWithMouse;

// What the pieces ask of the game rules, which sit above them: the rules
// implement it (GameLogic) and install the way to reach them once, before
// main. The pieces never name the rules.
class PieceRules {
 public:
  // How the pieces reach the rules; may create them on first use.
  using Finder = PieceRules& (*)();

  // The installed rules. Throws std::logic_error when nothing is installed.
  static PieceRules& Get() {
    if (!finder_) throw std::logic_error("no game rules are installed for the pieces");
    return finder_();
  }
  // Called once, during static initialisation, by the rules.
  static void Install(Finder finder) { finder_ = finder; }

  // Whether a press may pick a piece up now: false while a flow runs.
  virtual bool MayPickUp() const = 0;
  // True while a move's sequence runs or a drop waits for its turn.
  virtual bool MoveRunning() const = 0;
  // Whether a view covers the game, so that a press picks nothing up.
  virtual bool ViewOpen() const = 0;
  // Takes over the release of `piece`: the rules run its drop in turn and
  // send it back to its slot when done.
  virtual void QueueDrop(MoveWithMouse& piece) = 0;
  // The board's cells by board index (81 once the board is set up).
  virtual const std::vector<Ref<Cell>>& CellArr() const = 0;

 protected:
  PieceRules() = default;
  PieceRules(const PieceRules&) = default;
  PieceRules& operator=(const PieceRules&) = default;
  ~PieceRules() = default;

 private:
  static inline Finder finder_ = nullptr;
};

}  // namespace nf
