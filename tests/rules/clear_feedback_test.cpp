#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "engine/renderer.h"
#include "engine/ui/rect_transform.h"
#include "engine/store.h"
#include "engine/ui/text.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// What a clear shows besides its rules: the cleared blocks flash as they
// shrink, and a "+N" rises from them and goes; none of it holds up the move
// or its saves.
class ClearFeedbackTest : public test::GameTest {
 protected:
  static SceneNode* Popup() {
    UICtrl* panel = UIMgr::Instance().GetView("GamePanel");
    return panel ? panel->Owner()->FindChild("scorePopup") : nullptr;
  }
  PlayerData Stored() { return PlayerDataFromJsonText(program->GetEngine().Store().GetString("player")); }
  // The clear's bursts flying now, over the board.
  static int Bursts() {
    SceneNode* board = GameLogic::Instance().cellParent->Parent();
    int n = 0;
    for (size_t i = 0; i < board->ChildCount(); ++i) n += board->GetChild(i)->Name() == "clearBurst" ? 1 : 0;
    return n;
  }
  // The scene's nodes but the landing preview's, which keeps a pool of them.
  static int Nodes(const SceneNode& node) {
    if (node.Name() == "ghost") return 0;
    int n = 1;
    for (size_t i = 0; i < node.ChildCount(); ++i) n += Nodes(*node.GetChild(i));
    return n;
  }
  // The board square nearest to a world point.
  static int NearestSquare(Vec2 p) {
    int best = -1;
    float bestD = 1e9f;
    for (int x = 0; x < 81; ++x) {
      Vec3 c = GameLogic::Instance().CellArr()[static_cast<size_t>(x)]->Owner()->WorldPosition();
      float d = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
      if (d < bestD) bestD = d, best = x;
    }
    return best;
  }
};

TEST_F(ClearFeedbackTest, AClearFlashesItsBlocksAndARisingPlusNFadesAwayWithoutDelayingTheMove) {
  Boot();
  std::vector<int> row;
  for (int x = 1; x < 9; ++x) row.push_back(x);
  ContinueWith(Saved(row, {{{"o"}}, {{"o"}}, {}}, 100));
  auto light = Resources::Load<Sprite>("sprites/block0");
  AutoPlayer(*program).Perform({0, 0, 0});  // completes row 0

  SceneNode* popup = Popup();
  ASSERT_NE(popup, nullptr) << "the +N shows in the frame of the drop";
  EXPECT_EQ(popup->GetComponent<Text>()->text, "+180");
  EXPECT_EQ(Stored().Score, 100 + 10 + 180) << "scored and saved at once";
  Frames(1);
  for (int x = 0; x < 9; ++x) {
    SceneNode* block = GameLogic::Instance().CellArr()[static_cast<size_t>(x)]->GetThisChild();
    ASSERT_NE(block, nullptr) << "a shrinking block still holds its cell";
    EXPECT_EQ(block->GetComponent<SpriteRenderer>()->sprite, light) << "flashing, square " << x;
  }
  float y0 = popup->LocalPosition().y;
  Frames(24);
  ASSERT_TRUE(Popup());
  EXPECT_GT(popup->LocalPosition().y, y0 + 40) << "it rises";
  EXPECT_NE(GameLogic::Instance().CellArr()[0]->GetThisChild()->GetComponent<SpriteRenderer>()->sprite, light)
      << "the flash is over before the block is gone";
  // The move's own wait (600 ms) is all that stands between the drop and the next one.
  EXPECT_TRUE(RunUntil(Settled, 16));
  Frames(6);
  ASSERT_TRUE(Popup());
  EXPECT_LT(popup->GetComponent<Text>()->color.a, 0.9f) << "it fades";
  EXPECT_TRUE(RunUntil([] { return Popup() == nullptr; }, 30)) << "the popup removes itself";
  EXPECT_TRUE(Occupied().empty());
}

