// Frame and move costs of the real game, headless: an idle frame on the game
// screen, a frame while a piece is dragged, and the CPU of one whole move
// from release to settled with the frames spent only waiting left out.
// Prints one "name: value unit" line per figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/autoplay.h"
#include "app/program.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "pieces/block_group.h"
#include "pieces/move_with_mouse.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Mean CPU milliseconds per frame over `frames` frames, the median of `runs` runs.
template <class F>
double PerFrameMs(nf::Program& program, int runs, int frames, F&& beforeEach) {
  std::vector<double> samples;
  for (int r = 0; r < runs; ++r) {
    double t0 = CpuSeconds();
    for (int i = 0; i < frames; ++i) {
      beforeEach(i);
      program.Step();
    }
    samples.push_back((CpuSeconds() - t0) * 1000.0 / frames);
  }
  return Median(samples);
}

}  // namespace

int main() {
  nf::Log::SetQuiet(true);
  auto dir = std::filesystem::temp_directory_path() / ("nf_bench_frame_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int rc = 0;
  {
    nf::ProgramOptions options;
    options.headless = true;
    options.dataDir = dir.string();
    options.seed = 11;
    nf::Program program(options);
    auto until = [&](auto done) {
      for (int i = 0; i < 2000 && !done(); ++i) program.Step();
    };
    until([] { return nf::UIMgr::Instance().GetView("HomePanel") != nullptr; });
    nf::GameLogic::Instance().StartGame();
    until([] { return !nf::GameLogic::Instance().FlowRunning(); });

    const double budget = 1000.0 / 60.0;
    double idle = PerFrameMs(program, 9, 300, [](int) {});

    // Dragging: the first piece held and swept across the board.
    nf::Engine& engine = program.GetEngine();
    nf::SceneNode* piece = nf::GameLogic::Instance().AllBlockGroups[0]->Owner();
    nf::Vec2 from = nf::Camera::Main()->WorldToScreenPoint(piece->WorldPosition());
    engine.OverridePointer(nf::PointerSample{true, from, 0});
    program.Step();
    double drag = PerFrameMs(program, 9, 300, [&](int i) {
      float t = static_cast<float>(i % 120) / 120.0f;
      engine.OverridePointer(nf::PointerSample{true, {80 + 560 * t, 260 + 500 * t}, 0});
    });
    // Back to the slot without placing it.
    engine.OverridePointer(nf::PointerSample{false, from, 0});
    until([] { return !nf::GameLogic::Instance().MoveRunning(); });
    engine.OverridePointer(std::nullopt);

    // A move: the CPU of the frames in which its sequence ran (the release
    // and each resumption after a wait), not of the frames that only waited.
    nf::AutoPlayer player(program);
    std::vector<double> moves;
    for (int m = 0; m < 40; ++m) {
      auto move = player.ChooseMove();
      if (!move || nf::UIMgr::Instance().GetView("RewardView")) break;
      nf::Vec2 to = player.DropPoint(move->slot, move->anchor);
      nf::SceneNode* p = nf::GameLogic::Instance().AllBlockGroups[static_cast<size_t>(move->slot)]->Owner();
      nf::Vec2 start = nf::Camera::Main()->WorldToScreenPoint(p->WorldPosition());
      engine.OverridePointer(nf::PointerSample{true, start, 0});
      program.Step();
      engine.OverridePointer(nf::PointerSample{true, to, 0});
      program.Step();
      engine.OverridePointer(nf::PointerSample{false, to, 0});
      double working = 0;
      int frames = 0;
      do {
        uint64_t resumed = engine.Tasks().ResumedCount();
        double t0 = CpuSeconds();
        program.Step();
        double spent = CpuSeconds() - t0;
        if (frames == 0 || engine.Tasks().ResumedCount() != resumed) working += spent;
        ++frames;
      } while (nf::GameLogic::Instance().MoveRunning() && frames < 1000);
      moves.push_back(working * 1000.0);
      engine.OverridePointer(std::nullopt);
    }
    double move = moves.empty() ? -1 : Median(moves);

    std::printf("idle frame: %.4f ms (%.2f%% of a 60 Hz frame)\n", idle, 100 * idle / budget);
    std::printf("dragging frame: %.4f ms (%.2f%% of a 60 Hz frame)\n", drag, 100 * drag / budget);
    std::printf("move CPU: %.4f ms (median of %zu moves, waits left out)\n", move, moves.size());
    std::sort(moves.begin(), moves.end());
    if (!moves.empty()) std::printf("move CPU, slowest: %.4f ms (a move that deals anew)\n", moves.back());
    if (moves.empty()) rc = 1;
  }
  std::filesystem::remove_all(dir);
  return rc;
}
