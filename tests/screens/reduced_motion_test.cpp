#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/particle_emitter.h"
#include "pieces/block.h"
#include "services/display_settings.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// One drop of a seeded game: the record it left, the frame on which its
// move settled, and its log lines.
struct MoveTrace {
  std::string record;
  uint64_t settledAt;
  std::vector<std::string> log;
  bool operator==(const MoveTrace&) const = default;
};

class ReducedMotionTest : public test::GameTest {
 protected:
  // The same seeded game, from a fresh store, with reduced motion on or off;
  // `between` sees every frame of every move.
  std::vector<MoveTrace> Play(bool reduced, const std::function<void()>& between) {
    program.reset();
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    Boot(31);
    DisplaySettings::Instance().SetReducedMotion(reduced);
    Random::Seed(777);
    Click("HomePanel", "newGameBtn");
    Settle();
    std::vector<MoveTrace> drops;
    for (int moves = 0; moves < 40 && !UIMgr::Instance().GetView("RewardView"); ++moves) {
      auto move = AutoPlayer(*program).ChooseMove();
      if (!move) break;
      test::LogCapture log;
      AutoPlayer(*program).Perform(*move);
      for (int i = 0; i < 600 && !Settled(); ++i) {
        between();
        program->Step();
      }
      drops.push_back({program->GetEngine().Store().GetString("player"), Time::frameCount(), log.Texts()});
    }
    return drops;
  }
  // The scales of the board's blocks strictly between full and gone: a
  // shrink shown on its way.
  static int BlocksMidShrink() {
    int n = 0;
    for (auto& cell : GameLogic::Instance().CellArr())
      if (SceneNode* b = cell->GetThisChild()) {
        float s = b->LocalScale().x;
        if (s > 0.001f && s < 0.999f) ++n;
      }
    return n;
  }
  // The particles drawn: a clear's bursts on the game screen.
  int Particles() const {
    int n = 0;
    for (const DrawItem& item : program->GetEngine().LastDrawList().world) n += item.debugName == "particle" ? 1 : 0;
    return n;
  }
};

// Reduced motion changes what is drawn only: the same seeded game keeps its
// record and the frame of every rule step, while no shrink is shown on its
// way and no particle or "+N" appears.
TEST_F(ReducedMotionTest, TheSameGameKeepsItsRecordAndTimingAndNothingTravels) {
  int midShrinkOff = 0, midShrinkOn = 0, popupsOn = 0, particlesOff = 0, particlesOn = 0;
  auto off = Play(false, [&] {
    midShrinkOff += BlocksMidShrink();
    particlesOff += Particles();
  });
  ASSERT_GT(off.size(), 10u);
  ASSERT_GT(midShrinkOff, 0) << "no clear in the game: the check below would prove nothing";
  ASSERT_GT(particlesOff, 0) << "no clear burst in the game";
  auto on = Play(true, [&] {
    midShrinkOn += BlocksMidShrink();
    particlesOn += Particles();
    UICtrl* panel = UIMgr::Instance().GetView("GamePanel");
    if (panel && panel->Owner()->FindChild("scorePopup")) ++popupsOn;
  });
  EXPECT_EQ(midShrinkOn, 0) << "a block shrank on screen with motion reduced";
  EXPECT_EQ(popupsOn, 0);
  EXPECT_EQ(particlesOn, 0) << "a clear burst with motion reduced";
  ASSERT_EQ(on.size(), off.size());
  for (size_t i = 0; i < on.size(); ++i) {
    SCOPED_TRACE("drop " + std::to_string(i + 1));
    EXPECT_EQ(on[i].record, off[i].record);
    EXPECT_EQ(on[i].settledAt, off[i].settledAt) << "a rule step moved to another frame";
    EXPECT_EQ(on[i].log, off[i].log);
    if (on[i] != off[i]) break;
  }
  // The home screen's particles are left out too, and the setting is saved.
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(60);
  if (auto* emitter = program->GetEngine().FindObjectOfType<ParticleEmitter>()) {
    EXPECT_EQ(emitter->LiveCount(), 0u);
  }
  EXPECT_EQ(program->GetEngine().Store().GetInt(DisplaySettings::ReducedMotionKey, -1), 1);
}

}  // namespace
}  // namespace nf
