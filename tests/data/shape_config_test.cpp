/*
 * Checks how the text of a shape table becomes a set of grids, and the point and board tables of
 * GameDataManager. Text goes first through LoadingLogic::SplitShapeLines, which cuts it at CR LF,
 * and the lines then go to SpecShapeConfig, which skips the heading and groups the rest into
 * shapes. Each of the two steps is pinned alone with small named cases before both run in series
 * on the table files of the source tree. BlockExcelData is a second reader of such lines with a
 * longer heading, and the GameDataManager tests need no file.
 */
#include "data/shape_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/game_data_manager.h"
#include "startup/loading_logic.h"

namespace nf {
namespace {

using Lines = std::vector<std::string>;

struct ParseCase {
  // Becomes the end of the test's name, so it takes letters and digits without spaces and must be
  // unique in its suite.
  const char* name;
  Lines lines;  // line 0 is the heading
  ShapeSet want;
};

class ShapeParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ShapeParserTest, ParsesLinesIntoShapes) {
  EXPECT_EQ(SpecShapeConfig(GetParam().lines).SpecShapeList(), GetParam().want);
}

// A line of exactly four characters ends the current shape, whatever they are. So "o,o," and
// "abcd" both separate, while "o,o,o" (five) and "o" (one) are rows. "o,,,,o," has seven
// characters, so it stays a row, and dropping its empty pieces leaves two cells.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeParserTest,
    ::testing::Values(
        ParseCase{"NoLines", {}, {}},
        ParseCase{"HeadingOnly", {"o,o,o heading"}, {}},
        ParseCase{"HeadingIsSkippedWhateverItHolds", {"o,o", "o,x"}, {{{"o", "x"}}}},
        ParseCase{"LastShapeNeedsNoSeparator", {"H", "o,x", "o,o"}, {{{"o", "x"}, {"o", "o"}}}},
        ParseCase{"FourCharactersSeparateEvenWhenTheyReadAsARow",
                  {"H", "o,o,o", "o,o,", "o", "abcd", "x,o,x"},
                  {{{"o", "o", "o"}}, {{"o"}}, {{"x", "o", "x"}}}},
        ParseCase{"EmptyPiecesAreDropped", {"H", ",o,,o", "o,,,,o,"}, {{{"o", "o"}, {"o", "o"}}}},
        ParseCase{"EmptyLineIsARowWithoutCells", {"H", "o", "", "o"}, {{{"o"}, {}, {"o"}}}},
        ParseCase{"NoEmptyShapesFromSeparators",
                  {"H", ",,,,", "o", ",,,,", ",,,,", "o,o", ",,,,"},
                  {{{"o"}}, {{"o", "o"}}}},
        ParseCase{"FourSpacesSeparate", {"H", "o", "    ", "o,o,o,o", "o"}, {{{"o"}}, {{"o", "o", "o", "o"}, {"o"}}}},
        ParseCase{"CellTextsKeepTheirSpaces", {"H", " o,o ", "o"}, {{{" o", "o "}, {"o"}}}},
        // Characters, not bytes: "é,o" is three characters (four bytes) and a
        // row; "————" is four characters (twelve bytes) and a separator.
        ParseCase{"LengthCountsCharactersOfUtf8Text",
                  {"H", "é,o", "o,o", "————", "o"},
                  {{{"é", "o"}, {"o", "o"}}, {{"o"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockExcelDataTest, SkipsFiveHeadingLines) {
  // The sixth line is the first one read as a row. The shorter lists below end inside the heading
  // and must give an empty set rather than a read past the end.
  Lines six = {"h0", "h1", "h2", "h3", "h4", "o,o,o"};
  EXPECT_EQ(BlockExcelData(six).BlockExcelList(), (ShapeSet{{{"o", "o", "o"}}}));
  Lines five(six.begin(), six.end() - 1);
  EXPECT_EQ(BlockExcelData(five).BlockExcelList(), ShapeSet{});
  EXPECT_EQ(BlockExcelData(Lines{"o", "o"}).BlockExcelList(), ShapeSet{});
  EXPECT_EQ(BlockExcelData(Lines{}).BlockExcelList(), ShapeSet{});
}

struct SplitCase {
  const char* name;
  std::string text;
  Lines want;
};

class ShapeLineSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ShapeLineSplitTest, SplitsAtCrLfAndDropsTheLastPiece) {
  EXPECT_EQ(LoadingLogic::SplitShapeLines(GetParam().text), GetParam().want);
}

// The piece after the last CR LF is dropped even when it holds text: "H\r\no,x\r\no" gives H and
// "o,x" and loses the final "o". Text with bare line feeds is one single piece, so nothing is left
// of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeLineSplitTest,
    ::testing::Values(SplitCase{"EveryLineTerminated", "H\r\no,x\r\n,,,,\r\n", {"H", "o,x", ",,,,"}},
                      SplitCase{"UnterminatedLastLineIsLost", "H\r\no,x\r\no", {"H", "o,x"}},
                      SplitCase{"LineFeedsAloneGiveNoLines", "H\no,x\no\n", {}},
                      SplitCase{"EmptyText", "", {}},
                      SplitCase{"EmptyLinesAreKept", "H\r\n\r\no\r\n", {"H", "", "o"}},
                      SplitCase{"LoneCarriageReturnStaysInTheLine", "H\r\no\rx\r\n", {"H", "o\rx"}}),
    [](const auto& info) { return std::string(info.param.name); });

class ShapeTableFileTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Text() {
    // Binary mode keeps the line endings as stored; a text-mode read may turn CR LF into LF on
    // some platforms and spoil the checks below.
    std::ifstream in(std::string(NINEFOLD_SOURCE_DIR) + "/assets/Excels/" + GetParam() + ".txt", std::ios::binary);
    // ASSERT_TRUE cannot be used in a function that returns a value. A file that does not open
    // yields empty text, and the size assertion in the test stops there.
    EXPECT_TRUE(in) << GetParam();
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(ShapeTableFileTest, ParsesToUsableShapes) {
  std::string text = Text();
  // Nothing is lost to the splitting: every line ends with CR LF.
  ASSERT_GE(text.size(), 2u);
  // Below two bytes the subtraction would wrap and substr would throw, hence the assertion before
  // it.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }

  ShapeSet shapes = SpecShapeConfig(LoadingLogic::SplitShapeLines(text)).SpecShapeList();
  ASSERT_FALSE(shapes.empty());
  // Shapes have to be added to or removed from a table in threes, or this fails.
  EXPECT_EQ(shapes.size() % 3, 0u);
  for (size_t s = 0; s < shapes.size(); ++s) {
    const ShapeGrid& grid = shapes[s];
    SCOPED_TRACE("shape " + std::to_string(s));
    ASSERT_GE(grid.size(), 1u);
    EXPECT_LE(grid.size(), 5u);
    // The first row sets the width that the others must match; the assertion above makes grid[0]
    // valid.
    size_t width = grid[0].size();
    EXPECT_GE(width, 1u);
    EXPECT_LE(width, 5u);
    bool block = false;
    for (const auto& row : grid) {
      EXPECT_EQ(row.size(), width);
      // Cells are compared as whole strings, so an "o" with a space beside it does not count as a
      // block.
      block |= std::count(row.begin(), row.end(), "o") > 0;
    }
    EXPECT_TRUE(block);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShapeTableFileTest,
                         ::testing::Values("BaseShapeConfig", "NormalShapeConfig", "HardShapeConfig"));

struct ClearCase {
  int32_t lines, combo, points;
};

// The expected points all fit 180 * lines + 100 * (combo - 1): 3 lines at combo 4 give 540 + 300 =
// 840, and 1 line at combo 0 gives 180 - 100 = 80.
TEST(GameDataManagerTest, ClearPoints) {
  GameDataManager data;
  for (ClearCase c : {ClearCase{1, 1, 180}, ClearCase{2, 1, 360}, ClearCase{1, 2, 280}, ClearCase{3, 4, 840},
                      ClearCase{1, 0, 80}, ClearCase{3, 0, 440}})
    EXPECT_EQ(data.GetClearGameData(c.lines, c.combo), c.points) << c.lines << " lines, combo " << c.combo;
}

TEST(GameDataManagerTest, PlacementPoints) {
  GameDataManager data;
  EXPECT_EQ(data.GetAddGameData(0), 0);
  EXPECT_EQ(data.GetAddGameData(1), 10);
  EXPECT_EQ(data.GetAddGameData(5), 50);
}

TEST(GameDataManagerTest, BoxTableCoversTheBoardOnceBoxByBox) {
  GameDataManager data;
  std::set<int32_t> seen;
  for (int k = 0; k < 9; ++k) {
    for (int j = 0; j < 9; ++j) {
      int32_t index = data.SudokuArr[k][j];
      ASSERT_GE(index, 0);
      ASSERT_LE(index, 80);
      // 81 inserts without a repeat, all within 0 to 80, prove that no cell is left out.
      EXPECT_TRUE(seen.insert(index).second) << index << " twice";
      // Cells are numbered row by row, nine to a row. Index 69 is row 7, column 6, so 7 / 3 * 3 +
      // 6 / 3 = 6 + 2 = box 8. The integer division before the * 3 is what rounds the row down to
      // its band.
      EXPECT_EQ(index / 9 / 3 * 3 + index % 9 / 3, k) << index << " outside box " << k;
    }
  }
  EXPECT_EQ(seen.size(), 81u);
  EXPECT_EQ(data.SudokuArr[4][4], 40);
  EXPECT_EQ(data.SudokuArr[0], (std::array<int32_t, 9>{0, 1, 2, 9, 10, 11, 18, 19, 20}));
  EXPECT_EQ(data.SudokuArr[8], (std::array<int32_t, 9>{60, 61, 62, 69, 70, 71, 78, 79, 80}));
  EXPECT_TRUE(data.SpecShapeConfigs.empty());
}

}  // namespace
}  // namespace nf
