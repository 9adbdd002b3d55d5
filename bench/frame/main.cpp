// Frame and move costs of the real game, taken mid-game: a board about half
// full (46 of 81 squares), three pieces in the tray, and for the frame
// figures one of them dragged across the board.
//
//   bench_frame             headless: the CPU of a dragging frame, and of one
//                           whole move of the built-in player from its press
//                           to settled, every frame counted
//   bench_frame --windowed  the SDL window, paced as the game runs (run it
//                           under a display, e.g. xvfb-run): the CPU per frame
//                           of the home screen and of the mid-game drag, of
//                           all the process's threads (the GL driver's
//                           included) and of the main thread alone, and
//                           the share of a core the game screen takes over
//                           10 s with nothing moving, after a clearing move,
//                           and how many of those frames drew anything
//
// Prints one "name: value unit" line per figure on stdout. The game logs as
// it does in play, every line to a log file (in the benchmark's own temporary
// folder) and warnings to stderr, so its cost is part of every figure.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/program.h"
#include "bench/median.h"
#include "engine/backend/platform.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/store.h"
#include "engine/time.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "player/player_config.h"
#include "player/player_data.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"

namespace {

using nf::bench::Median;

constexpr double BUDGET_MS = 1000.0 / 60.0;

// The board of the saved game the benchmark continues: "X" a taken square.
// No row, column or box is full, and the right-hand side leaves room.
constexpr const char* BOARD[9] = {
    "XXXX.X...", "XX.XXX...", "XXX.XX..X", "X.XXXX...", ".XXX.XX..",
    "XX.XXX...", "XXXXX..X.", "X.XXXX...", "XXX.X....",
};

double Seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double ProcessCpu() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpu() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }
double Wall() { return Seconds(CLOCK_MONOTONIC); }

// A game in progress as the store keeps it: BOARD taken in four colours, a
// small pool, and three dealt pieces that fit.
nf::PlayerData MidGameRecord() {
  nf::ShapeSet pool = {
      {{"o"}},
      {{"o", "o"}},
      {{"o", "o"}, {"o", "o"}},
      {{"o", "o", "o"}},
      {{"o", "x"}, {"o", "o"}},
      {{"o", "o", "o"}, {"x", "o", "x"}},
  };
  std::vector<int32_t> board;
  std::array<int32_t, 81> colors{};
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c)
      if (BOARD[r][c] == 'X') {
        board.push_back(9 * r + c);
        colors[static_cast<size_t>(9 * r + c)] = 1 + (r + 2 * c) % 4;
      }
  nf::ShapeSet dealt = {pool[4], pool[2], pool[3]};
  nf::ShapeSet bag = {pool[0], pool[1], pool[5]};
  return nf::PlayerData(4210, 12880, 0, 0, board, pool, bag, dealt, std::vector<int32_t>{0, 0, 90}, colors,
                        std::array<int32_t, 3>{2, 3, 1});
}

int TakenSquares() {
  int taken = 0;
  for (const auto& cell : nf::GameLogic::Instance().CellArr()) taken += cell && cell->GetThisChild() ? 1 : 0;
  return taken;
}

int PiecesInTray() {
  int pieces = 0;
  for (const auto& group : nf::GameLogic::Instance().AllBlockGroups)
    pieces += group && group->ThisIsCanClick() && group->Owner()->ChildCount() > 0 ? 1 : 0;
  return pieces;
}

bool Settled() {
  return !nf::GameLogic::Instance().MoveRunning() && !nf::GameLogic::Instance().FlowRunning() &&
         nf::UIMgr::Instance().GetView("BestScoreView") == nullptr;
}

// CPU per frame over `frames` frames, in milliseconds.
struct FrameCost {
  double all = 0;   // every thread of the process
  double main = 0;  // the thread that runs the loop
  double wall = 0;  // the frame period as it came out
};

class Bench {
 public:
  Bench(const std::filesystem::path& dir, bool windowed) {
    // The saved game is in the store before the program opens it, as after
    // a restart in the middle of a game.
    {
      auto store = nf::KeyValueStore::Open(dir / "ninefold.sqlite");
      store->SetString(nf::PlayerConfig::SLOT_KEY, nf::ToJsonText(MidGameRecord()));
    }
    nf::ProgramOptions options;
    options.headless = !windowed;
    options.dataDir = dir.string();
    options.seed = 11;
    program_ = std::make_unique<nf::Program>(options);
  }

