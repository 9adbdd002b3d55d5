/*
 * Checks how a BlockGroup turns a shape grid into named, placed blocks, and when the game finds
 * room for a piece. The layout tests build a piece under a new node, run one engine frame so that
 * the layout marker leaves, then read names, positions, sizes and colours back. The fit tests
 * restore a saved board with chosen squares taken and look at whether the piece can be clicked and
 * whether the reward view opened.
 */
#include "pieces/block_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/board.h"
#include "engine/scene_loader.h"
#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using Name = std::pair<int, int>;

class BlockGroupTest : public test::EngineTest {
 protected:
  // Lays out `shape` turned by `angle` and returns the blocks' names as
  // (row, column), ordered by the shape cell each block came from (first
  // line first, left to right).
  std::vector<Name> Layout(const ShapeGrid& shape, uint32_t angle) {
    SceneNode* parent = engine->Root().CreateChild("slots");
    SceneNode* node = parent->CreateChild("BlockGroup_0");
    group = node->AddComponent<BlockGroup>();
    group->InitData(shape, angle, 1);
    engine->Frame();  // the layout marker leaves at the end of the frame
    int h = static_cast<int>(shape.size());
    std::vector<std::pair<Name, Name>> byCell;  // (shape cell, name)
    for (size_t i = 0; i < node->ChildCount(); ++i) {
      SceneNode* child = node->GetChild(i);
      EXPECT_NE(child->Name(), "obj");
      Vec3 p = child->LocalPosition();
      // Undoes the placement: blocks sit 0.6 apart, so with a start offset of 0.6 the positions
      // -0.6, 0 and 0.6 give columns 0, 1 and 2. Rounding absorbs float error.
      int c = static_cast<int>(std::lround((p.x + group->leftStartPosW) / 0.6f));
      int r = static_cast<int>(std::lround((p.y + group->leftStartPosH) / 0.6f));
      int a, b;
      EXPECT_EQ(std::sscanf(child->Name().c_str(), "block_%d_%d", &a, &b), 2) << child->Name();
      byCell.push_back({{h - 1 - r, c}, {a, b}});
    }
    std::sort(byCell.begin(), byCell.end());
    std::vector<Name> names;
    for (auto& [cell, name] : byCell) names.push_back(name);
    return names;
  }
  // The piece from the latest Layout call. A further call builds another one and replaces this
  // pointer.
  BlockGroup* group = nullptr;
};

