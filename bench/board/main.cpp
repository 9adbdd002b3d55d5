// Moves per second of the built-in player's choice on the board model alone:
// whole games of the three shape tables' pieces, dealt three at a time in
// random turns, each move chosen by AutoPlayer::BestMove, placed, and its
// full groups cleared, with no scene, no frames and no saves. Prints the min
// and the median of RUNS runs; exits 1 when the median misses the target.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/balance.h"
#include "bench/median.h"
#include "data/board.h"

namespace {

using nf::bench::Median;

using Clock = std::chrono::steady_clock;
constexpr double TARGET_MOVES_PER_SECOND = 100000;
constexpr int RUNS = 5;
constexpr long MOVES_PER_RUN = 200000;

// Every shape of the shipped tables in each of its four turns; none when
// they cannot be read.
std::vector<nf::Shape> AllPieces(std::string& error) {
  std::array<nf::ShapeSet, 3> tables;
  std::vector<nf::Shape> pieces;
  if (!nf::ReadShapeTables(std::filesystem::path(NINEFOLD_ASSET_DIR) / "Excels", tables, error)) return pieces;
  for (const nf::ShapeSet& table : tables)
    for (const nf::ShapeGrid& grid : table)
      for (int rotation : {0, 90, 180, 270}) pieces.push_back(nf::Shape::FromGrid(grid, rotation));
  return pieces;
}

// Plays games until `moves` moves are made; the moves per second.
double Run(const std::vector<nf::Shape>& kinds, long moves, unsigned seed, long& games) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, kinds.size() - 1);
  nf::Board board;
  std::vector<const nf::Shape*> slots(3, nullptr);
  auto deal = [&] {
    for (auto& slot : slots) slot = &kinds[pick(rng)];
  };
  deal();
  long made = 0;
  games = 1;
  auto start = Clock::now();
  while (made < moves) {
    std::optional<nf::AutoPlayer::Move> move = nf::AutoPlayer::BestMove(board, slots);
    if (!move) {  // game over: a new game
      board = nf::Board();
      deal();
      ++games;
      continue;
    }
    board.Place(*slots[static_cast<size_t>(move->slot)], move->anchor);
    board.Clear(board.FullGroups());
    slots[static_cast<size_t>(move->slot)] = nullptr;
    if (std::all_of(slots.begin(), slots.end(), [](const nf::Shape* s) { return s == nullptr; })) deal();
    ++made;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(made) / seconds;
}

}  // namespace

int main() {
  std::string error;
  std::vector<nf::Shape> kinds = AllPieces(error);
  if (kinds.empty()) {
    std::fprintf(stderr, "bench_board: %s\n", error.empty() ? "the shape tables are empty" : error.c_str());
    return 1;
  }
  std::vector<double> rates;
  long games = 0;
  for (int run = 0; run < RUNS; ++run) rates.push_back(Run(kinds, MOVES_PER_RUN, static_cast<unsigned>(run + 1), games));
  double median = Median(rates);
  std::printf("%zu pieces, %ld moves a run (%ld games in the last), %d runs\n", kinds.size(), MOVES_PER_RUN, games,
              RUNS);
  std::printf("board model moves: min %.0f, median %.0f moves/s (target >= %.0f) %s\n",
              *std::min_element(rates.begin(), rates.end()), median,
              TARGET_MOVES_PER_SECOND, median >= TARGET_MOVES_PER_SECOND ? "met" : "MISSED");
  return median >= TARGET_MOVES_PER_SECOND ? 0 : 1;
}