  nf::Program& Program() { return *program_; }
  nf::Engine& Engine() { return program_->GetEngine(); }

  bool Until(bool (*done)(), int frames = 2000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      program_->Step();
    }
    return done();
  }
  void Rest(int frames) {
    for (int i = 0; i < frames; ++i) program_->Step();
  }

  bool Home() {
    return Until([] { return nf::UIMgr::Instance().GetView("HomePanel") != nullptr; });
  }

  // Continues the saved game, as the home screen's button does.
  bool ContinueMidGame() {
    nf::GameLogic::Instance().ContinueGame();
    if (!Until([] { return !nf::GameLogic::Instance().FlowRunning(); })) return false;
    Rest(30);
    int taken = TakenSquares(), pieces = PiecesInTray();
    std::printf("mid-game: %d of 81 squares taken, %d pieces in the tray\n", taken, pieces);
    return taken >= 36 && pieces == 3 && !nf::UIMgr::Instance().GetView("RewardView");
  }

  // Presses the first piece and keeps it held; DragTo moves it.
  void Press() {
    nf::SceneNode* piece = nf::GameLogic::Instance().AllBlockGroups[0]->Owner();
    from_ = nf::Camera::Main()->WorldToScreenPoint(piece->WorldPosition());
    Engine().OverridePointer(nf::PointerSample{true, from_, 0});
    program_->Step();
  }
  // The i-th sample of a sweep over the board, 120 frames from corner to corner.
  void DragTo(int i) {
    float t = static_cast<float>(i % 120) / 120.0f;
    Engine().OverridePointer(nf::PointerSample{true, {80 + 560 * t, 260 + 500 * t}, 0});
  }
  // Back to the slot without placing the piece.
  bool Release() {
    Engine().OverridePointer(nf::PointerSample{false, from_, 0});
    bool done = Until([] { return !nf::GameLogic::Instance().MoveRunning(); });
    Engine().OverridePointer(std::nullopt);
    return done;
  }

  // The median over `blocks` blocks of `frames` frames each.
  template <class F>
  FrameCost Measure(int blocks, int frames, F&& beforeEach) {
    std::vector<double> all, main, wall;
    for (int b = 0; b < blocks; ++b) {
      double p0 = ProcessCpu(), t0 = ThreadCpu(), w0 = Wall();
      for (int i = 0; i < frames; ++i) {
        beforeEach(b * frames + i);
        program_->Step();
      }
      all.push_back((ProcessCpu() - p0) * 1000.0 / frames);
      main.push_back((ThreadCpu() - t0) * 1000.0 / frames);
      wall.push_back((Wall() - w0) * 1000.0 / frames);
    }
    return {Median(all), Median(main), Median(wall)};
  }

 private:
  std::unique_ptr<nf::Program> program_;
  nf::Vec2 from_;
};

void PrintWindowed(const char* what, const FrameCost& cost) {
  std::printf("windowed %s frame, all threads: %.4f ms (%.2f%% of a 60 Hz frame)\n", what, cost.all,
              100 * cost.all / BUDGET_MS);
  std::printf("windowed %s frame, main thread: %.4f ms (%.2f%% of a 60 Hz frame)\n", what, cost.main,
              100 * cost.main / BUDGET_MS);
  std::printf("windowed %s frame period: %.3f ms\n", what, cost.wall);
}

