#include "data/shape_table_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {
namespace fs = std::filesystem;

const fs::path SHIPPED = fs::path(NINEFOLD_ASSET_DIR) / "Excels";
const char* const TABLES[] = {"BaseShapeConfig.txt", "NormalShapeConfig.txt", "HardShapeConfig.txt"};

// A table a designer may get wrong, where it stands and what is said of it.
struct BadTable {
  const char* label;
  const char* file;  // which of the three tables holds it
  std::string text;
  int line;          // 0: the table as a whole
  const char* said;  // a piece of the message
  bool dealable;     // start-up still plays (a base table that deals nothing does not)
};

std::string Rows(int count, const std::string& row) {
  std::string s;
  for (int i = 0; i < count; ++i) s += row + "\r\n";
  return s;
}

const BadTable BAD_TABLES[] = {
    {"LF line endings", "NormalShapeConfig.txt", "Heading\no,o\n,,,,\no\n", 1, "LF alone", true},
    {"LF line endings in the base table", "BaseShapeConfig.txt", "Heading\no,o\n,,,,\no\n", 1, "LF alone", false},
    {"a last line without CR LF", "HardShapeConfig.txt", "Heading\r\no,o\r\n,,,,\r\no", 4, "no CR LF after it", true},
    {"a CR alone", "HardShapeConfig.txt", "Heading\r\no\ro\r\n", 2, "CR alone", true},
    {"a cell neither block nor gap", "NormalShapeConfig.txt", "Heading\r\no,x\r\no,y\r\n", 3,
     "'y' is neither a block (o) nor a gap (x)", true},
    {"a gap written as a space", "NormalShapeConfig.txt", "Heading\r\no, o,x\r\n", 2, "' o' is neither", true},
    {"an empty table", "HardShapeConfig.txt", "Heading\r\n", 0, "holds no shape", true},
    {"an empty base table", "BaseShapeConfig.txt", "Heading\r\n,,,,\r\n", 0, "holds no shape", false},
    {"a base table without a block", "BaseShapeConfig.txt", "Heading\r\nx,x\r\n,,,,\r\nx\r\n", 0,
     "no shape of the table has a block", false},
    {"a shape without a block", "NormalShapeConfig.txt", "Heading\r\no\r\n,,,,\r\nx,x\r\nx,x\r\n", 4,
     "the shape has no block", true},
    {"a shape taller than the board", "HardShapeConfig.txt", "Heading\r\n" + Rows(10, "o"), 2,
     "10 rows by 1 columns, larger than the 9 by 9 board", true},
    {"a shape wider than the board", "HardShapeConfig.txt", "Heading\r\no,o,o,o,o,o,o,o,o,o\r\n", 2,
     "1 rows by 10 columns", true},
    {"rows of unequal length", "NormalShapeConfig.txt", "Heading\r\no,o\r\no\r\n", 3,
     "a row of 1 cells in a shape whose first row has 2", true},
    {"an empty cell between commas", "NormalShapeConfig.txt", "Heading\r\no,,o,x\r\n", 2, "empty cell", true},
    {"a row of four characters", "NormalShapeConfig.txt", "Heading\r\no\r\n,,,,\r\no,o,\r\nx,o\r\n", 4,
     "has four characters, so it separates shapes", true},
    {"an empty line inside a shape", "HardShapeConfig.txt", "Heading\r\no\r\n\r\no\r\n", 3, "an empty line", true},
};

TEST(ShapeTableCheckTest, TheShippedTablesAreClean) {
  for (const char* name : TABLES) {
    TableCheck check = CheckShapeTable(test::ReadWhole(SHIPPED / name));
    EXPECT_TRUE(check.problems.empty()) << name << ": " << DescribeProblem(name, check.problems.front());
    EXPECT_TRUE(check.dealable) << name;
    EXPECT_GT(check.shapes, 0) << name;
  }
}

TEST(ShapeTableCheckTest, EachMistakeIsNamedWithItsLine) {
  for (const BadTable& bad : BAD_TABLES) {
    SCOPED_TRACE(bad.label);
    TableCheck check = CheckShapeTable(bad.text);
    bool found = false;
    for (const TableProblem& p : check.problems)
      found = found || (p.line == bad.line && p.what.find(bad.said) != std::string::npos);
    std::string all;
    for (const TableProblem& p : check.problems) all += DescribeProblem(bad.file, p) + "\n";
    EXPECT_TRUE(found) << all;
    // Whether anything can be dealt is the parser's own reading.
    if (std::string(bad.file) == "BaseShapeConfig.txt") {
      EXPECT_EQ(check.dealable, bad.dealable) << all;
    }
  }
}

// The same tables through the program: the balancing run refuses each,
// naming the file and the line; start-up refuses only a base table that
// deals nothing, and names every other mistake in one warning as it plays.
class BadTableProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch = test::FreshFolder("nf_bad_tables"); }
  void TearDown() override { fs::remove_all(scratch); }

  // A copy of the shipped tables with `bad` in its place, and an asset
  // folder that is the shipped one but for those tables.
  void Lay(const BadTable& bad) {
    fs::remove_all(scratch / "tables");
    fs::remove_all(scratch / "assets");
    fs::create_directories(scratch / "tables");
    for (const char* name : TABLES) fs::copy_file(SHIPPED / name, scratch / "tables" / name);
    std::ofstream(scratch / "tables" / bad.file, std::ios::binary | std::ios::trunc) << bad.text;
    fs::create_directories(scratch / "assets");
    for (const fs::directory_entry& e : fs::directory_iterator(NINEFOLD_ASSET_DIR))
      if (e.path().filename() != "Excels")
        fs::create_directory_symlink(fs::canonical(e.path()), scratch / "assets" / e.path().filename());
    fs::create_directory_symlink(scratch / "tables", scratch / "assets" / "Excels");
  }
  test::ProgramRun Run(const std::vector<std::string>& args) {
    return test::RunInOwnHome(NINEFOLD_BINARY, args, scratch);
  }
  fs::path scratch;
};

TEST_F(BadTableProgramTest, TheRunRefusesEachAndStartUpOnlyWhatDealsNothing) {
  for (const BadTable& bad : BAD_TABLES) {
    SCOPED_TRACE(bad.label);
    Lay(bad);
    const std::string where = bad.line > 0 ? std::string(bad.file) + ":" + std::to_string(bad.line) + ": "
                                           : std::string(bad.file) + ": ";
    test::ProgramRun run = Run({"--balance", "3", "--tables", (scratch / "tables").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(where), std::string::npos) << where << "\n" << run.err;
    EXPECT_NE(run.err.find(bad.said), std::string::npos) << run.err;
    // Without --tables the same copy is the baseline's.
    run = Run({"--balance", "3", "--baseline", (scratch / "tables").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(where), std::string::npos) << run.err;

    test::ProgramRun game = Run({"--headless", "--frames", "5", "--assets", (scratch / "assets").string(),
                                 "--data-dir", (scratch / "data").string()});
    EXPECT_NE(game.err.find(where), std::string::npos) << where << "\n" << game.err;
    if (bad.dealable) {
      EXPECT_EQ(game.exitCode, 0) << game.err;
      EXPECT_NE(game.err.find("the shape tables have"), std::string::npos) << game.err;
    } else {
      EXPECT_EQ(game.exitCode, 1) << game.err;
      EXPECT_NE(game.err.find("no game can be dealt from the shape table"), std::string::npos) << game.err;
    }
  }
}

}  // namespace
}  // namespace nf
