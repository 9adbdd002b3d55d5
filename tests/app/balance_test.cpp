/*
 * These tests hold the balance simulator to the real game, to itself and to its command line.
 * Games are played from a run seed and a catalog built from three shape tables, and their scores
 * and moves are compared across thread counts, tables and players. CompareRuns then turns two such
 * runs into figures with intervals and verdicts. The last group runs the binary with --balance and
 * reads back its output and report files. Changed tables are made in temporary folders, so the
 * shipped ones are only read.
 */
#include "app/balance.h"
#include "app/balance_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game_support.h"
#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {
namespace fs = std::filesystem;

const fs::path SHIPPED = fs::path(NINEFOLD_ASSET_DIR) / "Excels";

ShapeCatalog CatalogOf(const fs::path& folder) {
  std::array<ShapeSet, 3> tables;
  std::string error;
  // A failed read is recorded but does not stop the test, since a fatal assertion cannot be used
  // in a function that returns a value.
  EXPECT_TRUE(ReadShapeTables(folder, tables, error)) << error;
  return ShapeCatalog(tables);
}

// Takes the games by value, so sorting leaves the caller's order alone. The list must not be
// empty. With an even count this is the upper middle: for 300 games, index 150, the 151st lowest
// score.
int MedianScore(std::vector<GameStats> games) {
  std::sort(games.begin(), games.end(), [](auto& a, auto& b) { return a.score < b.score; });
  return games[games.size() / 2].score;
}
int MedianMoves(std::vector<GameStats> games) {
  std::sort(games.begin(), games.end(), [](auto& a, auto& b) { return a.moves < b.moves; });
  return games[games.size() / 2].moves;
}

// The simulator is the game: game K of --autoplay through the real scene and
// game K of the simulator, same seed and player, end on the same score after
// the same moves. A new game keeps the combo counter the last one left, so
// the simulated games are chained the same way here.
class SimulatorIsTheGameTest : public test::GameTest {};

TEST_F(SimulatorIsTheGameTest, AutoplayAndTheSimulatorAgreeGameForGame) {
  const ShapeCatalog catalog = CatalogOf(SHIPPED);
  struct Case {
    uint64_t seed;
    Strategy strategy;
    int games;
  } cases[] = {{1, Strategy::BuiltIn, 6}, {2, Strategy::BuiltIn, 6}, {3, Strategy::Random, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << " player " << StrategyName(c.strategy));
    // Each case boots on an empty data folder, so nothing saved by the case before can change its
    // games.
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    Boot(c.seed);
    std::vector<AutoPlayer::GameResult> played;
    ASSERT_TRUE(AutoPlayer(*program, 0, c.strategy, c.seed).Play(c.games, &played));
    // Fatal, because the loop below indexes played up to c.games.
    ASSERT_EQ(played.size(), static_cast<size_t>(c.games));
    // The first game has no predecessor, so the chain starts at 0; after that each game receives
    // the endCombo of the one before.
    int32_t combo = 0;
    for (int k = 1; k <= c.games; ++k) {
      // Game numbers start at 1 and the results at 0: game 3 is seeded with GameSeed(c.seed, 3),
      // starts with the combo game 2 ended on, and is checked against played[2].
      GameStats sim = PlayOneGame(catalog, c.strategy, Random::GameSeed(c.seed, static_cast<uint64_t>(k)), combo);
      combo = sim.endCombo;
      EXPECT_EQ(sim.score, played[static_cast<size_t>(k - 1)].score) << "game " << k;
      EXPECT_EQ(sim.moves, played[static_cast<size_t>(k - 1)].moves) << "game " << k;
    }
  }
}

