/*
 * Tests the daily game first inside the test process and then through the built program run with
 * --verify-daily. PlayedProof plays a whole game from a date's seed, WriteDailyProof turns it into
 * text, and the fixture writes that text to a scratch file for the program to judge. The refused
 * files are all made from such a finished game or written by hand, so each differs from a valid
 * one in a known way. The expected values rest on one rule: the date alone decides the deals.
 */
#include "rules/daily_proof.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/balance.h"
#include "app/strategy.h"
#include "tests/app/run_program.h"

namespace nf {
namespace {
namespace fs = std::filesystem;

// Built on the first call and shared by the tests after it. A failed read throws, which leaves the
// static unset, so the next call tries again.
const ShapeCatalog& Catalog() {
  static const ShapeCatalog catalog = [] {
    std::array<ShapeSet, 3> tables;
    std::string error;
    if (!ReadShapeTables(fs::path(NINEFOLD_ASSET_DIR) / "Excels", tables, error)) throw std::runtime_error(error);
    return ShapeCatalog(tables);
  }();
  return catalog;
}

// Dereferences the parse unchecked, so pass real calendar days only; texts that may be refused go
// to DailyDate::Parse directly.
DailyDate Day(const char* text) { return *DailyDate::Parse(text); }

// A file that cannot be opened gives an empty list and no error, so callers must check the size.
std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// The shipped game's first deals of a fixed day, as every platform must deal
// them: the same file is checked by the browser build's test.
TEST(DailyTest, FirstDealsOfAFixedDayMatchTheGoldenList) {
  std::vector<std::string> golden = ReadLines(fs::path(NINEFOLD_SOURCE_DIR) / "tests/rules/daily_golden.txt");
  // Guards against a missing or shortened list: the list's own length sets how many deals are
  // asked for, so an empty one would match an empty opening.
  ASSERT_GE(golden.size(), 6u);
  EXPECT_EQ(DailyOpening(Catalog(), GameDataManager::Instance(), Day("2026-12-25"), static_cast<int>(golden.size())),
            golden);
}

TEST(DailyTest, DifferentDaysDealDifferently) {
  const GameDataManager& data = GameDataManager::Instance();
  auto christmas = DailyOpening(Catalog(), data, Day("2026-12-25"), 4);
  // The same day must deal the same twice, or the differences below would prove nothing about the
  // date.
  EXPECT_EQ(christmas, DailyOpening(Catalog(), data, Day("2026-12-25"), 4));
  // The same month and day in other years is here too, since a seed that left out the year would
  // still tell the 24th from the 26th.
  for (const char* other : {"2026-12-24", "2026-12-26", "2027-12-25", "2025-12-25"})
    EXPECT_NE(DailyOpening(Catalog(), data, Day(other), 4), christmas) << other;
  EXPECT_NE(DailySeed(Day("2026-12-25")), DailySeed(Day("2026-12-26")));
}

TEST(DailyTest, DatesParseOnlyAsCalendarDays) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 2000 is a leap year because 400 divides it, while 1900 is not. The range begins at 1970-01-01,
  // and fields need their full width in digits, so "2026-1-25" and "+026-12-25" fail.
  for (const Case& c : {Case{"2026-12-25", true}, Case{"2024-02-29", true}, Case{"2000-02-29", true},
                        Case{"1970-01-01", true}, Case{"2026-02-29", false}, Case{"1900-02-29", false},
                        Case{"2026-13-01", false}, Case{"2026-04-31", false}, Case{"2026-1-25", false},
                        Case{"2026-12-25x", false}, Case{"1969-12-31", false}, Case{"+026-12-25", false},
                        Case{"", false}})
    EXPECT_EQ(DailyDate::Parse(c.text).has_value(), c.valid) << c.text;
  // Day numbers run on without gaps across months, leap days and years.
  DailyDate d = Day("1999-12-30");
  // The span holds the leap days of 2000 and 2004. Each number must survive the trip to a date and
  // back, and the date's text must parse.
  for (int64_t n = d.DayNumber(); n < Day("2004-03-02").DayNumber(); ++n) {
    DailyDate next = DailyDate::FromDayNumber(n + 1);
    ASSERT_EQ(next.DayNumber(), n + 1);
    ASSERT_TRUE(DailyDate::Parse(next.Text())) << next.Text();
  }
  // 1798156800 is exactly 20812 days of 86400 seconds, so one second less falls in the day before.
  EXPECT_EQ(DailyDate::FromUnixSeconds(1798156800).Text(), "2026-12-25");  // 00:00 UTC
  EXPECT_EQ(DailyDate::FromUnixSeconds(1798156800 - 1).Text(), "2026-12-24");
}

// A whole daily game played by the built-in player on the model.
DailyProof PlayedProof(const DailyDate& date) {
  // Seeded by the date alone, which is what lets a replay meet the same pieces in the same order.
  GameModel game(Catalog(), GameDataManager::Instance(), GameModel::Daily{DailySeed(date)});
  DailyProof proof;
  proof.date = date;
  while (!game.Over()) {
    // Rebuilt for every move because a move changes both the board and the waiting pieces; a slot
    // that fits nowhere stays null.
    Hand hand{};
    for (int i = 0; i < 3; ++i)
      if (game.Fits(i)) hand[static_cast<size_t>(i)] = &game.ShapeIn(i);
    std::optional<Placement> p = BuiltInPlacement(game.GetBoard(), hand);
    if (!p) break;
    game.Play(p->slot, p->anchor);
    // Kept in playing order, since a replay depends on each move finding the board the earlier
    // ones left.
    proof.moves.push_back({p->slot, p->anchor});
  }
  proof.score = game.Score();
  return proof;
}

class VerifyDailyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    scratch_ = fs::temp_directory_path() / ("nf-verify-daily-" + std::to_string(::getpid()));
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  test::ProgramRun Verify(const std::string& text) {
    fs::path file = scratch_ / "game.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts. Binary mode keeps the line ends as written.
    std::ofstream(file, std::ios::binary) << text;
    return test::RunProgram(NINEFOLD_BINARY, {"--verify-daily", file.string(), "--assets", NINEFOLD_ASSET_DIR}, scratch_,
                            scratch_);
  }

