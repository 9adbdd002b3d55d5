#include "pieces/landing_ghost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>


#include "pieces/block.h"
#include "tests/game_support.h"

namespace nf {
namespace {

const ShapeGrid DOT = {{"o"}};

// Row 0 waits for its square 0; row 4 for squares 39 to 41; the rest of the
// board has room for every shape.
std::vector<int> TestBoard() {
  std::vector<int> board;
  for (int x = 1; x < 9; ++x) board.push_back(x);
  for (int x : {36, 37, 38, 42, 43, 44}) board.push_back(x);
  return board;
}

// The landing preview against what the drop really does, read from the
// scene: every shape of the three tables, turned and not, released over a
// grid of places (cell centres, between cells, at and past the edges), also
// while a clear still animates.
class LandingGhostTest : public test::GameTest {
 protected:
  struct Seen {
    std::set<int> ghost, glow;
  };
  static const std::vector<Ref<Cell>>& Cells() { return GameLogic::Instance().CellArr(); }
  // The centre of the square at (row, col), also off the board.
  static Vec3 Square(int row, int col) {
    Vec3 o = Cells()[0]->thisPos;
    return {o.x + 0.6f * static_cast<float>(col), o.y + 0.6f * static_cast<float>(row), 0};
  }
  static int SquareAt(Vec3 p) {
    for (int x = 0; x < 81; ++x)
      if (Distance(Cells()[static_cast<size_t>(x)]->thisPos, p) < 0.05f) return x;
    ADD_FAILURE() << "a ghost block off every cell";
    return -1;
  }
  static std::set<int> Squares(const std::vector<Vec3>& at) {
    std::set<int> out;
    for (Vec3 p : at) out.insert(SquareAt(p));
    return out;
  }
  static std::set<int> OccupiedSet() {
    std::set<int> out;
    for (int x = 0; x < 81; ++x)
      if (Cells()[static_cast<size_t>(x)]->GetThisChild()) out.insert(x);
    return out;
  }
  static std::set<int> ClearingSet() {
    std::set<int> out;
    for (int x = 0; x < 81; ++x)
      if (Cells()[static_cast<size_t>(x)]->IsClearing()) out.insert(x);
    return out;
  }
  // The pointer that hangs the piece of `slot` with its grid origin over
  // square (row, col), moved by `nudge` world units.
  static Vec2 PointerFor(int slot, int row, int col, Vec2 nudge) {
    BlockGroup& group = Piece(slot);
    SceneNode* piece = group.Owner();
    SceneNode* block = nullptr;
    for (size_t i = 0; i < piece->ChildCount() && !block; ++i)
      if (piece->GetChild(i)->Name() != "obj") block = piece->GetChild(i);
    auto [r, c] = block->GetComponent<Block>()->GetThisInGroupPos();
    Vec3 target = Square(row + r, col + c);
    Vec3 q = block->LocalPosition();
    float rad = piece->LocalRotation() * 3.14159265358979f / 180.0f;
    Vec2 turned{q.x * std::cos(rad) - q.y * std::sin(rad), q.x * std::sin(rad) + q.y * std::cos(rad)};
    Vec3 pointer{target.x - turned.x + nudge.x, target.y - turned.y - 2 * group.GetThisHeight() - 0.3f + nudge.y, 0};
    return Camera::Main()->WorldToScreenPoint(pointer);
  }
  // Presses on the piece of `slot`, drags it to `to`, reads the preview in
  // the last frame it is held there, and releases it.
  Seen DragAndRelease(int slot, Vec2 to) {
    Engine& engine = program->GetEngine();
    Vec2 from = Camera::Main()->WorldToScreenPoint(Piece(slot).Owner()->WorldPosition());
    for (int i = 0; i <= 5; ++i) {
      float t = std::min(1.0f, static_cast<float>(i) / 4);
      engine.OverridePointer(PointerSample{true, from + (to - from) * t, 0});
      program->Step();
    }
    LandingGhost* ghost = LandingGhost::Find();
    Seen seen{Squares(ghost->Shown()), Squares(ghost->Glowing())};
    engine.OverridePointer(PointerSample{false, to, 0});
    program->Step();
    engine.OverridePointer(std::nullopt);
    EXPECT_TRUE(ghost->Shown().empty()) << "the preview goes with the release";
    return seen;
  }
  // A fresh game screen on `saved`.
  void Restore(const PlayerData& saved) {
    GameLogic::Instance().PauseAndBackHomeLogic();
    Frames(1);
    ContinueWith(saved);
  }
  void Fast(const std::function<void()>& run) {
    program->GetEngine().GetPlatform().SetStep(0.25);
    run();
    program->GetEngine().GetPlatform().SetStep(1.0 / 60);
  }
  static std::set<int> Minus(std::set<int> a, const std::set<int>& b) {
    for (int x : b) a.erase(x);
    return a;
  }
};

TEST_F(LandingGhostTest, TheGhostShowsExactlyWhatTheDropFillsAndClears) {
  Boot();
  const int places[][2] = {{0, 0}, {0, 6}, {0, 8}, {3, 3}, {4, 3}, {6, 0}, {7, 5}, {8, 8}};
  const Vec2 nudges[] = {{0, 0}, {0.17f, -0.17f}, {0.3f, 0}, {0, 0.3f}};
  int accepted = 0, rejected = 0, cleared = 0;
  for (size_t table = 0; table < 3; ++table) {
    const ShapeSet& shapes = GameDataManager::Instance().SpecShapeConfigs.at(table).SpecShapeList();
    for (size_t k = 0; k < shapes.size(); ++k)
      for (int rotation : {0, 90}) {
        PlayerData saved = Saved(TestBoard(), {shapes[k], DOT, {}});
        saved.TempBlockGroupRotateData = std::vector<int32_t>{rotation, 0, 0};
        for (auto& place : places)
          for (Vec2 nudge : nudges) {
            SCOPED_TRACE(testing::Message() << "table " << table << " shape " << k << " turned " << rotation
                                            << " over (" << place[0] << ", " << place[1] << ") nudged " << nudge.x
                                            << ", " << nudge.y);
            Restore(saved);
            ASSERT_FALSE(UIMgr::Instance().GetView("RewardView"));
            std::set<int> before = OccupiedSet();
            Seen seen = DragAndRelease(0, PointerFor(0, place[0], place[1], nudge));
            // The drop ran in the frame of the release.
            EXPECT_EQ(Minus(OccupiedSet(), before), seen.ghost);
            EXPECT_EQ(ClearingSet(), seen.glow);
            (seen.ghost.empty() ? rejected : accepted)++;
            if (!seen.glow.empty()) ++cleared;
            Fast([&] { Settle(); });
          }
      }
  }
  // The grid reaches all three outcomes.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(rejected, 100);
  EXPECT_GT(cleared, 10);
}

TEST_F(LandingGhostTest, DuringAClearTheGhostStillShowsExactlyWhatTheDropWillFill) {
  Boot();
  const int places[][2] = {{0, 2}, {1, 0}, {4, 3}, {5, 6}};
  int accepted = 0, rejected = 0, cleared = 0;
  for (size_t table = 0; table < 3; ++table) {
    const ShapeSet& shapes = GameDataManager::Instance().SpecShapeConfigs.at(table).SpecShapeList();
    for (size_t k = 0; k < shapes.size(); ++k)
      for (auto& place : places) {
        SCOPED_TRACE(testing::Message() << "table " << table << " shape " << k << " over (" << place[0] << ", "
                                        << place[1] << ")");
        Restore(Saved(TestBoard(), {shapes[k], DOT, DOT}));
        AutoPlayer(*program).Perform({1, 0, 0});  // completes row 0, which shrinks for 0.5 s
        ASSERT_TRUE(GameLogic::Instance().MoveRunning());
        std::set<int> rowZero = ClearingSet();
        ASSERT_EQ(rowZero.size(), 9u);
        std::set<int> standing = Minus(OccupiedSet(), rowZero);
        Seen seen = DragAndRelease(0, PointerFor(0, place[0], place[1], {0, 0}));
        ASSERT_TRUE(GameLogic::Instance().MoveRunning()) << "released while the clear still runs";
        EXPECT_EQ(ClearingSet(), rowZero);
        // A square of the shrinking row is taken until its block is gone.
        for (int x : seen.ghost) EXPECT_FALSE(rowZero.count(x)) << x;
        if (seen.ghost.empty()) {
          ++rejected;
          EXPECT_EQ(Piece(0).Owner()->WorldPosition(), Piece(0).Owner()->GetComponent<MoveWithMouse>()->startPos);
          Fast([&] { Settle(); });
          EXPECT_EQ(OccupiedSet(), standing);
          continue;
        }
        ++accepted;
        // The drop runs in the frame the clear's sequence ends.
        ASSERT_TRUE(RunUntil([] { return Piece(0).Owner()->ChildCount() == 0; }, 120));
        EXPECT_EQ(Minus(OccupiedSet(), standing), seen.ghost);
        EXPECT_EQ(ClearingSet(), seen.glow);
        if (!seen.glow.empty()) ++cleared;
        Fast([&] { Settle(); });
      }
  }
  EXPECT_GT(accepted, 20);
  EXPECT_GT(rejected, 5);
  EXPECT_GT(cleared, 0);
}

}  // namespace
}  // namespace nf
