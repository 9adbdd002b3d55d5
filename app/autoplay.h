#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/strategy.h"
#include "data/board.h"
#include "engine/math.h"

namespace nf {

class Program;
class BlockGroup;

// A built-in player: each turn it picks a placement that fits (by its
// strategy: the built-in one prefers clears) and performs it through the real
// pointer path: press on the piece in its slot, one held frame with every
// block over its target cell, release there.
class AutoPlayer {
 public:
  struct Move {
    int slot = -1;
    int anchor = -1;  // board index the piece's grid origin lands on
    int score = 0;    // heuristic value; higher is better
  };
  struct GameResult {
    int score = 0;
    int moves = 0;
    int best = 0;
  };

  // `frameLimit` > 0 stops the play after that many frames. Play seeds game
  // K with Random::GameSeed(runSeed, K) and plays it with `strategy`.
  explicit AutoPlayer(Program& program, int frameLimit = 0, Strategy strategy = Strategy::BuiltIn,
                      uint64_t runSeed = 1)
      : program_(program), frameLimit_(frameLimit), strategy_(strategy), runSeed_(runSeed) {}

  // Plays `games` games to game over, game K seeded as the balancing run
  // seeds its game K; one line per game on stdout. False if
  // the game stopped responding (a bug, reported on stderr) or the frame
  // limit ended the play first.
  bool Play(int games, std::vector<GameResult>* results = nullptr);

  // Drives the real widgets to one screen for a picture: "home", "game",
  // "daily" (eight moves of the daily game), "dailyresult" (the daily played
  // to its end), "stats",
  // "settings", "homesettings", "gameover", "clear" (moves until one clears,
  // caught as it animates), "drag" (a piece held where it would complete a
  // group, with its landing preview), "keys" (the same held by the keys),
  // "focus" (the pause dialog opened with Esc, its focus ring showing) or
  // "banner" (the last needs a best score in the store). False for an
  // unknown name or a stuck game.
  bool ShowScreen(const std::string& screen);

  // Plays the next moves with `strategy`, its random draws from `seed`.
  void UseStrategy(Strategy strategy, uint64_t seed) { player_ = PlayerOfGame(strategy, seed); }
  // The strategy's placement on the current board, if any piece fits.
  std::optional<Move> ChooseMove();
  // The built-in strategy's choice, on the board model alone: `pieces[slot]`
  // is the piece waiting in that slot, null for none. Prefers the placement
  // that clears the most groups, then bigger pieces, then snug ones that
  // touch filled squares and edges; the first of equals, slots then anchors
  // in order (BuiltInPlacement).
  static std::optional<Move> BestMove(const Board& board, const std::vector<const Shape*>& pieces);
  // Drags the piece of `move.slot` onto `move.anchor` through the pointer.
  void Perform(const Move& move);
  // The same drag without the release: the piece stays held over its place.
  void Hold(const Move& move);
  // Screen point that, held while dragging the piece of `slot`, puts the block
  // at piece offset (0-based row, column) of its grid origin over `anchor`.
  Vec2 DropPoint(int slot, int anchor) const;

 private:
  bool StepUntil(const char* what, int maxFrames, bool fast, bool (*done)(const AutoPlayer&));
  // Plays moves until `count` are made or the game is over.
  bool PlayMoves(int count, int* made);
  bool Settled() const;
  // Clicks the button at `path` of the open view `view` through the pointer.
  bool ClickButton(const char* view, const char* path);
  // One frame that takes `keys`, pressed and let go in order, as its key events.
  bool PressKeys(const std::vector<int>& keys);
  // Picks the piece of `move.slot` with its digit key and moves it over
  // `move.anchor` with the arrow keys; false when the keys did not get it there.
  bool HoldByKeys(const Move& move);
  bool Frame(bool fast);
  Program& program_;
  int frameLimit_ = 0;
  int frames_ = 0;
  Strategy strategy_ = Strategy::BuiltIn;
  uint64_t runSeed_ = 1;
  PlayerOfGame player_{Strategy::BuiltIn, 0};
};

}  // namespace nf
