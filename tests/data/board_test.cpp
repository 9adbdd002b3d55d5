/*
 * Checks the model of the nine by nine board against hand-worked squares, then against the running
 * game. A text grid and a rotation go through Shape::FromGrid to a list of block offsets, which
 * Fits tests at one anchor square and FirstFit tries over a range of anchors. Other tests pin the
 * square numbering, the order of the 27 groups, and what placing and clearing leave behind. The
 * last fixture restores the same boards and pieces in the real scene and expects the same answers.
 * Squares are numbered 9 * row + column, with row 0 at the bottom.
 */
#include "data/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "pieces/block.h"
#include "tests/game_support.h"

namespace nf {
namespace {

using Offsets = std::vector<Shape::Offset>;

Board BoardOf(const std::vector<int>& occupied) {
  Board b;
  for (int x : occupied) b.Set(x, true);
  return b;
}

// The reverse of BoardOf: starts full and frees the listed squares, so a piece has room there and
// nowhere else.
Board AllBut(const std::vector<int>& free) {
  Board b(SquareSet::All());
  for (int x : free) b.Set(x, false);
  return b;
}

// In these grids "o" is a block and "x" a gap. Rows are written top first, but block offsets count
// rows from the bottom, so the last line of a grid is r = 0.
const ShapeGrid DOT = {{"o"}};
const ShapeGrid BAR2 = {{"o", "o"}};
const ShapeGrid COLUMN3 = {{"o"}, {"o"}, {"o"}};
// Top row first: a block over the left end of a bar of two.
const ShapeGrid ELL = {{"o", "x"}, {"o", "o"}};

// Row nodes and cell numbers count from 1, indexes from 0: row node 5, cell 5 is 9 * 4 + 4 = 40.
TEST(BoardIndexTest, SquaresNumberRowsFromTheBottomAndColumnsFromTheLeft) {
  struct Case {
    int rowNode, cellNumber, index, row, column;
  };
  for (const Case& c : std::vector<Case>{
           {1, 1, 0, 0, 0}, {1, 9, 8, 0, 8}, {2, 1, 9, 1, 0}, {5, 5, 40, 4, 4}, {9, 1, 72, 8, 0}, {9, 9, 80, 8, 8}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Board::IndexOfCell(c.rowNode, c.cellNumber), c.index);
    EXPECT_EQ(Board::Index(c.row, c.column), c.index);
    EXPECT_EQ(Board::Row(c.index), c.row);
    EXPECT_EQ(Board::Column(c.index), c.column);
  }
}

// Rows and columns alternate: row r is group 2r and column c is group 2c + 1, so group 17 is
// column 8. Boxes follow from 18; box 4 is group 22 and starts at row 3, column 3, which is square
// 30.
TEST(BoardGroupsTest, GroupsComeInTheClearsOrderAndCoverEverySquareThrice) {
  EXPECT_EQ(Board::GroupSquares(Board::RowGroup(0)), (std::array<int, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Board::GroupSquares(1), (std::array<int, 9>{0, 9, 18, 27, 36, 45, 54, 63, 72}));  // column 0
  EXPECT_EQ(Board::GroupSquares(2), (std::array<int, 9>{9, 10, 11, 12, 13, 14, 15, 16, 17}));  // row 1
  EXPECT_EQ(Board::GroupSquares(17), (std::array<int, 9>{8, 17, 26, 35, 44, 53, 62, 71, 80}));  // column 8
  EXPECT_EQ(Board::GroupSquares(18), (std::array<int, 9>{0, 1, 2, 9, 10, 11, 18, 19, 20}));  // box 0
  EXPECT_EQ(Board::GroupSquares(22), (std::array<int, 9>{30, 31, 32, 39, 40, 41, 48, 49, 50}));  // box 4
  EXPECT_EQ(Board::GroupSquares(26), (std::array<int, 9>{60, 61, 62, 69, 70, 71, 78, 79, 80}));  // box 8
  std::array<int, 81> seen{};
  for (int k = 0; k < Board::GROUPS; ++k) {
    EXPECT_EQ(Board::GroupMask(k).Indexes().size(), 9u) << k;
    for (int x : Board::GroupSquares(k)) {
      ++seen[static_cast<size_t>(x)];
      EXPECT_TRUE(Board::GroupMask(k).Has(x));
    }
  }
  // 27 groups of nine make 243 entries, three for each of the 81 squares: its row, its column and
  // its box.
  for (int n : seen) EXPECT_EQ(n, 3);
  // The tuning table's boxes are the board's.
  for (int b = 0; b < 9; ++b)
    for (size_t j = 0; j < 9; ++j) EXPECT_EQ(GameDataManager::Instance().SudokuArr[static_cast<size_t>(b)][j], Board::BoxSquares(b)[j]);
}

struct GridCase {
  const char* name;
  ShapeGrid grid;
  int rotation;
  // Order matters: blocks are listed as in the unturned grid, bottom row first and left to right,
  // and a turn moves them without reordering the list.
  Offsets want;
  // Length of the unturned grid's first row, whatever the rotation: COLUMN3 lying down covers
  // three columns and still has a width of 1.
  int scanWidth;
};

class ShapeFromGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(ShapeFromGridTest, BlocksTakeTheirPlaceInTheTurnedGrid) {
  const GridCase& c = GetParam();
  Shape s = Shape::FromGrid(c.grid, c.rotation);
  EXPECT_EQ(s.Blocks(), c.want);
  EXPECT_EQ(s.ScanWidth(), c.scanWidth);
}

// A quarter turn sends (r, c) to (c, rows - 1 - r), which is anticlockwise on the board: the
// bottom right block of ELL, (0, 1), goes to (1, 1) at the top right.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeFromGridTest,
    ::testing::Values(
        GridCase{"Dot", DOT, 0, {{0, 0}}, 1},
        GridCase{"BarUpright", BAR2, 0, {{0, 0}, {0, 1}}, 2},
        GridCase{"BarQuarterTurnStandsUp", BAR2, 90, {{0, 0}, {1, 0}}, 2},
        GridCase{"ColumnQuarterTurnLiesDown", COLUMN3, 90, {{0, 2}, {0, 1}, {0, 0}}, 1},
        GridCase{"EllUpright", ELL, 0, {{0, 0}, {0, 1}, {1, 0}}, 2},
        GridCase{"EllQuarterTurn", ELL, 90, {{0, 1}, {1, 1}, {0, 0}}, 2},
        GridCase{"EllHalfTurn", ELL, 180, {{1, 1}, {1, 0}, {0, 1}}, 2},
        GridCase{"EllThreeQuarterTurn", ELL, 270, {{1, 0}, {0, 0}, {1, 1}}, 2},
        GridCase{"NegativeTurnIsTheOtherWay", ELL, -90, {{1, 0}, {0, 0}, {1, 1}}, 2},
        GridCase{"OddAngleCountsAsUpright", ELL, 45, {{0, 0}, {0, 1}, {1, 0}}, 2},
        // A row shorter than the first has gaps at its end; cells past the
        // first row's length are not part of the piece.
        GridCase{"ShortRowEndsInGaps", {{"o", "o", "o"}, {"o"}}, 0, {{0, 0}, {1, 0}, {1, 1}, {1, 2}}, 3},
        GridCase{"LongRowIsCutToTheFirst", {{"o"}, {"o", "o"}}, 0, {{0, 0}, {1, 0}}, 1},
        GridCase{"TrailingGapWidensTheScan", {{"o", "x"}}, 0, {{0, 0}}, 2},
        GridCase{"NoRows", {}, 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
  const char* name;
  std::vector<int> occupied;
  ShapeGrid grid;
  int rotation;
  // The square that offset (0, 0) lands on. It need not hold a block itself, as the half-turned
  // ELL shows.
  int anchor;
  bool fits;
};

class BoardFitsTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(BoardFitsTest, AnswersAsThePlacementCheck) {
  const FitCase& c = GetParam();
  EXPECT_EQ(BoardOf(c.occupied).Fits(Shape::FromGrid(c.grid, c.rotation), c.anchor), c.fits);
}

// A block lands on anchor + 9 * r + c and must stay in the row its offset asks for. The bar at 8
// would take 8 and 9, but 9 is column 0 of the next row, so it does not fit although both squares
// are free. COLUMN3 at 54 ends on 72 in the top row; at 63 it would need 81. A shape without
// blocks has nothing to collide and fits even on an occupied square.
INSTANTIATE_TEST_SUITE_P(
    Anchors, BoardFitsTest,
    ::testing::Values(
        FitCase{"DotOnEmptyCorner", {}, DOT, 0, 0, true},
        FitCase{"DotOnLastSquare", {}, DOT, 0, 80, true},
        FitCase{"DotOnOccupiedSquare", {40}, DOT, 0, 40, false},
        FitCase{"AnchorBelowTheBoard", {}, DOT, 0, -1, false},
        FitCase{"AnchorPastTheBoard", {}, DOT, 0, 81, false},
        FitCase{"BarInColumnSevenFits", {}, BAR2, 0, 7, true},
        FitCase{"BarInColumnEightWrapsIntoTheNextRow", {}, BAR2, 0, 8, false},
        FitCase{"BarOnTheLastSquareRunsOffTheBoard", {}, BAR2, 0, 80, false},
        FitCase{"BarAcrossTheWordBoundary", {}, BAR2, 0, 63, true},
        FitCase{"BarAcrossTheWordBoundaryBlocked", {64}, BAR2, 0, 63, false},
        FitCase{"ColumnFromRowSixReachesTheTop", {}, COLUMN3, 0, 54, true},
        FitCase{"ColumnFromRowSevenRunsPastTheTop", {}, COLUMN3, 0, 63, false},
        FitCase{"StandingBarInTheTopRow", {}, BAR2, 90, 76, false},
        FitCase{"LyingColumnInColumnSix", {}, COLUMN3, 90, 42, true},
        FitCase{"LyingColumnInColumnSeven", {}, COLUMN3, 90, 43, false},
        FitCase{"EllsGapMayBeOccupied", {10}, ELL, 0, 0, true},
        FitCase{"EllsCornerMayNotBe", {9}, ELL, 0, 0, false},
        FitCase{"TurnedEllsGapMovesWithTheTurn", {0}, ELL, 180, 0, true},
        FitCase{"TurnedEllCoversTheOldGap", {10}, ELL, 180, 0, false},
        FitCase{"NoBlocksFitAnywhere", {0, 1, 2}, {}, 0, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The scan runs from anchor 0 up to and including 81 - ScanWidth and gives the first that fits: a
// width of 1 ends at 80, a width of 2 at 79. Without a fit there is no value.
TEST(BoardFirstFitTest, ScansAnchorsInOrderUpToTheScanWidth) {
  struct Case {
    const char* name;
    Board board;
    ShapeGrid grid;
    int rotation;
    std::optional<int> want;
  };
  // Squares 17 and 18 adjoin by number, yet one ends row 1 and the other begins row 2, so the bar
  // has no place there.
  std::vector<Case> cases = {
      {"EmptyBoardFitsAtZero", Board(), ELL, 0, 0},
      {"OnlySquareEightyFree", AllBut({80}), DOT, 0, 80},
      {"OnlySquareEightyFreeBarFitsNowhere", AllBut({80}), BAR2, 0, std::nullopt},
      {"FirstOfTwoPlaces", AllBut({30, 31, 70, 71}), BAR2, 0, 30},
      {"BarTwoFreeSquaresAcrossTheEdge", AllBut({17, 18}), BAR2, 0, std::nullopt},
      // Each block alone has room, but from every free pair the column runs past the top.
      {"TooTallForTheFreeTopRows", AllBut({63, 64, 72, 73}), COLUMN3, 0, std::nullopt},
      // The trailing gap makes the scan stop at anchor 79: the free square 80 is not tried.
      {"ScanStopsBeforeTheLastSquares", AllBut({80}), {{"o", "x"}}, 0, std::nullopt},
      {"FullBoard", Board(SquareSet::All()), DOT, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.board.FirstFit(Shape::FromGrid(c.grid, c.rotation)), c.want);
  }
  // Fits itself accepts anchor 80, since the gap beyond the edge holds no block. The empty answer
  // above comes from the range of the scan.
  EXPECT_TRUE(AllBut({80}).Fits(Shape::FromGrid({{"o", "x"}}, 0), 80));
}

TEST(BoardClearTest, FullGroupsAreFoundInOrderAndClearedOnce) {
  struct Case {
    const char* name;
    std::vector<int> occupied;
    // Bit k stands for group k, so a full column 8 is 1u << 17.
    Board::GroupSet full;
    std::vector<int> cleared;  // in the order the clear lists them
  };
  auto range = [](int from, int to, int step) {
    std::vector<int> v;
    for (int x = from; x < to; x += step) v.push_back(x);
    return v;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<int> row0 = range(0, 9, 1), column0 = range(0, 81, 9), column8 = range(8, 81, 9);
  std::vector<int> box4 = {30, 31, 32, 39, 40, 41, 48, 49, 50};
  // A square shared by two groups is listed with the earlier one, so column 0 after row 0 starts
  // at 9 instead of 0, and column 8 at 17 instead of 8.
  std::vector<int> column0AfterRow0 = range(9, 81, 9);
  std::vector<int> column8AfterRow0 = range(17, 81, 9);
  std::vector<Case> cases = {
      {"Nothing", {}, 0, {}},
      {"AlmostARow", range(0, 8, 1), 0, {}},
      {"RowZero", row0, 1u << 0, row0},
      {"ColumnZero", column0, 1u << 1, column0},
      {"RowAndColumnShareTheirCorner", join(row0, column0AfterRow0), (1u << 0) | (1u << 1), join(row0, column0AfterRow0)},
      {"ColumnEightAfterRowZero", join(row0, column8AfterRow0), (1u << 0) | (1u << 17), join(row0, column8AfterRow0)},
      {"MiddleBox", box4, 1u << 22, box4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b = BoardOf(c.occupied);
    EXPECT_EQ(b.FullGroups(), c.full);
    EXPECT_EQ(Board::SquaresOf(b.FullGroups()), c.cleared);
    Board before = b;
    // The groups are worked out while the board is still full, so a row and a column that share a
    // corner both count before either is emptied.
    b.Clear(b.FullGroups());
    for (int x = 0; x < 81; ++x) {
      bool gone = std::find(c.cleared.begin(), c.cleared.end(), x) != c.cleared.end();
      EXPECT_EQ(b.Occupied(x), before.Occupied(x) && !gone) << x;
    }
    EXPECT_EQ(b.FullGroups(), 0u);
  }
  Board full(SquareSet::All());
  // Bits 0 to 26 are set, one for each group. Overlaps are listed once, hence 81 squares below and
  // not 243.
  EXPECT_EQ(full.FullGroups(), (Board::GroupSet{1} << 27) - 1);
  EXPECT_EQ(Board::SquaresOf(full.FullGroups()).size(), 81u);
  full.Clear(full.FullGroups());
  EXPECT_EQ(full, Board());
}

// Anchor 61 is the gap of the half-turned ELL and stays free. The second Fits fails because the
// piece collides with the squares it has just filled. At the end a nine-wide bar still finds row 0
// empty.
TEST(BoardPlaceTest, PlacingFillsExactlyTheShapesSquares) {
  Board b;
  Shape ell = Shape::FromGrid(ELL, 180);  // squares a + 1, a + 9, a + 10
  ASSERT_TRUE(b.Fits(ell, 61));
  b.Place(ell, 61);
  EXPECT_EQ(b.Occupied().Indexes(), (std::vector<int>{62, 70, 71}));
  EXPECT_FALSE(b.Fits(ell, 61));
  b.Place(Shape::FromGrid(BAR2, 0), 79);
  EXPECT_EQ(b.Occupied().Indexes(), (std::vector<int>{62, 70, 71, 79, 80}));
  EXPECT_EQ(b.FirstFit(Shape::FromGrid({{"o", "o", "o", "o", "o", "o", "o", "o", "o"}}, 0)), 0);
}

// The model against the game itself: the real scene, the real pieces laid out
// from the three shipped tables in every turn, boards restored through the
// record, and the real placement check.
class BoardMatchesTheGameTest : public test::GameTest {
 protected:
  // Continues a saved game of `board` with `deal` turned by `turns`, as a
  // player does from the home screen.
  void Restore(const Board& board, const ShapeSet& deal, const std::vector<int32_t>& turns) {
    GameLogic::Instance().PauseAndBackHomeLogic();
    if (UICtrl* reward = UIMgr::Instance().GetView("RewardView")) UIMgr::Instance().CloseView(reward);
    Frames(1);
    PlayerData saved = Saved(board.Occupied().Indexes(), deal);
    // The turns are not passed to Saved, so they are added here; turns[i] belongs to deal[i].
    saved.TempBlockGroupRotateData = turns;
    ContinueWith(saved);
  }
};

TEST_F(BoardMatchesTheGameTest, FitsAgreesWithThePlacementCheckForEveryShippedShapeAndTurn) {
  Boot();
  std::vector<std::pair<ShapeGrid, int>> layouts;
  for (const auto& table : GameDataManager::Instance().SpecShapeConfigs)
    for (const ShapeGrid& grid : table.SpecShapeList())
      for (int turn : {0, 90, 180, 270}) layouts.emplace_back(grid, turn);
  // Stops here if the tables gave too few layouts, since the loop below would then compare little
  // or nothing.
  ASSERT_GT(layouts.size(), 100u);

  std::mt19937 random(12);
  int checks = 0, fitting = 0, exactAnchors = 0;
  for (size_t first = 0; first < layouts.size(); first += 3) {
    ShapeSet deal;
    std::vector<int32_t> turns;
    std::array<Shape, 3> shapes;
    for (size_t i = 0; i < 3; ++i) {
      // The last deal is filled up by repeating the last layout: with 104 layouts it starts at 102
      // and takes 102, 103 and 103.
      const auto& [grid, turn] = layouts[std::min(first + i, layouts.size() - 1)];
      deal.push_back(grid);
      turns.push_back(turn);
      shapes[i] = Shape::FromGrid(grid, turn);
    }
    SCOPED_TRACE(nlohmann::json(deal).dump() + " turned " + nlohmann::json(turns).dump());
    Restore(Board(), deal, turns);

    // Each laid-out block carries the offset the model gives it.
    for (int slot = 0; slot < 3; ++slot) {
      std::set<std::pair<int, int>> laid, model;
      SceneNode* piece = Piece(slot).Owner();
      for (size_t i = 0; i < piece->ChildCount(); ++i) {
        auto [r, c] = piece->GetChild(i)->GetComponent<Block>()->GetThisInGroupPos();
        laid.insert({r, c});
      }
      for (const Shape::Offset& o : shapes[static_cast<size_t>(slot)].Blocks()) model.insert({o.r, o.c});
      ASSERT_EQ(laid, model) << "slot " << slot;
      ASSERT_EQ(Piece(slot).ThisDataWidthCount(), shapes[static_cast<size_t>(slot)].ScanWidth());
    }

    // A failed ASSERT in here ends this call and not the whole test, so later boards are still
    // tried.
    auto compare = [&](const Board& board, const char* what) {
      Restore(board, deal, turns);
      std::string why;
      // Checked first, so that a badly restored board is not mistaken for a different answer about
      // fitting.
      ASSERT_TRUE(GameLogic::Instance().ModelMatchesScene(&why)) << what << ": " << why;
      for (size_t slot = 0; slot < 3; ++slot) {
        bool model = board.FirstFit(shapes[slot]).has_value();
        ASSERT_EQ(Piece(static_cast<int>(slot)).ThisIsCanClick(), model)
            << what << ", slot " << slot << ", occupied " << nlohmann::json(board.Occupied().Indexes()).dump();
        ++checks;
        fitting += model;
      }
    };
    compare(Board(), "empty board");
    compare(Board(SquareSet::All()), "full board");
    // Only the squares the piece would cover from one anchor are free, so
    // the answer is the answer for that anchor alone.
    for (size_t slot = 0; slot < 3; ++slot)
      for (int a = 0; a < 81; ++a) {
        // Blocks that would land past 80 are dropped. A bar at 80 frees 80 alone and a bar at 8
        // frees 8 and 9; neither may fit.
        std::vector<int> target;
        for (const Shape::Offset& o : shapes[slot].Blocks())
          if (int x = a + 9 * o.r + o.c; x <= 80) target.push_back(x);
        Board board = AllBut(target);
        bool scanned = a <= 81 - shapes[slot].ScanWidth();
        ASSERT_EQ(board.FirstFit(shapes[slot]).has_value(), board.Fits(shapes[slot], a) && scanned) << a;
        exactAnchors += board.Fits(shapes[slot], a);
        // The model is checked at all 81 anchors, the scene at a sample: first = 0 takes 0, 20,
        // 40, 60 and 80, first = 3 takes 3, 23, 43 and 63. Since first grows by 3, each remainder
        // comes round once in 20 deals.
        if (a % 20 == static_cast<int>(first % 20)) compare(board, "one anchor free");
      }
    for (int n = 0; n < 6; ++n) {
      // The six chances of a filled square run from 0.05 to 0.95 in steps of 0.18.
      std::bernoulli_distribution filled(0.05 + 0.9 * n / 5.0);
      Board board;
      for (int x = 0; x < 81; ++x) board.Set(x, filled(random));
      compare(board, "random filling");
    }
  }
  // Both answers came up often, and single anchors were told apart.
  EXPECT_GT(fitting, checks / 4);
  EXPECT_LT(fitting, checks * 3 / 4);
  EXPECT_GT(exactAnchors, 1000);
  std::printf("compared %d answers over %zu layouts; %d fitting, %d exact anchors that fit\n", checks, layouts.size(),
              fitting, exactAnchors);
}

}  // namespace
}  // namespace nf