TEST(BalanceTest, TheRunIsTheSameWhateverTheThreads) {
  const ShapeCatalog catalog = CatalogOf(SHIPPED);
  std::vector<GameStats> one = PlayGames(catalog, Strategy::BuiltIn, 11, 120, 1);
  std::vector<GameStats> five = PlayGames(catalog, Strategy::BuiltIn, 11, 120, 5);
  // Both sizes are asserted first, since the loop reads the two lists at the same index.
  ASSERT_EQ(one.size(), 120u);
  ASSERT_EQ(five.size(), 120u);
  for (size_t i = 0; i < one.size(); ++i) {
    // Results must come back in game order, numbered from 1, even when five threads share the
    // work.
    EXPECT_EQ(one[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(one[i].seed, five[i].seed);
    EXPECT_EQ(one[i].score, five[i].score);
    EXPECT_EQ(one[i].moves, five[i].moves);
    EXPECT_EQ(one[i].stuck, five[i].stuck);
    EXPECT_EQ(one[i].dealt, five[i].dealt);
  }
  // Another run seed is another set of games.
  std::vector<GameStats> other = PlayGames(catalog, Strategy::BuiltIn, 12, 120, 2);
  int same = 0;
  // Counts the games that agree in both score and moves. A few may do so by chance, so up to 9 of
  // 120 are accepted.
  for (size_t i = 0; i < one.size(); ++i) same += one[i].score == other[i].score && one[i].moves == other[i].moves;
  EXPECT_LT(same, 10);
}

TEST(BalanceTest, HarderTablesAndAWorsePlayerScoreLess) {
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
  const fs::path hardFirst = fs::temp_directory_path() / ("nf_hard_first_" + std::to_string(::getpid()));
  fs::create_directories(hardFirst);
  for (const char* name : {"BaseShapeConfig.txt", "NormalShapeConfig.txt", "HardShapeConfig.txt"})
    fs::copy_file(SHIPPED / name, hardFirst / name, fs::copy_options::overwrite_existing);
  // The hard table replaces the base one just copied, which is why overwriting must be allowed.
  // Games on this set draw on hard shapes through the base table.
  fs::copy_file(SHIPPED / "HardShapeConfig.txt", hardFirst / "BaseShapeConfig.txt", fs::copy_options::overwrite_existing);
  const ShapeCatalog shipped = CatalogOf(SHIPPED), hard = CatalogOf(hardFirst);
  // Both catalogs have been read by now, so the folder is no longer needed.
  fs::remove_all(hardFirst);

  // The three runs share the run seed and the number of games; each of the other two differs from
  // this one in a single thing, the tables or the player.
  std::vector<GameStats> builtIn = PlayGames(shipped, Strategy::BuiltIn, 1, 300, 4);
  std::vector<GameStats> hardGames = PlayGames(hard, Strategy::BuiltIn, 1, 300, 4);
  std::vector<GameStats> random = PlayGames(shipped, Strategy::Random, 1, 300, 4);
  // The halves are whole numbers and the test is strict: against a median of 1001 the limit is
  // 500, and 499 is the highest that passes.
  EXPECT_LT(MedianScore(hardGames), MedianScore(builtIn) / 2);
  EXPECT_LT(MedianMoves(hardGames), MedianMoves(builtIn) / 2);
  EXPECT_LT(MedianScore(random), MedianScore(builtIn) / 2);
  // Level 2 is reached by most built-in games of the shipped tables.
  EXPECT_GT(std::count_if(builtIn.begin(), builtIn.end(), [](auto& g) { return g.level == 2; }), 150);
}

// The result refers into the given list, so that list must outlive it. An unknown name records a
// failure and returns a blank figure, which is static so that the reference stays valid and the
// test can go on.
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
  // The base table is left out here because its edited text is written below.
  for (const char* name : {"NormalShapeConfig.txt", "HardShapeConfig.txt"}) fs::copy_file(SHIPPED / name, tables / name);
  std::string base = test::ReadWhole(SHIPPED / "BaseShapeConfig.txt");
  // The pattern takes in the line break before the piece, and the replacement puts one back, so
  // the neighbouring lines stay separate: "x", "o", ",,,,", "y" becomes "x", "y".
  const std::string single = "\r\no\r\n,,,,\r\n";
  // Must be fatal: replacing at npos would throw instead of giving this message.
  ASSERT_NE(base.find(single), std::string::npos) << "the shipped base table starts with the one-block piece";
  base.replace(base.find(single), single.size(), "\r\n");
  // Binary mode keeps the CR LF line ends as they are. The stream is a temporary, so the file is
  // flushed and closed before CatalogOf reads it.
  std::ofstream(tables / "BaseShapeConfig.txt", std::ios::binary) << base;
  const ShapeCatalog shipped = CatalogOf(SHIPPED), edited = CatalogOf(tables);
  fs::remove_all(tables);

  const std::vector<GameStats> now = PlayGames(edited, Strategy::BuiltIn, 1, 1000, 4);
  const std::vector<GameStats> before = PlayGames(shipped, Strategy::BuiltIn, 1, 1000, 4);
  // The edited tables go first, as the new run, and the shipped ones second, as the baseline;
  // swapping them would turn "lower" into "higher".
  const Comparison c = CompareRuns(edited, now, shipped, before, 1, 4);
  for (const char* name : {"score median", "games reaching level 2"}) {
    const FigureChange& f = Named(c.figures, name);
    EXPECT_LT(f.now, f.base) << name;
    // An upper end below 0 puts the whole interval below 0, so the drop is more than the spread
    // between games.
    EXPECT_LT(f.high, 0) << name << ": [" << f.low << ", " << f.high << "]";
    EXPECT_EQ(f.Verdict(), "lower") << name;
  }
  // The removed shape is only in the baseline: it has no interval.
  EXPECT_EQ(Named(c.shapes, "base:o").Verdict(), "n/a");
  // A shape missing from the new run has NaN rather than 0 for its rate, and NaN equals nothing,
  // so it needs isnan.
  EXPECT_TRUE(std::isnan(Named(c.shapes, "base:o").now));
}

// The same tables on two sets of seeds differ by chance alone: no figure,
// and no shape's rate, is reported as changed.
TEST(BalanceCompareTest, TheShippedTablesAgainstThemselvesShowNoChange) {
  const ShapeCatalog shipped = CatalogOf(SHIPPED);
  // The run seeds must differ: with equal seeds both runs would be the same games, and finding no
  // change would prove nothing.
  const std::vector<GameStats> one = PlayGames(shipped, Strategy::BuiltIn, 101, 1000, 4);
  const std::vector<GameStats> other = PlayGames(shipped, Strategy::BuiltIn, 202, 1000, 4);
  const Comparison c = CompareRuns(shipped, one, shipped, other, 7, 4);
  // Adding or removing a figure in the comparison means changing this count.
  ASSERT_EQ(c.figures.size(), 15u);
  for (const std::vector<FigureChange>* family : {&c.figures, &c.shapes})
    for (const FigureChange& f : *family) {
      // Skipped only when both sides are NaN. A shape dealt in just one of the runs is still
      // checked.
      if (std::isnan(f.now) && std::isnan(f.base)) continue;  // a shape neither run dealt
      EXPECT_EQ(f.Verdict(), "no detectable change")
          << f.name << ": " << f.now << " vs " << f.base << " [" << f.low << ", " << f.high << "]";
    }
}

TEST(BalanceCompareTest, TheIntervalsAreTheSameWhateverTheThreads) {
  const ShapeCatalog shipped = CatalogOf(SHIPPED);
  const std::vector<GameStats> a = PlayGames(shipped, Strategy::BuiltIn, 5, 150, 2);
  const std::vector<GameStats> b = PlayGames(shipped, Strategy::Random, 5, 150, 2);
  // This call and the next differ only in the thread count, 1 against 3, and the whole CSV text
  // must match.
  const Comparison one = CompareRuns(shipped, a, shipped, b, 3, 1, 300);
  const Comparison three = CompareRuns(shipped, a, shipped, b, 3, 3, 300);
  EXPECT_EQ(ComparisonCsv(one), ComparisonCsv(three));
  // A better player against a worse one on the same tables: a real change.
  EXPECT_EQ(Named(one.figures, "score median").Verdict(), "higher");
}

// Runs the real binary with a scratch folder as its home, so that a test can see which files a
// command leaves behind.
class BalanceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = test::FreshFolder("nf_balance");
    fs::create_directories(scratch / "home");
  }
  void TearDown() override { fs::remove_all(scratch); }
  test::ProgramRun Run(const std::vector<std::string>& args) {
    return test::RunInOwnHome(NINEFOLD_BINARY, args, scratch);
  }
  fs::path scratch;
};

