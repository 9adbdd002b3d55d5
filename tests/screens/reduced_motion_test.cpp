#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/particle_emitter.h"
#include "engine/store.h"
#include "engine/ui/toggle.h"
#include "pieces/block.h"
#include "player/player_config.h"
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

// Watches the picture from frame to frame, item by item (by what drew it):
// a change of place or size while the item is in sight in both frames (at
// least a fifth opaque) is travel; a change of opacity in place is a fade.
struct PictureWatch {
  int travel = 0;
  std::vector<std::string> travelled;
  std::map<std::string, int> fades;  // by the drawing node's name
  int dimmed = 0;                    // fades towards clear

  // Frames are compared only with the one just before: the input between
  // unwatched frames (a drag) may move anything.
  void See(const DrawList& list) {
    if (Time::frameCount() != lastFrame + 1) last.clear();
    lastFrame = Time::frameCount();
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, const DrawItem*> now;
    for (const auto* items : {&list.world, &list.screen})
      for (const DrawItem& item : *items)
        if (item.source) now.emplace(std::tuple{item.source.table, item.source.index, item.source.generation, item.part}, &item);
    for (const auto& [key, item] : now) {
      auto was = last.find(key);
      if (was == last.end()) continue;
      const auto& [transform, alpha] = was->second;
      if (!(transform == item->transform)) {
        if (alpha >= IN_SIGHT && item->color.a >= IN_SIGHT) {
          ++travel;
          if (travelled.size() < 5) travelled.push_back(item->debugName);
        }
      } else if (alpha != item->color.a) {
        ++fades[item->debugName];
        if (item->color.a < alpha) ++dimmed;
      }
    }
    last.clear();
    for (const auto& [key, item] : now) last[key] = {item->transform, item->color.a};
  }
  // Fades seen on nodes whose names start with `prefix` and hold `underscores` of "_".
  int FadesOf(const std::string& prefix, int underscores) const {
    int n = 0;
    for (const auto& [name, count] : fades)
      if (name.starts_with(prefix) && std::count(name.begin(), name.end(), '_') == underscores) n += count;
    return n;
  }

