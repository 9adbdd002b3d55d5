#include "app/balance_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {
namespace fs = std::filesystem;

const fs::path SHIPPED = fs::path(NINEFOLD_ASSET_DIR) / "Excels";

ShapeCatalog CatalogOf(const fs::path& folder) {
  std::array<ShapeSet, 3> tables;
  std::string error;
  EXPECT_TRUE(ReadShapeTables(folder, tables, error)) << error;
  return ShapeCatalog(tables);
}

const FigureChange& Named(const std::vector<FigureChange>& figures, const std::string& name) {
  for (const FigureChange& f : figures)
    if (f.name == name) return f;
  ADD_FAILURE() << "no figure " << name;
  static const FigureChange NONE;
  return NONE;
}

// The shipped tables without the one-block piece: the easiest piece to fit
// is gone, so games are shorter and fewer reach the hard table, and the
// comparison says so with intervals clear of 0.
TEST(BalanceCompareTest, RemovingTheOneBlockPieceScoresLessAndReachesLevelTwoLess) {
  const fs::path tables = test::FreshFolder("nf_no_single");
  for (const char* name : {"NormalShapeConfig.txt", "HardShapeConfig.txt"}) fs::copy_file(SHIPPED / name, tables / name);
  std::string base = test::ReadWhole(SHIPPED / "BaseShapeConfig.txt");
  const std::string single = "\r\no\r\n,,,,\r\n";
  ASSERT_NE(base.find(single), std::string::npos) << "the shipped base table starts with the one-block piece";
  base.replace(base.find(single), single.size(), "\r\n");
  std::ofstream(tables / "BaseShapeConfig.txt", std::ios::binary) << base;
  const ShapeCatalog shipped = CatalogOf(SHIPPED), edited = CatalogOf(tables);
  fs::remove_all(tables);

  const std::vector<GameStats> now = PlayGames(edited, Strategy::BuiltIn, 1, 1000, 4);
  const std::vector<GameStats> before = PlayGames(shipped, Strategy::BuiltIn, 1, 1000, 4);
  const Comparison c = CompareRuns(edited, now, shipped, before, 1, 4);
  for (const char* name : {"score median", "games reaching level 2"}) {
    const FigureChange& f = Named(c.figures, name);
    EXPECT_LT(f.now, f.base) << name;
    EXPECT_LT(f.high, 0) << name << ": [" << f.low << ", " << f.high << "]";
    EXPECT_EQ(f.Verdict(), "lower") << name;
  }
  // The removed shape is only in the baseline: it has no interval.
  EXPECT_EQ(Named(c.shapes, "base:o").Verdict(), "n/a");
  EXPECT_TRUE(std::isnan(Named(c.shapes, "base:o").now));
}

// The same tables on two sets of seeds differ by chance alone: no figure,
// and no shape's rate, is reported as changed.
TEST(BalanceCompareTest, TheShippedTablesAgainstThemselvesShowNoChange) {
  const ShapeCatalog shipped = CatalogOf(SHIPPED);
  const std::vector<GameStats> one = PlayGames(shipped, Strategy::BuiltIn, 101, 1000, 4);
  const std::vector<GameStats> other = PlayGames(shipped, Strategy::BuiltIn, 202, 1000, 4);
  const Comparison c = CompareRuns(shipped, one, shipped, other, 7, 4);
  ASSERT_EQ(c.figures.size(), 15u);
  for (const std::vector<FigureChange>* family : {&c.figures, &c.shapes})
    for (const FigureChange& f : *family) {
      if (std::isnan(f.now) && std::isnan(f.base)) continue;  // a shape neither run dealt
      EXPECT_EQ(f.Verdict(), "no detectable change")
          << f.name << ": " << f.now << " vs " << f.base << " [" << f.low << ", " << f.high << "]";
    }
}

TEST(BalanceCompareTest, TheIntervalsAreTheSameWhateverTheThreads) {
  const ShapeCatalog shipped = CatalogOf(SHIPPED);
  const std::vector<GameStats> a = PlayGames(shipped, Strategy::BuiltIn, 5, 150, 2);
  const std::vector<GameStats> b = PlayGames(shipped, Strategy::Random, 5, 150, 2);
  const Comparison one = CompareRuns(shipped, a, shipped, b, 3, 1, 300);
  const Comparison three = CompareRuns(shipped, a, shipped, b, 3, 3, 300);
  EXPECT_EQ(ComparisonCsv(one), ComparisonCsv(three));
  // A better player against a worse one on the same tables: a real change.
  EXPECT_EQ(Named(one.figures, "score median").Verdict(), "higher");
}

}  // namespace
}  // namespace nf
