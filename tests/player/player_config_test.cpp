/*
 * Runs the PlayerConfig singleton against a store kept in a database file and checks the live
 * record, the text under the "player" key, the log lines and the numbered copies of damaged texts.
 * A test prepares the stored text or the live record, calls GetPlayerData or SavePlayerData, and
 * compares the outcome with records built in code. Restart comes between saving and loading where
 * a value must come from disk and not from memory. Three parameterised suites feed in partial,
 * unusable and repairable texts through one fixture; they differ in whether a warning is due and
 * the slot is rewritten.
 */
#include "player/player_config.h"

#include <gtest/gtest.h>

#include "tests/player/player_support.h"
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;
using Ints = std::vector<int32_t>;

// The real engine on the null devices with its store in a real SQLite
// file; Restart() drops the live record and reopens the file, as a new run.
class PlayerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel runs apart, the test name keeps tests apart. A parameterised
    // test's name holds a slash, as in "RepairsTheBadFieldAndKeepsTheRest/ScoreIsText", so the
    // path can gain a level, which create_directories makes as well.
    dir = fs::temp_directory_path() /
          ("nf_player_" + std::to_string(::getpid()) + "_" + info->name());
    // Process ids are used again, so a run that stopped early could have left a save.db here, and
    // the first-run test would then find a record.
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine = std::make_unique<Engine>(MakeNullBackend());
    OpenStore();
    // The singleton outlives the fixture: a live record from an earlier test in this process would
    // otherwise be taken for this test's own.
    PlayerConfig::ResetForTesting();
  }
  void TearDown() override {
    PlayerConfig::ResetForTesting();
    // The engine holds the store, so it goes before the directory with the database file is
    // deleted.
    engine.reset();
    fs::remove_all(dir);
    Log::SetQuiet(false);
  }

  // Persistence is checked before the store is installed, since the restart tests prove nothing on
  // a store that forgets. A fatal failure leaves only this helper; when SetUp made the call,
  // GoogleTest then skips the test body.
  void OpenStore() {
    auto store = KeyValueStore::Open(dir / "save.db");
    ASSERT_TRUE(store->Persistent());
    engine->SetStore(std::move(store));
  }
  void Restart() {
    PlayerConfig::ResetForTesting();
    // The new store opens while the engine still holds the old one, which SetStore then replaces.
    // A value read after this must therefore have reached the file without waiting for the old
    // store to close.
    OpenStore();
  }
  KeyValueStore& Store() { return engine->Store(); }
  PlayerConfig& Config() { return PlayerConfig::Instance(); }
  // Filters by level because loading and saving also log ordinary lines, which must not count as
  // warnings.
  std::vector<test::LogCapture::Line> Warnings(const test::LogCapture& log) {
    std::vector<test::LogCapture::Line> out;
    for (auto& line : log.Lines())
      if (line.level == LogLevel::Warning) out.push_back(line);
    return out;
  }

  fs::path dir;
  std::unique_ptr<Engine> engine;
};

// A mid-game record with empty lists in every nesting: a placed piece's
// empty shape, a shape holding an empty row, an empty bag.
PlayerData MidGame() {
  // Colours are indexed by square, 0 to 80, so these three entries belong to the squares 12, 3 and
  // 80 of the board list. That list is deliberately unsorted: a reader that reordered it would
  // fail the comparison.
  std::array<int32_t, 81> colors{};
  colors[3] = 2;
  colors[12] = 4;
  colors[80] = 1;
  return PlayerData(
      730, 9100, 3, 1, Ints{12, 3, 80},
      ShapeSet{{{"o", "x"}, {"o", "o"}}, {{"o", "o", "o", "o", "o"}}, {{"x", "o", "x"}, {"o", "o", "o"}}},
      ShapeSet{}, ShapeSet{{}, {{"o"}, {}}, {{" o", "x"}, {"o", "方"}}}, Ints{0, 90, 180}, colors,
      std::array<int32_t, 3>{0, 3, 1});
}

TEST_F(PlayerConfigTest, FirstRunWritesTheDefaultRecordAndLoadsIt) {
  test::LogCapture log;
  ASSERT_FALSE(Store().HasKey("player"));
  // With no slot, this one call first saves the default and then loads it, so the log below must
  // hold a save line followed by a load line with the same text.
  Config().GetPlayerData();

  ASSERT_TRUE(Config().playerData);
  const PlayerData& p = *Config().playerData;
  test::ExpectFirstRunRecord(p);

  std::string slot = Store().GetString("player");
  EXPECT_EQ(slot, ToJsonText(DefaultPlayerData()));
  EXPECT_EQ(PlayerDataFromJsonText(slot), p);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"储存用户数据:" + slot, "获取用户数据:" + slot}));
  EXPECT_FALSE(Store().HasKey("player.corrupt"));

  Restart();  // the first record is on disk
  EXPECT_EQ(Store().GetString("player"), slot);
}

