/*
 * Tests the counting of finished games and the keeping of daily results against a real store file.
 * Each test gets its own directory and store; games are built with fresh ids from that store,
 * counted, and read back as a table of games and as running totals. Some tests reopen the file to
 * show that values outlive the store object, or overwrite stored values to show how damaged ones
 * are handled.
 */
#include "player/game_stats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/log.h"
#include "engine/store.h"
#include "player/daily_store.h"

namespace nf {
namespace {
namespace fs = std::filesystem;

class GameStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep tests that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("nf_stats_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_ = KeyValueStore::Open(dir_ / "ninefold.sqlite");
  }
  void TearDown() override {
    // The store is closed before its directory is deleted.
    store_.reset();
    fs::remove_all(dir_);
  }
  void Reopen() {
    // Closes the old store first; assigning directly would open the file a second time while it
    // was still open.
    store_.reset();
    store_ = KeyValueStore::Open(dir_ / "ninefold.sqlite");
  }
  FinishedGame Game(int32_t score, int32_t combo = 1, GameMode mode = GameMode::Ordinary) {
    FinishedGame g;
    // Takes a new id on every call, so two games with equal scores still count as two.
    g.id = PlayerStats::NewGameId(*store_);
    g.when = 1798156800;
    g.mode = mode;
    g.score = score;
    // Whole-number division: a score of 1200 gives 120 and 6.
    g.tally = {score / 10, score / 200, combo, 1};
    return g;
  }

  fs::path dir_;
  std::unique_ptr<KeyValueStore> store_;
};

TEST_F(GameStatsTest, AGameIsCountedOnceByItsIdAndKeptInTheFile) {
  FinishedGame a = Game(1200, 3), b = Game(800, 5, GameMode::Daily);
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(PlayerStats::Count(*store_, a));
  EXPECT_TRUE(PlayerStats::Count(*store_, b));
  // The same game ended again (continued after its end) counts nothing.
  FinishedGame again = a;
  // A different score under the same id shows that the id alone decides; if it were counted, the
  // totals below would change.
  again.score = 5000;
  EXPECT_FALSE(PlayerStats::Count(*store_, again));
  Reopen();
  // In id order.
  EXPECT_EQ(PlayerStats::Games(*store_), a.id < b.id ? (std::vector<FinishedGame>{a, b}) : (std::vector<FinishedGame>{b, a}));
  // Two games, 1200 + 800 = 2000, best 1200, and the best combo 5 from the daily game: both modes
  // go into the same totals.
  EXPECT_EQ(PlayerStats::Totals(*store_), (StatsTotals{2, 2000, 1200, 5}));
  // Ids stay fresh across runs.
  EXPECT_GT(PlayerStats::NewGameId(*store_), std::max(a.id, b.id));
}

TEST_F(GameStatsTest, TheTableKeepsTheNewestGamesAndTheTotalsKeepCounting) {
  std::vector<FinishedGame> all;
  for (int i = 1; i <= 8; ++i) {
    all.push_back(Game(100 * i, i));
    // The last argument limits the table to 5 games. Of the 8 counted, those scoring 400 to 800
    // stay, while the totals still cover all: 100 * (1 + ... + 8) = 3600.
    ASSERT_TRUE(PlayerStats::Count(*store_, all.back(), 5));
  }
  EXPECT_EQ(PlayerStats::Games(*store_), std::vector<FinishedGame>(all.begin() + 3, all.end()));
  EXPECT_EQ(PlayerStats::Totals(*store_), (StatsTotals{8, 3600, 800, 8}));
}

TEST_F(GameStatsTest, DamagedValuesAreLeftOutOrCountedAgain) {
  // The setting is static and outlasts the test, so it is switched back at the end.
  Log::SetQuiet(true);
  FinishedGame a = Game(300), b = Game(700, 4);
  PlayerStats::Count(*store_, a);
  PlayerStats::Count(*store_, b);
  struct Case {
    const char* name;
    std::string text;
  };
  // Each a value another program or a bad disk could have left.
  for (const Case& c : {Case{"not JSON", "{\"games\":"}, Case{"another kind", "[1,2]"},
                        Case{"a negative count", R"({"games":-1,"scoreSum":0,"best":0,"bestCombo":0})"},
                        Case{"a text for a number", R"({"games":"2","scoreSum":1000,"best":700,"bestCombo":4})"}}) {
    store_->SetString(PlayerStats::TOTALS_KEY, c.text);
    // Rebuilt from the two games in the table: 300 + 700 = 1000, best 700, best combo 4.
    EXPECT_EQ(PlayerStats::Totals(*store_), (StatsTotals{2, 1000, 700, 4})) << c.name;
  }
  store_->SetString(PlayerStats::GameKey(a.id), R"({"id":1,"mode":"ordinary","score":-5})");
  // An integer under a key that merely begins with the first game's key; it must not be read as a
  // game either.
  store_->SetInt(PlayerStats::GameKey(a.id) + "0", 7);
  EXPECT_EQ(PlayerStats::Games(*store_), std::vector<FinishedGame>{b});
  // A count on damaged totals starts again from what the table holds.
  FinishedGame c = Game(50, 2);
  EXPECT_TRUE(PlayerStats::Count(*store_, c));
  // The first game's entry is now damaged, so only 700 and the new 50 add up: two games, 750.
  EXPECT_EQ(PlayerStats::Totals(*store_), (StatsTotals{2, 750, 700, 4}));
  Log::SetQuiet(false);
}

TEST_F(GameStatsTest, ADayKeepsItsBestResult) {
  DailyStore::Result low{"2026-12-25", 900, 2, "0:1 1:2"}, high{"2026-12-25", 1500, 3, "0:1 1:2 2:3"};
  EXPECT_TRUE(DailyStore::KeepResult(*store_, low));
  EXPECT_TRUE(DailyStore::KeepResult(*store_, high));
  // The lower score comes last and is refused, so the day's result does not depend on the order of
  // play.
  EXPECT_FALSE(DailyStore::KeepResult(*store_, low));
  Reopen();
  auto kept = DailyStore::ReadResult(*store_, "2026-12-25");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->score, 1500);
  // The moves belong to the kept score; they are replaced together with it.
  EXPECT_EQ(kept->moves, "0:1 1:2 2:3");
  // A move list that does not match its count, or holds other text, is no result.
  Log::SetQuiet(true);
  store_->SetString(std::string(DailyStore::RESULT_PREFIX) + "2026-12-26", R"({"score":1,"moveCount":3,"moves":"0:1"})");
  store_->SetString(std::string(DailyStore::RESULT_PREFIX) + "2026-12-27", R"({"score":1,"moveCount":1,"moves":"x"})");
  EXPECT_FALSE(DailyStore::ReadResult(*store_, "2026-12-26"));
  EXPECT_FALSE(DailyStore::ReadResult(*store_, "2026-12-27"));
  EXPECT_FALSE(DailyStore::ReadResult(*store_, "../2026"));
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
