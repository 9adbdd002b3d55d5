#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "tests/game_support.h"

namespace nf {
namespace {

const ShapeGrid BAR5 = {{"o", "o", "o", "o", "o"}};
const ShapeGrid DOT = {{"o"}};

class MoveWithMouseTest : public test::GameTest {
 protected:
  static Vec2 OnScreen(SceneNode* node) { return Camera::Main()->WorldToScreenPoint(node->WorldPosition()); }
  static bool InSlot(int slot) {
    SceneNode* piece = Piece(slot).Owner();
    return piece->WorldPosition() == piece->GetComponent<MoveWithMouse>()->startPos &&
           piece->LocalScale().x == 0.5f;
  }
  // Presses at `from`, drags to `to` over a few frames and releases there.
  void Gesture(Vec2 from, Vec2 to) {
    Engine& engine = program->GetEngine();
    for (int i = 0; i <= 4; ++i) {
      float t = static_cast<float>(i) / 4;
      engine.OverridePointer(PointerSample{true, from + (to - from) * t, 0});
      program->Step();
    }
    engine.OverridePointer(PointerSample{false, to, 0});
    program->Step();
    engine.OverridePointer(std::nullopt);
  }
};

// Rows 1 to 8 hold two blocks each, so that a 5-bar fits nowhere but on row 0,
// where squares 5 to 8 wait for it; no column or box is one block short.
std::vector<int> OnlyRowZeroTakesABar() {
  std::vector<int> board{5, 6, 7, 8};
  for (int r = 1; r < 9; ++r)
    for (int c : r % 2 ? std::vector<int>{2, 6} : std::vector<int>{3, 5}) board.push_back(9 * r + c);
  return board;
}

// Two long bars lie closer than the width of their pick-up areas: a press
// between them lies inside both.
TEST_F(MoveWithMouseTest, OnePressPicksUpOnlyThePieceNearestThePointer) {
  struct Case {
    float towardSlot1;  // 0 on slot 0's centre, 1 on slot 1's
    int picked;         // -1: either, but only one
  } cases[] = {{0.5f, -1}, {0.45f, 0}, {0.55f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.towardSlot1);
    Boot();
    std::vector<int> board = OnlyRowZeroTakesABar();
    ContinueWith(Saved(board, {BAR5, BAR5, {}}));
    Vec2 a = OnScreen(Piece(0).Owner()), b = OnScreen(Piece(1).Owner());
    Vec2 press = a + (b - a) * c.towardSlot1;
    Vec2 rowZero = AutoPlayer(*program).DropPoint(0, 0);  // the same point for either bar
    Gesture(press, rowZero);
    Settle();
    // Row 0 is full and clears; the bar left in its slot fits there again.
    board.erase(board.begin(), board.begin() + 4);
    EXPECT_EQ(Occupied(), board);
    EXPECT_EQ(Record().Score, 100 + 50 + 180);
    EXPECT_FALSE(UIMgr::Instance().GetView("RewardView")) << "the other bar fits";
    int placed = Piece(0).Owner()->ChildCount() == 0 ? 0 : 1;
    int kept = 1 - placed;
    if (c.picked >= 0) {
      EXPECT_EQ(placed, c.picked);
    }
    EXPECT_EQ(Piece(kept).Owner()->ChildCount(), 5u);
    EXPECT_TRUE(InSlot(kept));
    EXPECT_TRUE(Piece(kept).ThisIsCanClick());
    EXPECT_TRUE(InSlot(placed));
  }
}

// The last piece of a deal is dropped; while its move waits (for its clear,
// then for the deal into the emptied slots) the player presses on an empty
// slot's piece and holds the pointer down through the deal.
TEST_F(MoveWithMouseTest, AnEmptyPiecePressedWhileAMoveRunsIsNotPickedUp) {
  struct Case {
    const char* what;
    std::vector<int> board;  // the dot dropped on square 0 completes row 0 or not
  } cases[] = {{"a move that clears", {1, 2, 3, 4, 5, 6, 7, 8}}, {"a move that clears nothing", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    ContinueWith(Saved(c.board, {{}, {}, DOT}));
    Engine& engine = program->GetEngine();
    AutoPlayer player(*program);
    Vec2 from = OnScreen(Piece(2).Owner()), to = player.DropPoint(2, 0);
    // Pressed on the piece, held over its place, released there.
    for (PointerSample sample : {PointerSample{true, from, 0}, PointerSample{true, to, 0}, PointerSample{false, to, 0}}) {
      engine.OverridePointer(sample);
      program->Step();
    }
    ASSERT_TRUE(GameLogic::Instance().MoveRunning());
    Vec2 empty = OnScreen(Piece(0).Owner());
    engine.OverridePointer(PointerSample{true, empty, 0});
    Settle();
    Frames(2);
    auto* handler = Piece(0).Owner()->GetComponent<MoveWithMouse>();
    EXPECT_FALSE(handler->isCanDrag);
    EXPECT_TRUE(InSlot(0));
    ASSERT_GT(Piece(0).Owner()->ChildCount(), 0u) << "the deal filled the slot";
    for (size_t i = 0; i < Piece(0).Owner()->ChildCount(); ++i)
      EXPECT_EQ(Piece(0).Owner()->GetChild(i)->GetComponent<SpriteRenderer>()->sortingLayer, SortingLayer::Element);
    engine.OverridePointer(PointerSample{false, empty, 0});
    Frames(2);
    engine.OverridePointer(std::nullopt);
    EXPECT_TRUE(Settled()) << "the release dropped nothing";
    EXPECT_GT(Piece(0).Owner()->ChildCount(), 0u);
  }
}

// The system takes the touch away mid-drag (a browser's touchcancel, the
// notification shade): over the board or over a button, the press ends
// with nothing placed and nothing clicked, and the piece is back in its slot.
TEST_F(MoveWithMouseTest, ACancelledPressPutsThePieceBackAndClicksNothing) {
  Boot();
  ContinueWith(Saved({}, {DOT, DOT, DOT}));
  auto& platform = static_cast<NullPlatform&>(program->GetEngine().GetPlatform());
  const PlayerData before = Record();
  Vec2 from = OnScreen(Piece(0).Owner());
  Vec2 to = AutoPlayer(*program).DropPoint(0, 40);
  for (int i = 0; i <= 4; ++i) {
    platform.SetPointer(true, from + (to - from) * (static_cast<float>(i) / 4));
    program->Step();
  }
  ASSERT_FALSE(InSlot(0)) << "the piece is held over the board";
  platform.CancelPress();
  program->Step();
  Frames(40);
  EXPECT_TRUE(InSlot(0));
  EXPECT_TRUE(Occupied().empty());
  EXPECT_EQ(ToJsonText(Record()), ToJsonText(before)) << "the record is as before the press";

  // A press on the settings button, taken away: no dialog opens.
  UICtrl* game = UIMgr::Instance().GetView("GamePanel");
  ASSERT_NE(game, nullptr);
  Rect r = RectTransform::LayoutOf(game->ViewNode("top/setBtn")).ScreenBounds();
  platform.SetPointer(true, {r.x + r.w / 2, r.y + r.h / 2});
  Frames(2);
  platform.CancelPress();
  Frames(30);
  EXPECT_EQ(UIMgr::Instance().GetView("SetView"), nullptr);
  platform.SetPointer(false, {r.x + r.w / 2, r.y + r.h / 2});
}

}  // namespace
}  // namespace nf