  fs::path scratch_;
};

TEST_F(VerifyDailyTest, AnExportedGameProvesItsScore) {
  DailyProof proof = PlayedProof(Day("2026-12-25"));
  ASSERT_GT(proof.moves.size(), 20u);
  std::string text = WriteDailyProof(proof);
  // Read back in the process first, so a fault in the format shows apart from one in the program's
  // replay.
  DailyProofRead read = ParseDailyProof(text);
  ASSERT_TRUE(read.proof) << read.error;
  EXPECT_EQ(read.proof->moves, proof.moves);
  test::ProgramRun run = Verify(text);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "valid: " + DailyShareLine(proof.date, proof.score, static_cast<int>(proof.moves.size())) + "\n");
}

TEST_F(VerifyDailyTest, BrokenFilesAreRefusedWithTheirReason) {
  const DailyProof good = PlayedProof(Day("2026-12-25"));
  const std::string text = WriteDailyProof(good);
  // Changes the moves and writes the file anew, so it stays well formed and only the replay can
  // refuse it.
  auto edited = [&](auto change) {
    DailyProof p = good;
    change(p);
    return WriteDailyProof(p);
  };
  // Edits the written text itself. If `from` is missing, find gives npos and replace throws, so a
  // changed format cannot slip through as an unedited file.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Move 6 put on a square its piece does not fit on.
  std::string misfit = edited([](DailyProof& p) {
    // Plays the first five moves to reach the board and hand that move 6 meets; moves[5] is "move
    // 6" because the reasons count from one.
    GameModel game(Catalog(), GameDataManager::Instance(), GameModel::Daily{DailySeed(p.date)});
    for (size_t i = 0; i < 5; ++i) game.Play(p.moves[i].slot, p.moves[i].anchor);
    int anchor = 0;
    while (game.GetBoard().Fits(game.ShapeIn(p.moves[5].slot), anchor)) ++anchor;
    p.moves[5].anchor = anchor;
  });
  // A slot whose piece was placed already.
  std::string emptied = edited([](DailyProof& p) { p.moves[1].slot = p.moves[0].slot; });
  // The good game is finished, so one move more comes after its end and one move less leaves it
  // open.
  std::string afterOver = edited([](DailyProof& p) { p.moves.push_back({0, 0}); });
  std::string unfinished = edited([](DailyProof& p) { p.moves.pop_back(); });
  std::string otherDay = replaced("date 2026-12-25", "date 2026-12-24");
  std::string played = WriteDailyProof(PlayedProof(Day("2026-12-24")));
  std::string notADay = replaced("date 2026-12-25", "date 2026-02-30");
  // Has no moves and no points, yet the reason expected is the date.
  std::string future = WriteDailyProof(DailyProof{Day("9999-12-31"), 0, {}});
  // A true score of 300, say, would be claimed as 310, and the reason must name both numbers.
  std::string score = replaced(fmt::format("score {}", good.score), fmt::format("score {}", good.score + 10));
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a move that does not fit", misfit, "move 6: the piece in slot"},
      {"a move from an emptied slot", emptied, "move 2: slot"},
      {"a move after game over", afterOver, "the game was already over after move"},
      {"a game that is not over", unfinished, "the game is not over after its last move"},
      {"a date edited by hand", otherDay, "wrong date: the game was not dealt on 2026-12-24"},
      {"a date that is no day", notADay, "wrong date: '2026-02-30' is not a day of the calendar"},
      {"a day not begun", future, "wrong date: the daily game of 9999-12-31 has not begun yet"},
      {"a score edited by hand", score, fmt::format("the file claims {} points, but its moves reach {}", good.score + 10,
                                                    good.score)},
      {"a file cut in the moves", text.substr(0, text.size() / 2), "the file is cut short"},
      {"a file cut before the end line", text.substr(0, text.size() - 4), "the file is cut short"},
      {"a file cut in the header", text.substr(0, 30), "the file is cut short"},
      {"an empty file", "", "the file is empty"},
      {"another file", "PNG\n", "not a ninefold daily game"},
      {"a word that is no move", replaced("\nend", " 3:99\nend"), "is not a move"},
      {"text after the end", text + "0:1\n", "text after the \"end\" line"},
  };
  // The other day's own file is valid: only the edit is caught.
  EXPECT_EQ(Verify(played).exitCode, 0);
  for (const Case& c : cases) {
    test::ProgramRun run = Verify(c.text);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    // Searching backwards from position 0 can only match at the very start, so this checks for a
    // prefix.
    EXPECT_EQ(run.out.rfind("invalid: ", 0), 0u) << c.name;
    EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.name << ": " << run.out << run.err;
  }
}

TEST_F(VerifyDailyTest, AnOversizedFileIsRefusedUnread) {
  // The header line adds 17 bytes to a body already at the limit, so the file is 17 bytes too
  // large.
  std::string big = "ninefold daily 1\n" + std::string(DAILY_PROOF_MAX_BYTES, '0');
  test::ProgramRun run = Verify(big);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("larger than a daily game can be"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace nf