int Headless(Bench& bench) {
  if (!bench.Home() || !bench.ContinueMidGame()) {
    std::fprintf(stderr, "the saved game did not continue mid-game\n");
    return 1;
  }
  bench.Press();
  FrameCost drag = bench.Measure(9, 300, [&](int i) { bench.DragTo(i); });
  if (!bench.Release()) return 1;

  // A move of the built-in player as it plays: its press, drag and release,
  // then every frame until the board, the tray and the score are settled,
  // at the long step the player waits with.
  nf::AutoPlayer player(bench.Program());
  nf::Platform& platform = bench.Engine().GetPlatform();
  std::vector<double> moves, frames;
  for (int m = 0; m < 40; ++m) {
    if (nf::UIMgr::Instance().GetView("RewardView")) break;
    auto move = player.ChooseMove();
    if (!move) break;
    double t0 = ProcessCpu();
    uint64_t f0 = nf::Time::frameCount();
    player.Perform(*move);
    platform.SetStep(0.25);
    for (int i = 0; i < 2000 && !Settled(); ++i) bench.Program().Step();
    moves.push_back((ProcessCpu() - t0) * 1000.0);
    frames.push_back(static_cast<double>(nf::Time::frameCount() - f0));
    bench.Engine().OverridePointer(std::nullopt);
  }
  std::printf("dragging frame, mid-game: %.4f ms (%.3f%% of a 60 Hz frame)\n", drag.all,
              100 * drag.all / BUDGET_MS);
  if (moves.size() < 10) {
    std::fprintf(stderr, "only %zu moves before the game ended\n", moves.size());
    return 1;
  }
  std::printf("move CPU, press to settled: %.4f ms (median of %zu moves, %.0f frames each)\n", Median(moves),
              moves.size(), Median(frames));
  std::printf("move CPU, slowest: %.4f ms\n", *std::max_element(moves.begin(), moves.end()));
  return 0;
}

int Windowed(Bench& bench) {
  if (!bench.Home()) return 1;
  bench.Rest(60);  // the screen's entrance has played
  FrameCost home = bench.Measure(3, 120, [](int) {});
  if (!bench.ContinueMidGame()) {
    std::fprintf(stderr, "the saved game did not continue mid-game\n");
    return 1;
  }
  bench.Press();
  FrameCost drag = bench.Measure(3, 120, [&](int i) { bench.DragTo(i); });
  bench.Release();
  // The built-in player's moves up to the first that clears: its shrink,
  // shards and "+N" must leave nothing asking for frames.
  nf::AutoPlayer player(bench.Program());
  int moves = 0;
  bool cleared = false;
  for (; moves < 20 && !cleared && !nf::UIMgr::Instance().GetView("RewardView"); ++moves) {
    auto move = player.ChooseMove();
    if (!move) break;
    player.Perform(*move);
    bench.Until(Settled);
    bench.Engine().OverridePointer(std::nullopt);
    cleared = nf::PlayerConfig::Instance().playerData->ComboCount > 0;
  }
  std::printf("before the idle screen: %d moves, the last %s\n", moves, cleared ? "cleared" : "cleared nothing");
  // The game screen with nothing moving, as a player leaves it to think:
  // the loop's frames over IDLE_SECONDS of the wall clock.
  bench.Rest(60);
  constexpr double IDLE_SECONDS = 10;
  double p0 = ProcessCpu(), t0 = ThreadCpu(), w0 = Wall();
  uint64_t f0 = nf::Time::frameCount(), drawn = 0;
  while (Wall() - w0 < IDLE_SECONDS) {
    bench.Program().Step();
    drawn += bench.Engine().GetRenderDevice().PictureChanged() ? 1 : 0;
  }
  double wall = Wall() - w0;
  PrintWindowed("home", home);
  PrintWindowed("mid-game dragging", drag);
  std::printf("windowed idle game screen, all threads: %.3f%% of a core over %.0f s\n", 100 * (ProcessCpu() - p0) / wall,
              wall);
  std::printf("windowed idle game screen, main thread: %.3f%% of a core (%llu frames)\n", 100 * (ThreadCpu() - t0) / wall,
              static_cast<unsigned long long>(nf::Time::frameCount() - f0));
  std::printf("windowed idle game screen, frames drawn: %llu\n", static_cast<unsigned long long>(drawn));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("windowed peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool windowed = argc == 2 && std::strcmp(argv[1], "--windowed") == 0;
  if (argc > 2 || (argc == 2 && !windowed)) {
    std::fprintf(stderr, "usage: bench_frame [--windowed]\n");
    return 2;
  }
  auto dir = std::filesystem::temp_directory_path() / ("nf_bench_frame_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int rc = 1;
  std::string error;
  if (!nf::Log::OpenFile(dir / "ninefold.log", error)) std::fprintf(stderr, "no log file: %s\n", error.c_str());
  try {
    Bench bench(dir, windowed);
    rc = windowed ? Windowed(bench) : Headless(bench);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frame: %s\n", e.what());
  }
  nf::Log::CloseFile();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
