#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/renderer.h"
#include "engine/time.h"
#include "tests/game_support.h"

namespace nf {
namespace {

const ShapeGrid DOT = {{"o"}};

// One fixed game played through the real pointer with frames of any length:
// no frame length, and no single long frame anywhere in a clear, may change
// the record, the score or a game-over decision.
class FrameTimeTest : public test::GameTest {
 protected:
  // How the frames of a row run: `steady` seconds each, except one frame of
  // `longFrame` seconds, `longAt` frames after the release of the first move.
  struct Timing {
    double steady = 1.0 / 60;
    int longAt = -1;
    double longFrame = 0;
  };

  void Frame(double seconds) {
    program->GetEngine().GetPlatform().SetStep(seconds);
    program->Step();
  }

  // What a move leaves once everything has settled.
  static std::string Outcome() {
    std::string out = ToJsonText(Record());
    for (int slot = 0; slot < 3; ++slot) out += Piece(slot).ThisIsCanClick() ? " lit" : " dim";
    out += UIMgr::Instance().GetView("RewardView") ? " over" : " playing";
    std::string why;
    if (!GameLogic::Instance().ModelMatchesScene(&why)) out += " model differs from the scene: " + why;
    return out;
  }

  // The board is full but for square 0: the dot dropped there completes
  // every row, column and box, and the whole board clears with two dots
  // still waiting, so no deal follows. Then the built-in player plays on.
  std::vector<std::string> Play(const Timing& timing) {
    Boot(11);
    std::vector<int> board(80);
    std::iota(board.begin(), board.end(), 1);
    ContinueWith(Saved(board, {DOT, DOT, DOT}));
    std::vector<std::string> outcomes;
    AutoPlayer player(*program);
    Engine& engine = program->GetEngine();
    for (int move = 0; move < 12 && !UIMgr::Instance().GetView("RewardView"); ++move) {
      std::optional<AutoPlayer::Move> choice = move == 0 ? AutoPlayer::Move{0, 0, 0} : player.ChooseMove();
      if (!choice) {
        outcomes.push_back("nothing fits");
        break;
      }
      Vec2 from = Camera::Main()->WorldToScreenPoint(Piece(choice->slot).Owner()->WorldPosition());
      Vec2 to = player.DropPoint(choice->slot, choice->anchor);
      engine.OverridePointer(PointerSample{true, from, 0});
      Frame(timing.steady);
      engine.OverridePointer(PointerSample{true, to, 0});
      Frame(timing.steady);
      engine.OverridePointer(PointerSample{false, to, 0});
      Frame(timing.steady);
      for (int f = 1; f < 20000 && !Settled(); ++f)
        Frame(move == 0 && f == timing.longAt ? timing.longFrame : timing.steady);
      engine.OverridePointer(std::nullopt);
      // A frame more: what is destroyed at the end of a frame is gone.
      Frame(timing.steady);
      outcomes.push_back(Outcome());
    }
    return outcomes;
  }
};

TEST_F(FrameTimeTest, NoFrameLengthChangesAMovesOutcome) {
  const std::vector<std::string> reference = Play({});
  ASSERT_GE(reference.size(), 4u);
  EXPECT_NE(reference[0].find(" playing"), std::string::npos) << "the board is empty after the first move";

  std::vector<std::pair<std::string, Timing>> rows;
  for (double steady : {1.0 / 240, 1.0 / 30, 0.1, 0.15, 0.2, 0.3})
    rows.push_back({"steady " + std::to_string(steady) + " s", Timing{steady}});
  // Single long frames at every point of the first move's clear (its shrink
  // takes 0.5 s and its wait 0.6 s, about 36 frames of 1/60 s), up to the
  // largest step the engine lets a frame take. 0.2 s at 0.45 s is frame 28.
  for (double longFrame : {0.1, 0.2, static_cast<double>(Time::maximumDeltaTime())})
    for (int at = 1; at <= 40; ++at)
      rows.push_back({"one frame of " + std::to_string(longFrame) + " s at frame " + std::to_string(at),
                      Timing{1.0 / 60, at, longFrame}});

  for (const auto& [name, timing] : rows) {
    SCOPED_TRACE(name);
    const std::vector<std::string> outcomes = Play(timing);
    EXPECT_EQ(outcomes.size(), reference.size());
    for (size_t move = 0; move < outcomes.size() && move < reference.size(); ++move)
      if (outcomes[move] != reference[move]) {
        ADD_FAILURE() << "move " << move << " ends differently:\n  " << outcomes[move] << "\nnot\n  " << reference[move];
        break;
      }
  }
}

}  // namespace
}  // namespace nf
