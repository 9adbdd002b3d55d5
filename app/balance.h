#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/strategy.h"
#include "data/shape_config.h"
#include "rules/game_model.h"

namespace nf {

// The balancing run (--balance): many games of a built-in player on the
// board model, with the game's own dealing, scoring, combos and placement
// check, for whoever edits the shape tables. No scene, no store.
struct BalanceOptions {
  int games = 1000;
  uint64_t seed = 1;  // the run's seed; game K is seeded Random::GameSeed(seed, K)
  Strategy strategy = Strategy::BuiltIn;
  std::filesystem::path tables;  // folder of the three shape tables
  std::filesystem::path report;  // folder for games.csv, shapes.csv and the page; empty: none
  int jobs = 0;                  // threads; 0: one per core this process may run on
  // With a baseline the run plays the same games on both sets of tables and
  // reports the changes: the folder of the baseline's tables, and the seed
  // of its games (the run's seed unless another is asked for).
  std::optional<std::filesystem::path> baseline;
  uint64_t baselineSeed = 1;
};

// What one game did.
struct GameStats {
  int number = 0;  // 1-based, as --autoplay counts its games
  uint64_t seed = 0;
  int32_t score = 0;
  int moves = 0;
  int32_t level = 0;                  // the highest difficulty level reached
  std::array<int, 2> levelMove{-1, -1};  // moves made when level 1 and 2 were reached; -1: never
  std::array<int, 3> movesAt{};       // moves made at each level
  std::array<int, 3> groupsAt{};      // groups cleared at each level
  int64_t comboSum = 0;               // the combo counter after each clearing move, summed
  int clearingMoves = 0;
  int32_t longestCombo = 0;
  int32_t endCombo = 0;               // the counter the game leaves to the next one
  std::vector<int> stuck;             // shapes still waiting in a slot at game over
  std::vector<int> dealt;             // times each catalog shape was dealt
  bool capped = false;                // stopped at the move cap, not by game over
  std::vector<int32_t> scoreAfter;    // the score after each move
  std::vector<int> combos;            // [c]: clearing moves after which the counter stood at c (capped at COMBO_BINS - 1)
};

// Combo counters above this are counted with it.
inline constexpr int COMBO_BINS = 31;

// The three tables of `folder`: BaseShapeConfig.txt, NormalShapeConfig.txt
// and HardShapeConfig.txt, read as start-up reads them. False with `error`
// when one cannot be read, or (with `strict`) when the table check finds
// anything wrong in one: `error` then names each problem as FILE:LINE: WHAT,
// one a line.
bool ReadShapeTables(const std::filesystem::path& folder, std::array<ShapeSet, 3>& tables, std::string& error,
                     bool strict = true);

// One game with seed `seed`, the combo counter starting at `comboCount`.
GameStats PlayOneGame(const ShapeCatalog& catalog, Strategy strategy, uint64_t seed, int32_t comboCount = 0);

// Games 1 to `games` of a run seeded `runSeed`, each starting at combo 0,
// spread over `threads` threads; the result is the same for any count.
std::vector<GameStats> PlayGames(const ShapeCatalog& catalog, Strategy strategy, uint64_t runSeed, int games,
                                 int threads);

// The one-screen text summary: nothing in it changes between two runs of the
// same command (the timing goes to the terminal only).
std::string BalanceSummary(const ShapeCatalog& catalog, const std::vector<GameStats>& games,
                           const BalanceOptions& options);

// Threads the machine lets this process run on.
int UsableCores();

struct ProgramOptions;
// The run the command line asks for; the default tables are found through
// the asset folder. Throws std::runtime_error when there is none.
BalanceOptions BalanceOptionsFrom(const ProgramOptions& options);

// The whole run: reads the tables, plays, prints the summary on stdout and,
// with a report folder, writes the files and the page. The exit code.
int RunBalance(const BalanceOptions& options);

}  // namespace nf