TEST_F(BalanceCommandTest, PrintsTheSummaryWritesTheReportAndOpensNoStore) {
  // The report pages need matplotlib. Without it the command runs with no --report, and the
  // summary is still checked.
  const bool plots = std::system("/usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1") == 0;
  std::vector<std::string> args{"--balance", "40", "--seed", "3", "--jobs", "2"};
  // The report folder has to stay the last argument, because the second run below replaces
  // args.back().
  if (plots) args.insert(args.end(), {"--report", (scratch / "report").string()});
  test::ProgramRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line : {"ninefold balance: 40 games, player builtin, seed 3", "  score   mean ", "  moves   mean ",
                           "  level   highest ", "  combo   mean ", "game over most often", "  rules   level 1 at 5000"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // No store, no lock, no log file: the data and state folders are never made.
  EXPECT_FALSE(fs::exists(scratch / "home/data"));
  EXPECT_FALSE(fs::exists(scratch / "home/state"));
  // Skipping only here keeps the checks above in force, and a failure among them still fails the
  // test.
  if (!plots) GTEST_SKIP() << "python3-matplotlib is not installed (tools/install-deps --report): no page drawn";
  std::string games = test::ReadWhole(scratch / "report/games.csv");
  // One heading line and 40 games.
  EXPECT_EQ(std::count(games.begin(), games.end(), '\n'), 41);
  EXPECT_NE(test::ReadWhole(scratch / "report/shapes.csv").find("hard:ooo/ooo/ooo,2,3,ooo/ooo/ooo,"), std::string::npos);
  std::string page = test::ReadWhole(scratch / "report/index.html");
  for (const char* png : {"score.png", "length.png", "levels.png", "stuck.png", "clears.png", "combos.png",
                          "progress.png", "gameovers.png"}) {
    EXPECT_NE(page.find(png), std::string::npos) << png;
    // The size limit catches an image that was created but left empty or cut short.
    EXPECT_GT(fs::file_size(scratch / "report" / png), 1000u) << png;
  }
  // The summary the file keeps has no timing: the same command writes the
  // same files again, byte for byte.
  const std::string summary = test::ReadWhole(scratch / "report/summary.txt");
  // The text " s)" would be the end of a time in seconds, which differs from run to run and would
  // break the byte comparison below.
  EXPECT_EQ(summary.find(" s)"), std::string::npos) << summary;
  const std::string shapes = test::ReadWhole(scratch / "report/shapes.csv");
  // Only the output folder changes; the seed, the number of games and the thread count stay the
  // same.
  args.back() = (scratch / "again").string();
  ASSERT_EQ(Run(args).exitCode, 0);
  EXPECT_EQ(test::ReadWhole(scratch / "again/summary.txt"), summary);
  EXPECT_EQ(test::ReadWhole(scratch / "again/games.csv"), games);
  EXPECT_EQ(test::ReadWhole(scratch / "again/shapes.csv"), shapes);
}

// Every file a page refers to, from its src="…" and href="…".
std::vector<std::string> Referenced(const std::string& page) {
  std::vector<std::string> out;
  for (const char* attr : {"src=\"", "href=\""})
    for (size_t at = page.find(attr); at != std::string::npos; at = page.find(attr, at + 1)) {
      // Steps over the attribute and its opening quote. For src="a.png" found at 0, from is 5 and
      // the closing quote is at 10, so the five characters a.png are taken.
      size_t from = at + std::string(attr).size();
      out.push_back(page.substr(from, page.find('"', from) - from));
    }
  return out;
}

TEST_F(BalanceCommandTest, AComparisonNamesBothRunsAndGivesEachFigureItsInterval) {
  // Everything checked here is in the report or goes with it, so the whole test is skipped, not
  // just its end.
  if (std::system("/usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-matplotlib is not installed (tools/install-deps --report): no page drawn";
  const fs::path mine = scratch / "mine";
  fs::create_directories(mine);
  for (const char* name : {"BaseShapeConfig.txt", "NormalShapeConfig.txt", "HardShapeConfig.txt"})
    fs::copy_file(SHIPPED / name, mine / name);
  // Putting the hard table in the normal one's place makes the new run's tables differ from the
  // baseline's.
  fs::copy_file(SHIPPED / "HardShapeConfig.txt", mine / "NormalShapeConfig.txt", fs::copy_options::overwrite_existing);
  // No folder follows --baseline, yet the output must still name the tables it used.
  test::ProgramRun run = Run({"--balance", "60", "--jobs", "2", "--tables", mine.string(), "--baseline", "--report",
                              (scratch / "report").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& line : {"  new       tables " + mine.string() + ", seed 1", std::string("  baseline  tables "),
                                  std::string("score median"), std::string("95% interval")})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  const std::string page = test::ReadWhole(scratch / "report/index.html");
  EXPECT_NE(page.find("new tables " + mine.string()), std::string::npos);
  EXPECT_NE(page.find("baseline tables "), std::string::npos);
  // Every figure of the comparison is on the page with an interval and a verdict.
  const std::string compare = test::ReadWhole(scratch / "report/compare.csv");
  std::istringstream rows(compare);
  std::string row;
  // Drops the heading row, which names no figure.
  std::getline(rows, row);
  int figures = 0;
  while (std::getline(rows, row)) {
    const std::string name = row.substr(0, row.find(','));
    // Rows that start with "unplaceable " are neither looked up on the page nor counted.
    if (name.rfind("unplaceable ", 0) == 0) continue;
    ++figures;
    // The cell tags are part of the search, so a name that is only a piece of a longer one does
    // not match.
    size_t at = page.find("<td>" + name + "</td>");
    ASSERT_NE(at, std::string::npos) << name;
    // Cut at the end of the table row, so an interval or verdict from the next figure cannot pass
    // for this one's.
    const std::string line = page.substr(at, page.find("</tr>", at) - at);
    EXPECT_NE(line.find("["), std::string::npos) << line;
    EXPECT_TRUE(line.find("higher") != std::string::npos || line.find("lower") != std::string::npos ||
                line.find("no detectable change") != std::string::npos)
        << line;
  }
  // Without this, an empty compare.csv would pass, as the loop would have checked nothing.
  EXPECT_GE(figures, 10);
  // Each reference is resolved inside the report folder, so the page must not depend on a file
  // kept elsewhere.
  for (const std::string& file : Referenced(page)) EXPECT_TRUE(fs::exists(scratch / "report" / file)) << file;
}

TEST_F(BalanceCommandTest, AFolderWithoutTablesIsRefused) {
  fs::create_directories(scratch / "empty");
  test::ProgramRun run = Run({"--balance", "5", "--tables", (scratch / "empty").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot read the shape table"), std::string::npos) << run.err;
  // The message must name the missing file as well as the problem, and the base table is the one
  // expected.
  EXPECT_NE(run.err.find("BaseShapeConfig.txt"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace nf