TEST_F(PlayerConfigTest, AStoredEmptyTextCountsAsAnEmptySlot) {
  Store().SetString("player", "");
  Config().GetPlayerData();
  EXPECT_EQ(Config().playerData, DefaultPlayerData());
  EXPECT_EQ(Store().GetString("player"), ToJsonText(DefaultPlayerData()));
}

TEST_F(PlayerConfigTest, SaveWithoutALiveRecordStoresTheDefaultAndMakesItLive) {
  test::LogCapture log;
  // The fixture has left no live record, so the save has to supply one. The single log line
  // expected below shows that it does so without going through a load.
  Config().SavePlayerData();
  ASSERT_TRUE(Config().playerData);
  EXPECT_EQ(*Config().playerData, DefaultPlayerData());
  EXPECT_EQ(Store().GetString("player"), ToJsonText(DefaultPlayerData()));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"储存用户数据:" + ToJsonText(DefaultPlayerData())});
}

TEST_F(PlayerConfigTest, SavedRecordLoadsBackFieldByFieldAfterARestart) {
  Config().playerData = MidGame();
  Config().SavePlayerData();
  Restart();
  // Makes sure the restart really emptied the singleton; otherwise the comparisons below could
  // pass on the record still in memory.
  ASSERT_FALSE(Config().playerData);

  test::LogCapture log;
  Config().GetPlayerData();
  ASSERT_TRUE(Config().playerData);
  const PlayerData& got = *Config().playerData;
  const PlayerData want = MidGame();
  // The fields are compared one by one so that a failure names the field; the whole-record
  // comparison at the end also covers the equality operator itself.
  EXPECT_EQ(got.Score, want.Score);
  EXPECT_EQ(got.HistoryScore, want.HistoryScore);
  EXPECT_EQ(got.ComboCount, want.ComboCount);
  EXPECT_EQ(got.DifficultyLevel, want.DifficultyLevel);
  EXPECT_EQ(got.BoardData, want.BoardData);
  EXPECT_EQ(got.BoardDataColor, want.BoardDataColor);
  EXPECT_EQ(got.BaseAllBlockGroupData, want.BaseAllBlockGroupData);
  EXPECT_EQ(got.TotalAllBlockGroupData, want.TotalAllBlockGroupData);
  EXPECT_EQ(got.TempBlockGroupData, want.TempBlockGroupData);
  EXPECT_EQ(got.TempBlockGroupDataColor, want.TempBlockGroupDataColor);
  EXPECT_EQ(got.TempBlockGroupRotateData, want.TempBlockGroupRotateData);
  EXPECT_EQ(got, want);
  // A slot that holds a record is read, not rewritten.
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"获取用户数据:" + ToJsonText(want)});
}

TEST_F(PlayerConfigTest, LoadingReplacesTheLiveRecordAndChangesInPlaceAreSaved) {
  Config().GetPlayerData();
  Config().playerData->Score = 40;
  // Needs the board list to be present: the first-run record has an empty list here, whereas a
  // no-argument PlayerData has none to push into.
  Config().playerData->BoardData->push_back(7);
  Config().SavePlayerData();
  Config().playerData->Score = 999;  // not saved: a reload brings back the slot's record
  Config().GetPlayerData();
  EXPECT_EQ(Config().playerData->Score, 40);
  EXPECT_EQ(Config().playerData->BoardData, Ints{7});
}

