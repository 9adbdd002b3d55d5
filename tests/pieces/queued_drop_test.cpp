#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/audio.h"
#include "engine/backend/null/null_backend.h"
#include "pieces/landing_ghost.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// A piece let go while another move's clear is running, through the real
// pointer, a little off the squares its preview shows: in the frame of the
// release its blocks sit exactly on those squares and its sound plays; its
// rules (score, placement, saves) wait for the running move, in turn.
class QueuedDropTest : public test::GameTest {
 protected:
  std::vector<std::string> Effects() {
    std::vector<std::string> out;
    auto& events = dynamic_cast<NullAudioDevice&>(program->GetEngine().Audio()).events;
    for (const auto& e : events)
      if ((e.what == "oneshot" || e.what == "play") && e.clip != "bgm") out.push_back(e.clip);
    events.clear();
    return out;
  }
};

TEST_F(QueuedDropTest, ADropReleasedDuringAClearSitsOnItsSquaresAtOnceAndScoresInTurn) {
  Boot();
  std::vector<int> row;
  for (int x = 1; x < 9; ++x) row.push_back(x);
  ContinueWith(Saved(row, {{{"o"}}, {{"o", "o"}}, {}}, 100));
  AutoPlayer player(*program);
  Engine& engine = program->GetEngine();
  player.Perform({0, 0, 0});  // completes row 0: its clear runs and waits
  ASSERT_TRUE(GameLogic::Instance().MoveRunning());
  const int scoreOfTheFirst = Record().Score;

  player.Hold({1, 40, 0});
  Vec2 off = player.DropPoint(1, 40) + Vec2{9, -7};  // within reach, not on the squares
  engine.OverridePointer(PointerSample{true, off, 0});
  program->Step();
  LandingGhost* ghost = LandingGhost::Find();
  ASSERT_NE(ghost, nullptr);
  std::vector<Vec3> shown = ghost->Shown();
  ASSERT_EQ(shown.size(), 2u);
  Effects();

  engine.OverridePointer(PointerSample{false, off, 0});
  program->Step();  // the release
  SceneNode* piece = Piece(1).Owner();
  ASSERT_EQ(piece->ChildCount(), 2u) << "its blocks stay its own until its turn";
  for (size_t i = 0; i < piece->ChildCount(); ++i) {
    Vec3 at = piece->GetChild(i)->WorldPosition();
    bool onASquare = std::any_of(shown.begin(), shown.end(), [at](Vec3 s) {
      return std::abs(s.x - at.x) < 1e-4f && std::abs(s.y - at.y) < 1e-4f;
    });
    EXPECT_TRUE(onASquare) << "block " << i << " at " << at.x << ", " << at.y;
  }
  std::vector<std::string> heard = Effects();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "place"), heard.end()) << "its sound plays at the release";
  EXPECT_EQ(Record().Score, scoreOfTheFirst) << "its score waits for the running move";
  EXPECT_TRUE(GameLogic::Instance().MoveRunning());

  engine.OverridePointer(std::nullopt);
  Settle();
  std::vector<int> occupied = Occupied();
  EXPECT_EQ(occupied, (std::vector<int>{40, 41}));
  EXPECT_EQ(Record().Score, scoreOfTheFirst + 20);
  heard = Effects();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "place"), 0) << "heard once, at the release";
}

}  // namespace
}  // namespace nf