// Each cleared row, column and box bursts once, from its own squares, in the
// colours of its blocks; the bursts are gone before the move's wait ends,
// and leave no node behind.
TEST_F(ClearFeedbackTest, EachClearedGroupBurstsFromItsBlocksAndTheBurstsRemoveThemselves) {
  struct Case {
    const char* what;
    std::vector<int> filled;  // all of the full groups but square 0, which the drop fills
    std::set<std::set<int>> groups;
  };
  auto range = [](int from, int to, int step) {
    std::set<int> s;
    for (int x = from; x <= to; x += step) s.insert(x);
    return s;
  };
  auto box = [](int top) {
    std::set<int> s;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s.insert(top + 9 * r + c);
    return s;
  };
  auto without0 = [](std::set<std::set<int>> groups) {
    std::set<int> all;
    for (const auto& g : groups) all.insert(g.begin(), g.end());
    all.erase(0);
    return std::vector<int>(all.begin(), all.end());
  };
  std::set<std::set<int>> row0{range(0, 8, 1)};
  std::set<std::set<int>> cross{range(0, 8, 1), range(0, 72, 9)};
  std::set<std::set<int>> threeRows{range(0, 8, 1), range(9, 17, 1), range(18, 26, 1), box(0), box(3), box(6)};
  const Case cases[] = {{"one row", without0(row0), row0},
                        {"a row and a column sharing square 0", without0(cross), cross},
                        {"three rows and their three boxes", without0(threeRows), threeRows}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    ContinueWith(Saved(c.filled, {{{"o"}}, {{"o"}}, {{"o"}}}, 100));
    // The board's colour 2, the dropped piece's colour 1.
    auto saved = Resources::Load<Sprite>("sprites/block2"), dropped = Resources::Load<Sprite>("sprites/block1");
    const int nodesBefore = Nodes(program->GetEngine().Root());
    const size_t cleared = c.filled.size() + 1;
    AutoPlayer(*program).Perform({0, 0, 0});

    // In the frame of the drop: one burst per group, each over its group's squares.
    EXPECT_EQ(Bursts(), static_cast<int>(c.groups.size()));
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::set<int>> squaresOf;  // by emitter
    for (const DrawItem& item : program->GetEngine().LastDrawList().world) {
      if (item.debugName != "particle") continue;
      int x = NearestSquare({item.transform.tx, item.transform.ty});
      squaresOf[{item.source.table, item.source.index, item.source.generation}].insert(x);
      EXPECT_EQ(item.sprite, x == 0 ? dropped : saved) << "a shard off square " << x << " in another colour";
      EXPECT_TRUE(item.layer == SortingLayer::Element && item.order > 10) << "not above the board's blocks";
    }
    std::set<std::set<int>> burstSquares;
    for (const auto& [source, squares] : squaresOf) burstSquares.insert(squares);
    EXPECT_EQ(burstSquares, c.groups);

    // Short: gone while the move still waits.
    EXPECT_TRUE(RunUntil([] { return Bursts() == 0; }, 30));
    EXPECT_TRUE(GameLogic::Instance().MoveRunning());
    Settle();
    ASSERT_TRUE(RunUntil([] { return Popup() == nullptr; }, 60));
    for (const DrawItem& item : program->GetEngine().LastDrawList().world) EXPECT_NE(item.debugName, "particle");
    EXPECT_EQ(Nodes(program->GetEngine().Root()), nodesBefore - static_cast<int>(cleared))
        << "only the cleared blocks are gone";
  }
}

// Leaving for home in the middle of a clear takes its bursts with the board:
// none waits, hidden, to fly again when a game comes back.
TEST_F(ClearFeedbackTest, BurstsStillFlyingGoWithTheBoardWhenThePlayerLeaves) {
  Boot();
  std::vector<int> row;
  for (int x = 1; x < 9; ++x) row.push_back(x);
  ContinueWith(Saved(row, {{{"o"}}, {{"o"}}, {}}, 100));
  AutoPlayer(*program).Perform({0, 0, 0});
  ASSERT_EQ(Bursts(), 1);
  Click("GamePanel", "top/backBtn");
  ASSERT_TRUE(UIMgr::Instance().GetView("HomePanel"));
  EXPECT_EQ(Bursts(), 0);
  GameLogic::Instance().ContinueGame();
  Settle();
  EXPECT_EQ(Bursts(), 0);
}