TEST_F(PlayerConfigTest, StoredJsonHasTheElevenKeysInPropertyOrder) {
  PlayerData partial;  // absent lists are written as null and read back absent
  partial.Score = 5;
  // Equal to Score on purpose. A best score below the score is raised on loading, and the record
  // read back would then differ from this one.
  partial.HistoryScore = 5;
  partial.TempBlockGroupRotateData = Ints{90};
  Config().playerData = partial;
  Config().SavePlayerData();

  // ordered_json keeps the keys in the order of the text. The plain json type sorts them, which
  // would hide a change of order.
  auto stored = nlohmann::ordered_json::parse(Store().GetString("player"));
  std::vector<std::string> keys;
  for (auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Score", "HistoryScore", "ComboCount", "DifficultyLevel", "BoardData",
                                            "BoardDataColor", "BaseAllBlockGroupData", "TotalAllBlockGroupData",
                                            "TempBlockGroupData", "TempBlockGroupDataColor",
                                            "TempBlockGroupRotateData"}));
  // An absent list has to be an explicit null, neither a missing key nor an empty array, because
  // absent and empty are different values in the record.
  EXPECT_TRUE(stored["BoardData"].is_null());
  EXPECT_TRUE(stored["TempBlockGroupData"].is_null());
  EXPECT_EQ(stored["TempBlockGroupRotateData"], nlohmann::ordered_json::array({90}));

  Config().GetPlayerData();
  EXPECT_EQ(Config().playerData, partial);
}

struct PartialSlot {
  // Becomes the end of the test's name, so it must be unique in its suite and hold only letters,
  // digits and underscores.
  const char* name;
  const char* text;
  PlayerData want;
};

// Starts from the no-argument record, whose lists are absent, and not from DefaultPlayerData. An
// expected value therefore states just what its text contains.
PlayerData With(auto change) {
  PlayerData p;
  change(p);
  return p;
}

class PlayerConfigPartialSlotTest : public PlayerConfigTest, public ::testing::WithParamInterface<PartialSlot> {};