 private:
  static constexpr float IN_SIGHT = 0.2f;
  uint64_t lastFrame = 0;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, std::pair<Affine2, float>> last;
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
  PictureWatch shownOff, shownOn;
  auto off = Play(false, [&] {
    midShrinkOff += BlocksMidShrink();
    particlesOff += Particles();
    shownOff.See(program->GetEngine().LastDrawList());
  });
  ASSERT_GT(off.size(), 10u);
  ASSERT_GT(midShrinkOff, 0) << "no clear in the game: the check below would prove nothing";
  ASSERT_GT(particlesOff, 0) << "no clear burst in the game";
  ASSERT_GT(shownOff.travel, 0) << "the watch sees no motion even with motion shown";
  auto on = Play(true, [&] {
    midShrinkOn += BlocksMidShrink();
    particlesOn += Particles();
    UICtrl* panel = UIMgr::Instance().GetView("GamePanel");
    if (panel && panel->Owner()->FindChild("scorePopup")) ++popupsOn;
    shownOn.See(program->GetEngine().LastDrawList());
  });
  EXPECT_EQ(midShrinkOn, 0) << "a block shrank on screen with motion reduced";
  EXPECT_EQ(popupsOn, 0);
  EXPECT_EQ(particlesOn, 0) << "a clear burst with motion reduced";
  EXPECT_EQ(shownOn.travel, 0) << "moved or scaled in sight, first: " << testing::PrintToString(shownOn.travelled);
  // Cleared blocks ("block_" and a board index) fade out where they stand,
  // and a new deal's blocks ("block_" row "_" column) fade in; neither fades
  // with motion shown.
  EXPECT_GT(shownOn.FadesOf("block_", 1), 0);
  EXPECT_GT(shownOn.FadesOf("block_", 2), 0);
  EXPECT_EQ(shownOff.FadesOf("block_", 1) + shownOff.FadesOf("block_", 2), 0);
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

// The views' own motions: the best-score banner slides in and out, a dialog
// springs open. With motion reduced each fades in its place instead, and the
// banner still closes on the frame it closes with motion shown.
TEST_F(ReducedMotionTest, TheBannerAndTheDialogFadeWhereTheyWouldMove) {
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* view;
    bool closesItself;  // else it only opens: its content fades in and never dims
  };
  const Case cases[] = {
      {"the best-score banner",
       [&] {
         Record().HistoryScore = 850;
         PlayerConfig::Instance().SavePlayerData();
         Click("HomePanel", "newGameBtn");
       },
       "BestScoreView", true},
      {"the pause dialog",
       [&] {
         Click("HomePanel", "newGameBtn");
         Settle();
         Click("GamePanel", "top/setBtn");
       },
       "SetView", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t closedAt[2] = {0, 0};
    PictureWatch shown[2];
    for (bool reduced : {false, true}) {
      program.reset();
      std::filesystem::remove_all(dataDir);
      std::filesystem::create_directories(dataDir);
      Boot(31);
      DisplaySettings::Instance().SetReducedMotion(reduced);
      c.open();
      ASSERT_TRUE(RunUntil([&] { return UIMgr::Instance().GetView(c.view) != nullptr; }, 100));
      uint64_t opened = Time::frameCount();
      shown[reduced].See(program->GetEngine().LastDrawList());  // the frame it opened in
      for (int i = 0; i < 300 && UIMgr::Instance().GetView(c.view); ++i) {
        program->Step();
        shown[reduced].See(program->GetEngine().LastDrawList());
        if (!c.closesItself && i == 60) break;
      }
      if (c.closesItself) {
        EXPECT_EQ(UIMgr::Instance().GetView(c.view), nullptr);
        closedAt[reduced] = Time::frameCount() - opened;
      }
    }
    EXPECT_GT(shown[false].travel, 0) << "the watch sees no motion even with motion shown";
    EXPECT_EQ(shown[true].travel, 0) << "moved or scaled in sight, first: "
                                     << testing::PrintToString(shown[true].travelled);
    EXPECT_GT(shown[true].fades.size(), 0u) << "nothing faded in place of the motion";
    if (!c.closesItself) {
      EXPECT_EQ(shown[true].dimmed, 0) << "shown whole before its fade-in began";
    }
    EXPECT_EQ(closedAt[true], closedAt[false]);
  }
}

// The setting's default is the system's wish where the platform reports
// one; a value the player saved wins, and the default is not written.
TEST_F(ReducedMotionTest, ItStartsAsTheSystemAsksUnlessThePlayerChose) {
  struct Case {
    std::optional<bool> system;
    std::optional<int> saved;
    bool on;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {true, std::nullopt, true}, {false, std::nullopt, false},
      {true, 0, false},                    {false, 1, true},           {std::nullopt, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "system " << (c.system ? (*c.system ? "reduce" : "no-preference") : "silent")
                                    << ", saved " << (c.saved ? std::to_string(*c.saved) : "nothing"));
    program.reset();
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    if (c.saved) KeyValueStore::Open(dataDir / "ninefold.sqlite")->SetInt(DisplaySettings::ReducedMotionKey, *c.saved);
    ResetProcessState();
    ProgramOptions o;
    o.headless = true;
    o.dataDir = dataDir.string();
    o.systemReducedMotion = c.system;
    program = std::make_unique<Program>(o);
    ASSERT_TRUE(RunUntil([] { return UIMgr::Instance().GetView("HomePanel") != nullptr; }, 400));
    EXPECT_EQ(program->GetEngine().reducedMotion, c.on);
    Click("HomePanel", "setBtn");
    Frames(30);
    auto* toggle = UIMgr::Instance().GetView("HomeSetView")->View<Toggle>("motionNode/motionToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->isOn, c.on);
    EXPECT_EQ(program->GetEngine().Store().HasKey(DisplaySettings::ReducedMotionKey), c.saved.has_value());
  }
}

}  // namespace
}  // namespace nf