// Names count rows from the bottom. The L's first cell is the top of its upright, so it is {2, 0}
// unturned; at 90 degrees the upright lies along the bottom row, that cell becomes {0, 0} and the
// foot {1, 2}.
TEST_F(BlockGroupTest, NamesFollowTheTurnedGrid) {
  const ShapeGrid bar = {{"o", "o", "o"}};
  const ShapeGrid ell = {{"o", "x"}, {"o", "x"}, {"o", "o"}};
  const ShapeGrid dot = {{"o"}};
  struct Case {
    const char* what;
    ShapeGrid shape;
    uint32_t angle;
    std::vector<Name> names;
  } cases[] = {
      {"dot 0", dot, 0, {{0, 0}}},
      {"dot 90", dot, 90, {{0, 0}}},
      {"dot 180", dot, 180, {{0, 0}}},
      {"dot 270", dot, 270, {{0, 0}}},
      {"bar 0", bar, 0, {{0, 0}, {0, 1}, {0, 2}}},
      {"bar 90", bar, 90, {{0, 0}, {1, 0}, {2, 0}}},
      {"bar 180", bar, 180, {{0, 2}, {0, 1}, {0, 0}}},
      {"bar 270", bar, 270, {{2, 0}, {1, 0}, {0, 0}}},
      {"L 0", ell, 0, {{2, 0}, {1, 0}, {0, 0}, {0, 1}}},
      {"L 90", ell, 90, {{0, 0}, {0, 1}, {0, 2}, {1, 2}}},
      {"L 180", ell, 180, {{0, 1}, {1, 1}, {2, 1}, {2, 0}}},
      {"L 270", ell, 270, {{1, 2}, {1, 1}, {1, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Layout(c.shape, c.angle), c.names);
    // The width count belongs to the unturned shape: the L gives 2 at all four angles.
    EXPECT_EQ(group->ThisDataWidthCount(), static_cast<int>(c.shape[0].size()));
    // The piece turns, its blocks stay upright: their highlight stays on top.
    for (auto& block : group->Owner()->Children()) {
      // Adding 720 makes small negative angles positive for fmod, and the min below treats
      // 359.9995 as 0.0005 away from upright.
      float upright = std::fmod(block->WorldRotation() + 720.0f, 360.0f);
      EXPECT_NEAR(std::min(upright, 360.0f - upright), 0.0f, 1e-3f) << block->Name();
    }
  }
}

// A side of n blocks measures 0.6 * n + 0.1: 0.7 for one, 1.9 for three.
TEST_F(BlockGroupTest, SizesAndHalfSizesOnScreen) {
  Layout({{"o"}}, 0);
  EXPECT_NEAR(group->thisWidth, 0.7f, 1e-5);
  EXPECT_NEAR(group->thisHeight, 0.7f, 1e-5);
  EXPECT_NEAR(group->leftStartPosW, 0, 1e-5);
  Layout({{"o", "o", "o"}}, 90);
  // The turn swaps the sides, and the getters return a quarter of them here: 0.7 / 4 = 0.175 and
  // 1.9 / 4 = 0.475.
  EXPECT_NEAR(group->GetThisWidth(), 0.175f, 1e-5);
  EXPECT_NEAR(group->GetThisHeight(), 0.475f, 1e-5);
  Layout({{"o", "o", "o"}, {"o", "o", "o"}, {"o", "o", "o"}}, 0);
  EXPECT_NEAR(group->thisWidth, 1.9f, 1e-5);
  std::vector<float> xs;
  for (auto& child : group->Owner()->Children()) xs.push_back(child->LocalPosition().x);
  EXPECT_NEAR(*std::min_element(xs.begin(), xs.end()), -0.6f, 1e-5);
  EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 0.6f, 1e-5);
}

TEST_F(BlockGroupTest, GapsKeepTheirPlaceAndTheShapeIsUntouched) {
  const ShapeGrid gapped = {{"o", "x", "o"}};
  ShapeGrid copy = gapped;
  // A gap still uses up its column, so the second block is {0, 2}, not {0, 1}.
  EXPECT_EQ(Layout(copy, 0), (std::vector<Name>{{0, 0}, {0, 2}}));
  EXPECT_EQ(copy, gapped);
  EXPECT_EQ(Layout({}, 0), (std::vector<Name>{}));  // no rows: no blocks
  // A row shorter than the first counts its missing cells as gaps.
  EXPECT_EQ(Layout({{"o", "o"}, {"o"}}, 0), (std::vector<Name>{{1, 0}, {1, 1}, {0, 0}}));
}

// What the placement check asks of a piece is the board model's shape of its
// table row list in its turn.
TEST_F(BlockGroupTest, TheBoardShapeIsTheLaidOutPieceOnceTheMarkerIsGone) {
  const ShapeGrid ell = {{"o", "x"}, {"o", "x"}, {"o", "o"}};
  const ShapeGrid gapped = {{"o", "x", "o"}, {"o"}};
  for (const ShapeGrid& shape : {ell, gapped})
    for (uint32_t angle : {0u, 90u, 180u, 270u}) {
      SCOPED_TRACE(nlohmann::json(shape).dump() + " turned " + std::to_string(angle));
      SceneNode* node = engine->Root().CreateChild("slots")->CreateChild("BlockGroup_0");
      group = node->AddComponent<BlockGroup>();
      group->InitData(shape, angle, 1);
      EXPECT_FALSE(group->BoardShape()) << "the layout marker is still a child";
      engine->Frame();
      std::optional<Shape> laid = group->BoardShape();
      ASSERT_TRUE(laid);
      Shape model = Shape::FromGrid(shape, static_cast<int>(angle));
      // Both lists are sorted because the offsets must match as a set, whatever order the two
      // sides produce.
      std::vector<Name> got, want;
      for (const Shape::Offset& o : laid->Blocks()) got.push_back({o.r, o.c});
      for (const Shape::Offset& o : model.Blocks()) want.push_back({o.r, o.c});
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(laid->ScanWidth(), model.ScanWidth());
    }
}

TEST_F(BlockGroupTest, DimmingGreysTheBlocksAndBrighteningRestoresThem) {
  Layout({{"o", "o"}}, 0);
  group->SetThisIsCanClick(false);
  for (auto& child : group->Owner()->Children())
    EXPECT_EQ(child->GetComponent<SpriteRenderer>()->color, (Color{0.6f, 0.6f, 0.6f, 1}));
  group->SetThisIsCanClick(true);
  for (auto& child : group->Owner()->Children()) EXPECT_EQ(child->GetComponent<SpriteRenderer>()->color, Color::White());
}

// The fit check, through the real placement check after a continued game.
using FitCheckTest = test::GameTest;

// Squares are numbered row * 9 + column from the bottom row, so 8 ends row 0 and 9 starts row 1:
// neighbours in number only.
TEST_F(FitCheckTest, EdgesOfTheBoard) {
  const ShapeGrid dot = {{"o"}}, bar = {{"o", "o"}}, column = {{"o"}, {"o"}};
  // Returns the taken squares: 0 to 80 without those listed as free.
  auto allBut = [](std::vector<int> free) {
    std::vector<int> board;
    for (int x = 0; x < 81; ++x)
      if (std::find(free.begin(), free.end(), x) == free.end()) board.push_back(x);
    return board;
  };
  struct Case {
    const char* what;
    std::vector<int> board;
    ShapeGrid shape;
    bool fits;
  } cases[] = {
      {"empty board", {}, bar, true},
      {"a dot with only square 80 free", allBut({80}), dot, true},
      {"a bar cannot wrap from column 8 into the next row", allBut({8, 9}), bar, false},
      {"a column cannot reach past row 8", allBut({72, 73, 74, 75, 76, 77, 78, 79, 80}), column, false},
      {"a bar along the top row", allBut({72, 73, 74, 75, 76, 77, 78, 79, 80}), bar, true},
  };
  Boot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without room leaves the reward view open, so it is closed before the next case;
    // otherwise the check below could see the old one.
    if (UICtrl* reward = UIMgr::Instance().GetView("RewardView")) UIMgr::Instance().CloseView(reward);
    // The other two slots are empty, so the result depends on this one shape.
    ContinueWith(Saved(c.board, {c.shape, {}, {}}));
    EXPECT_EQ(Piece(0).ThisIsCanClick(), c.fits);
    EXPECT_EQ(UIMgr::Instance().GetView("RewardView") != nullptr, !c.fits);
    GameLogic::Instance().PauseAndBackHomeLogic();
    Frames(1);
  }
}

// Until the end of its layout frame a piece holds the layout marker besides
// its blocks, and the placement check finds no place for it.
TEST_F(FitCheckTest, APieceStillHoldingItsLayoutMarkerFitsNowhere) {
  Boot();
  ContinueWith(Saved({}, {{{"o"}}, {{"o", "o"}}, {}}));
  // The restart deals and lays out three pieces before its first wait.
  GameLogic::Instance().TryAgainStartGame();
  EXPECT_FALSE(GameLogic::Instance().CheckBoardBlockGroupStatus()) << "every piece still holds its marker";
  for (int slot = 0; slot < 3; ++slot) EXPECT_FALSE(Piece(slot).ThisIsCanClick()) << slot;
  // Nothing but this frame lies between the refusal and the acceptance, so the marker alone makes
  // the difference.
  Frames(1);
  EXPECT_TRUE(GameLogic::Instance().CheckBoardBlockGroupStatus());
  for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(Piece(slot).ThisIsCanClick()) << slot;
  Settle();
}

}  // namespace
}  // namespace nf
