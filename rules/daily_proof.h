#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_data_manager.h"
#include "rules/daily.h"
#include "rules/game_model.h"

namespace nf {

// One placement of a daily game: the slot (0 to 2) the piece waited in and
// the square (0 to 80) its grid origin landed on (Board::Fits's anchor).
struct DailyMove {
  int slot = 0;
  int anchor = 0;
  bool operator==(const DailyMove&) const = default;
};

// The moves as one line of "slot:anchor" words ("0:40 2:13 ..."), and back.
// Reading stops with nothing at the first word that is not a move.
std::string DailyMovesText(const std::vector<DailyMove>& moves);
std::optional<std::vector<DailyMove>> ParseDailyMoves(std::string_view text, size_t maxMoves);

// A finished daily game as a player shares it: the day, the score it claims
// and its moves. Its file is plain text:
//
//   ninefold daily 1
//   date 2026-12-25
//   seed 5d1f0c2e9a7b3344      (the day's seed, hex: DailySeed of the date)
//   score 12340
//   moves 97
//   0:40 1:12 2:33 ...         (16 moves a line)
//   end
struct DailyProof {
  DailyDate date;
  int32_t score = 0;
  std::vector<DailyMove> moves;
};

// Bounds on a file from outside: anything larger is refused before it is read.
constexpr size_t DAILY_PROOF_MAX_BYTES = 1 << 20;
constexpr size_t DAILY_PROOF_MAX_MOVES = 100000;

std::string WriteDailyProof(const DailyProof& proof);

// A file's text read defensively: the proof, or why the text is not one (a
// wrong header, a bad or wrong date, a cut file, a word that is no move).
struct DailyProofRead {
  std::optional<DailyProof> proof;
  std::string error;
};
DailyProofRead ParseDailyProof(std::string_view text);

// A proof replayed on the board model from the day's seed: the score the
// moves really reach, and whether the proof holds (every move fits, none
// comes after game over, the game is over after the last, the claimed score
// is the one reached). `today` refuses days that have not begun.
struct DailyVerdict {
  bool valid = false;
  int32_t score = 0;  // what the moves reached (up to the first bad one)
  int moves = 0;      // moves replayed
  std::string reason; // why it does not hold
};
DailyVerdict ReplayDaily(const ShapeCatalog& catalog, const GameDataManager& data, const DailyProof& proof,
                         const DailyDate& today);

// The first `deals` deals of the day's game as a plain player meets them:
// it places the waiting pieces slot by slot, each on the first square where
// it fits. One line a deal: "deal K: " and per slot "table#index rR cC"
// (shape, rotation, colour), slots joined by " | ". Fewer lines when that
// player's game ends first. The same lines on every platform.
std::vector<std::string> DailyOpening(const ShapeCatalog& catalog, const GameDataManager& data, const DailyDate& date,
                                      int deals);

// "12 340": thousands grouped by a space.
std::string GroupedNumber(int64_t value);
// "Ninefold daily 2026-12-25 — 12 340 points in 97 moves".
std::string DailyShareLine(const DailyDate& date, int32_t score, int moves);

}  // namespace nf
