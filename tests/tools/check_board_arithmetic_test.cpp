/*
 * Runs the board arithmetic checker as a separate program and judges it by its exit status and
 * printed lines. One test points it at the real source tree, which must pass; the others write
 * small trees of their own, so that each rule is seen alone. A refused number gives status 1 and a
 * line with file and line number, while an allow list in the tree can excuse a number in a named
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_support.h"
#include "tests/tools/run_tool.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

using Outcome = test::ToolOutcome;

Outcome CheckBoardArithmetic(const fs::path& root) { return test::RunTool("check-board-arithmetic", root); }

class CheckBoardArithmeticTest : public test::ToolTreeTest {
 protected:
  CheckBoardArithmeticTest() : ToolTreeTest("nf_board_arithmetic") {}
};

TEST_F(CheckBoardArithmeticTest, TheTreeAsItStandsPasses) {
  Outcome run = CheckBoardArithmetic(NINEFOLD_SOURCE_DIR);
  EXPECT_EQ(run.status, 0) << run.output;
}

// The table pairs a one-line source with the verdict expected. Only the whole integers 9, 80 and
// 81 in code are refused here: `x / 9` and `81u` fail, while 19, 0x9, 9.5f and 1e-9 pass.
TEST_F(CheckBoardArithmeticTest, TheBoardsNumbersOutsideDataFailWithTheirLine) {
  struct Case {
    const char* file;
    const char* line;
    bool passes;
  } cases[] = {
      {"rules/a.cpp", "int row = x / 9;", false},
      {"pieces/a.cpp", "int column = x % 9;", false},
      {"app/a.cpp", "for (int a = 0; a < 81; ++a) {}", false},
      {"player/a.h", "bool ok = x <= 80;", false},
      {"rules/a.cpp", "unsigned n = 81u;", false},
      {"data/a.cpp", "int row = x / 9;", true},                     // the board's own folder
      {"rules/a.cpp", "int row = Board::Row(x);", true},
      {"rules/a.cpp", "float f = 0.9f * 9.5f;", true},               // no integer
      {"rules/a.cpp", "double eps = 1e-9;", true},                   // an exponent
      {"rules/a.cpp", "int n = 19 + 90 + 810 + 0x9;", true},         // other numbers
      {"rules/a.cpp", "const char* s = \"cellNode9/cell9\";", true},  // a text
      {"rules/a.cpp", "int n = 1;  // of 81 squares", true},          // a comment
      {"rules/a.cpp", "int block9 = 1;", true},                       // a name
      {"tests/a.cpp", "int row = x / 9;", true},                      // not a checked folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    // Empties the tree again for each case; a failing file left from the case before would
    // otherwise fail this one too.
    SetUp();
    Write(c.file, std::string("#pragma once\n\n") + c.line + "\n");
    Outcome run = CheckBoardArithmetic(root);
    EXPECT_EQ(run.status, c.passes ? 0 : 1) << run.output;
    if (!c.passes) {
      EXPECT_NE(run.output.find(std::string(c.file) + ":3:"), std::string::npos) << run.output;
    }
  }
}

// Walks one allow entry through its states: it excuses 80 but not the 9 in the same file, passes
// once the 9 is gone, is refused without its reason, and is reported when 80 has left the file.
TEST_F(CheckBoardArithmeticTest, AnAllowedNumberNeedsItsReasonAndAStaleEntryIsReported) {
  Write("screens/a.cpp", "size = {300, 80};\nint row = x / 9;\n");
  Write("tools/check-board-arithmetic.allow", "screens/a.cpp: 80  # a widget's size in pixels\n");
  Outcome run = CheckBoardArithmetic(root);
  EXPECT_EQ(run.status, 1) << "only the number listed passes: " << run.output;
  EXPECT_NE(run.output.find("screens/a.cpp:2:"), std::string::npos) << run.output;

  Write("screens/a.cpp", "size = {300, 80};\n");
  run = CheckBoardArithmetic(root);
  EXPECT_EQ(run.status, 0) << run.output;

  Write("tools/check-board-arithmetic.allow", "screens/a.cpp: 80\n");
  run = CheckBoardArithmetic(root);
  EXPECT_NE(run.status, 0) << "an entry without a reason is refused: " << run.output;

  Write("screens/a.cpp", "size = {300, 60};\n");
  Write("tools/check-board-arithmetic.allow", "screens/a.cpp: 80  # a widget's size in pixels\n");
  run = CheckBoardArithmetic(root);
  // A stale entry is only mentioned; it does not fail the run.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no longer occurs"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace nf