// A new deal grows into the tray: its blocks' pictures start small and reach
// their size within a moment, while the pieces' nodes rest at their slots at
// scale 0.5 from the first frame.
TEST_F(ClearFeedbackTest, ANewDealGrowsIntoTheTrayWhileItsNodesStayAsLaidOut) {
  Boot();
  GameLogic::Instance().StartGame();
  Frames(1);
  auto blocks = [] {
    std::vector<SpriteRenderer*> out;
    for (int slot = 0; slot < 3; ++slot) {
      SceneNode* piece = Piece(slot).Owner();
      EXPECT_EQ(piece->LocalScale().x, 0.5f);
      EXPECT_EQ(piece->WorldPosition().x, piece->GetComponent<MoveWithMouse>()->startPos.x);
      for (size_t i = 0; i < piece->ChildCount(); ++i)
        if (auto* r = piece->GetChild(i)->GetComponent<SpriteRenderer>()) out.push_back(r);
    }
    return out;
  };
  std::vector<SpriteRenderer*> dealt = blocks();
  ASSERT_FALSE(dealt.empty());
  for (SpriteRenderer* r : dealt) {
    EXPECT_LT(r->size.x, 0.5f) << "it starts small";
    EXPECT_EQ(r->Owner()->LocalScale().x, 1.0f);
  }
  Frames(30);
  for (SpriteRenderer* r : blocks()) EXPECT_FLOAT_EQ(r->size.x, 0.5f) << "and reaches its size";
}

// The "+N" stays inside the board's area for the whole of its rise, wherever
// the clear is: at the board's left and right edges and along its top row,
// where it would otherwise run off the screen or over the best score.
TEST_F(ClearFeedbackTest, ThePlusNStaysInsideTheBoardWhereverTheClearIs) {
  struct Case {
    const char* what;
    std::vector<int> filled;  // the group less the square a one-block piece fills
    int anchor;
  };
  auto column = [](int c) {
    std::vector<int> v;
    for (int r = 1; r < 9; ++r) v.push_back(9 * r + c);
    return v;
  };
  std::vector<int> top;
  for (int x = 72; x < 80; ++x) top.push_back(x);
  const Case cases[] = {{"left column", column(0), 0}, {"right column", column(8), 8}, {"top row", top, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    ContinueWith(Saved(c.filled, {{{"o"}}, {{"o"}}, {}}, 100));
    // The board's area on screen, from its outermost cells.
    Camera* camera = Camera::Main();
    Rect board{1e9f, 1e9f, -1e9f, -1e9f};  // x0, y0, x1, y1 while gathering
    for (const Ref<Cell>& cell : GameLogic::Instance().CellArr())
      for (float dx : {-0.3f, 0.3f})
        for (float dy : {-0.3f, 0.3f}) {
          Vec3 w = cell->Owner()->WorldPosition();
          Vec2 p = camera->WorldToScreenPoint({w.x + dx, w.y + dy, 0});
          board = {std::min(board.x, p.x), std::min(board.y, p.y), std::max(board.w, p.x), std::max(board.h, p.y)};
        }
    AutoPlayer(*program).Perform({0, c.anchor, 0});
    SceneNode* popup = Popup();
    ASSERT_NE(popup, nullptr);
    const Text* text = popup->GetComponent<Text>();
    float half = program->GetEngine().GetRenderDevice().MeasureText(text->text, text->fontSize, text->bold).x / 2;
    for (int frame = 0; frame < 60 && Popup(); ++frame) {
      Rect r = RectTransform::LayoutOf(popup).ScreenBounds();
      float cx = r.x + r.w / 2;
      EXPECT_GE(cx - half, board.x) << "frame " << frame;
      EXPECT_LE(cx + half, board.w) << "frame " << frame;
      EXPECT_GE(r.y, board.y) << "frame " << frame;
      EXPECT_LE(r.y + r.h, board.h) << "frame " << frame;
      Frames(1);
    }
  }
}

}  // namespace
}  // namespace nf