// Missing keys stay at the no-argument values; null lists are absent;
// keys the record does not have are ignored.
TEST_P(PlayerConfigPartialSlotTest, LoadsWithoutWarningAndLeavesMissingPropertiesAtRest) {
  test::LogCapture log;
  Store().SetString("player", GetParam().text);
  Config().GetPlayerData();
  EXPECT_EQ(Config().playerData, GetParam().want);
  EXPECT_TRUE(Warnings(log).empty());
  EXPECT_FALSE(Store().HasKey("player.corrupt"));
  // A partial but valid text stays as it was: loading does not fill it out to the eleven keys.
  EXPECT_EQ(Store().GetString("player"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, PlayerConfigPartialSlotTest,
    ::testing::Values(
        PartialSlot{"EmptyObject", "{}", PlayerData()},
        PartialSlot{"ScoresOnly", R"({"Score":30,"HistoryScore":40})", With([](PlayerData& p) {
                      p.Score = 30;
                      p.HistoryScore = 40;
                    })},
        PartialSlot{"BoardWithoutColours", R"({"BoardData":[5,6],"ComboCount":2})", With([](PlayerData& p) {
                      // Squares without a colour list are accepted and the colours stay absent.
                      // Only a colour list that is present but unusable is rebuilt, as in the
                      // ColoursIsNumber case further down.
                      p.BoardData = Ints{5, 6};
                      p.ComboCount = 2;
                    })},
        PartialSlot{"NullLists", R"({"Score":1,"HistoryScore":1,"BoardData":null,"TempBlockGroupData":null})",
                    With([](PlayerData& p) { p.Score = p.HistoryScore = 1; })},
        PartialSlot{"UnknownKeys", R"({"Score":2,"HistoryScore":2,"Coins":[1,2],"Name":"x","TempBlockGroupData":[[]]})",
                    With([](PlayerData& p) {
                      p.Score = p.HistoryScore = 2;
                      // A set holding one empty shape, matching [[]] in the text; it must not
                      // collapse to an empty set.
                      p.TempBlockGroupData = ShapeSet{{}};
                    })}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts with nothing to keep: each loads as the default record, with its
// original kept under the first numbered corrupt key and one warning.
struct CorruptSlot {
  const char* name;
  const char* text;
};

class PlayerConfigCorruptSlotTest : public PlayerConfigTest, public ::testing::WithParamInterface<CorruptSlot> {};

TEST_P(PlayerConfigCorruptSlotTest, KeepsTheTextAsideWarnsAndGoesOnWithTheDefault) {
  const std::string text = GetParam().text;
  // Stored before the capture starts, so the warnings counted below come from the load alone.
  Store().SetString("player", text);
  test::LogCapture log;
  ASSERT_NO_THROW(Config().GetPlayerData());

  EXPECT_EQ(Store().GetString("player.corrupt.1"), text);
  auto warnings = Warnings(log);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].text.find("player.corrupt.1"), std::string::npos);
  EXPECT_EQ(Config().playerData, DefaultPlayerData());
  // The damaged text must leave the main slot, or the next run would find it again and warn once
  // more.
  EXPECT_EQ(Store().GetString("player"), ToJsonText(DefaultPlayerData()));
  EXPECT_TRUE(log.Contains("获取用户数据:" + ToJsonText(DefaultPlayerData())));

  Restart();  // the next run reads the default record quietly; the text is still kept
  test::LogCapture again;
  Config().GetPlayerData();
  EXPECT_TRUE(Warnings(again).empty());
  EXPECT_EQ(Store().GetString("player.corrupt.1"), text);
}

// What these share is that no object stands at the top, so there is no field to rescue. Three of
// them are well-formed JSON: the array, the null and the string. An empty object is different and
// loads as a partial record.
INSTANTIATE_TEST_SUITE_P(
    Slots, PlayerConfigCorruptSlotTest,
    ::testing::Values(CorruptSlot{"NotJson", "player record"},
                      CorruptSlot{"TopLevelArray", "[1,2,3]"},
                      CorruptSlot{"TopLevelNull", "null"},
                      CorruptSlot{"NestedTooDeeply", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["},
                      CorruptSlot{"StringAtTop", R"("player")"}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged field is repaired on its own: everything valid is kept.
struct RepairedSlot {
  const char* name;
  const char* text;
  // The cut-off text has no single bad field, so its case looks for the phrase "cut short"
  // instead.
  const char* field;  // named by the warning
  PlayerData want;
};

class PlayerConfigRepairTest : public PlayerConfigTest, public ::testing::WithParamInterface<RepairedSlot> {};

TEST_P(PlayerConfigRepairTest, RepairsTheBadFieldAndKeepsTheRest) {
  const std::string text = GetParam().text;
  Store().SetString("player", text);
  test::LogCapture log;
  Config().GetPlayerData();
  EXPECT_EQ(Config().playerData, GetParam().want);
  auto warnings = Warnings(log);
  // One warning covers the whole load even when two fields are bad, as with both scores at
  // 4294967296.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].text.find(GetParam().field), std::string::npos) << warnings[0].text;
  EXPECT_EQ(Store().GetString("player.corrupt.1"), text);
  EXPECT_EQ(Store().GetString("player"), ToJsonText(GetParam().want));
}

// The cases fix a rule for each kind of damage. A score that is text, a fraction, a boolean, null
// or negative becomes 0, one that is too large becomes SCORE_CAP, and a best of 70 under a score
// of 90 is raised to 90. From the board ["3",7,7,99] only one 7 remains: the text, the duplicate
// and the square beyond 80 go. A bad or oversized shape is removed from the pool, and a bag that
// is no list becomes an empty set.
INSTANTIATE_TEST_SUITE_P(
    Slots, PlayerConfigRepairTest,
    ::testing::Values(
        RepairedSlot{"CutShortKeepsTheFieldsBefore", R"({"Score":12,"HistoryScore":40,"BoardData":[1,)", "cut short",
                     With([](PlayerData& p) {
                       // The fields completed before the cut survive. The unfinished board list is
                       // dropped whole, so it is absent here and not {1}.
                       p.Score = 12;
                       p.HistoryScore = 40;
                     })},
        RepairedSlot{"ScoreIsText", R"({"Score":"x","HistoryScore":9})", "Score",
                     With([](PlayerData& p) { p.HistoryScore = 9; })},
        RepairedSlot{"ScoreIsFraction", R"({"Score":1.5,"HistoryScore":9})", "Score",
                     With([](PlayerData& p) { p.HistoryScore = 9; })},
        RepairedSlot{"ScoreIsBoolean", R"({"Score":true,"HistoryScore":9})", "Score",
                     With([](PlayerData& p) { p.HistoryScore = 9; })},
        RepairedSlot{"ScoreIsNull", R"({"Score":null,"HistoryScore":9})", "Score",
                     With([](PlayerData& p) { p.HistoryScore = 9; })},
        RepairedSlot{"ScoreBeyond32Bits", R"({"Score":4294967296,"HistoryScore":4294967296})", "Score",
                     With([](PlayerData& p) { p.Score = p.HistoryScore = SCORE_CAP; })},
        RepairedSlot{"NegativeScore", R"({"Score":-5,"HistoryScore":70})", "Score",
                     With([](PlayerData& p) { p.HistoryScore = 70; })},
        RepairedSlot{"BestBelowScore", R"({"Score":90,"HistoryScore":70})", "HistoryScore",
                     With([](PlayerData& p) { p.Score = p.HistoryScore = 90; })},
        RepairedSlot{"LevelOutOfTable", R"({"HistoryScore":8,"DifficultyLevel":7})", "DifficultyLevel",
                     With([](PlayerData& p) {
                       p.HistoryScore = 8;
                       // Level 7 comes down to 2; it does not fall back to 0.
                       p.DifficultyLevel = 2;
                     })},
        RepairedSlot{"ColoursIsNumber", R"({"HistoryScore":8,"BoardData":[4],"BoardDataColor":5})", "BoardDataColor",
                     With([](PlayerData& p) {
                       p.HistoryScore = 8;
                       p.BoardData = Ints{4};
                       // Unusable colours are rebuilt from the board: occupied square 4 gets
                       // colour 1, the other squares 0.
                       p.BoardDataColor = std::array<int32_t, 81>{};
                       (*p.BoardDataColor)[4] = 1;
                     })},
        RepairedSlot{"SlotColoursTooLong", R"({"TempBlockGroupData":[[["o"]]],"TempBlockGroupDataColor":[3,0,0,0]})",
                     "TempBlockGroupDataColor", With([](PlayerData& p) {
                       p.TempBlockGroupData = ShapeSet{{{"o"}}};
                       // A list of the wrong length is discarded as a whole, even its valid first
                       // entry 3. The rebuilt one gives 1 to the slot with a piece and 0 to the
                       // two without.
                       p.TempBlockGroupDataColor = std::array<int32_t, 3>{1, 0, 0};
                     })},
        RepairedSlot{"BoardHoldsText", R"({"BoardData":["3",7,7,99]})", "BoardData",
                     With([](PlayerData& p) { p.BoardData = Ints{7}; })},
        RepairedSlot{"PoolShapeWithNumberCell", R"({"BaseAllBlockGroupData":[[["o",1]],[["o"]]]})",
                     "BaseAllBlockGroupData", With([](PlayerData& p) { p.BaseAllBlockGroupData = ShapeSet{{{"o"}}}; })},
        RepairedSlot{"DealtRowIsText", R"({"TempBlockGroupData":[["o"],[["o"]]],"TempBlockGroupDataColor":[2,3,0]})",
                     "TempBlockGroupData", With([](PlayerData& p) {
                       // A bad dealt shape is emptied in place and not removed, since its position
                       // is its slot. The second piece thus stays in slot 1 with colour 3, while
                       // the colour 2 of the emptied slot becomes 0.
                       p.TempBlockGroupData = ShapeSet{{}, {{"o"}}};
                       p.TempBlockGroupDataColor = std::array<int32_t, 3>{0, 3, 0};
                     })},
        RepairedSlot{"BagIsObject", R"({"TotalAllBlockGroupData":{"a":1}})", "TotalAllBlockGroupData",
                     With([](PlayerData& p) { p.TotalAllBlockGroupData = ShapeSet{}; })},
        RepairedSlot{"ShapeTooLarge", R"({"BaseAllBlockGroupData":[[["o","o","o","o","o","o","o","o","o","o"]],[["x","o"]]]})",
                     "BaseAllBlockGroupData",
                     With([](PlayerData& p) { p.BaseAllBlockGroupData = ShapeSet{{{"x", "o"}}}; })}),
    [](const auto& info) { return std::string(info.param.name); });

// Each damage keeps its own copy: a later one never overwrites an earlier,
// and only the newest few are kept.
TEST_F(PlayerConfigTest, EachCorruptionIsKeptUnderANewNumber) {
  // Two damages more than the limit, so exactly the numbers 1 and 2 must be dropped. With a limit
  // of 3, for example, five damages would leave 3, 4 and 5.
  const int copies = PlayerConfig::CORRUPT_COPIES;
  for (int n = 1; n <= copies + 2; ++n) {
    Store().SetString("player", "damaged " + std::to_string(n));
    // Each damage is met by a new run, so the numbering has to carry on across restarts.
    Restart();
    Config().GetPlayerData();
  }
  for (int n = 1; n <= copies + 2; ++n) {
    std::string key = "player.corrupt." + std::to_string(n);
    if (n <= 2)
      EXPECT_FALSE(Store().HasKey(key)) << key << " should have been dropped as the oldest";
    else
      EXPECT_EQ(Store().GetString(key), "damaged " + std::to_string(n)) << key;
  }
}

}  // namespace
}  // namespace nf
