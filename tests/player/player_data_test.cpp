/*
 * Checks the player record on its own, without a store: its constructors, its JSON text, the
 * writer that reuses text between saves, and the reader that repairs damage. ToJsonText is first
 * compared with literal text and then serves as the reference for the writer and as the source of
 * input for the reader. DistinctRecord is the common starting point, and seeded random changes,
 * cuts and overwritten characters widen the coverage beyond the fixed cases.
 */
#include "player/player_data.h"

#include <gtest/gtest.h>

#include "tests/player/player_support.h"

#include <random>
#include <string>
#include <vector>

namespace nf {
namespace {

using Ints = std::vector<int32_t>;

// Every property distinct, so a value landing in the wrong property shows.
PlayerData DistinctRecord() {
  std::array<int32_t, 81> colors{};
  colors[0] = 1;
  colors[40] = 3;
  colors[80] = 4;
  // The constructor takes both colour lists last, unlike the JSON order. The record is also
  // consistent in itself: the coloured squares are the occupied ones, and the empty middle piece
  // has colour 0. It therefore reads back without repairs, which the reader tests rely on.
  return PlayerData(120, 5400, 2, 1, Ints{0, 40, 80}, ShapeSet{{{"o", "x"}, {"o", "o"}}}, ShapeSet{{{"o"}}, {{"x", "o"}}},
                    ShapeSet{{{"o", "o", "o"}}, {}, {{"o"}}}, Ints{90, 0, 270}, colors, std::array<int32_t, 3>{2, 0, 4});
}

TEST(PlayerDataTest, NoArgumentRecordHasZerosAndNoLists) {
  PlayerData p;
  EXPECT_EQ(p.Score, 0);
  EXPECT_EQ(p.HistoryScore, 0);
  EXPECT_EQ(p.ComboCount, 0);
  EXPECT_EQ(p.DifficultyLevel, 0);
  // The lists are absent here and not empty; in that, this record differs from DefaultPlayerData.
  EXPECT_FALSE(p.BoardData);
  EXPECT_FALSE(p.BoardDataColor);
  EXPECT_FALSE(p.BaseAllBlockGroupData);
  EXPECT_FALSE(p.TotalAllBlockGroupData);
  EXPECT_FALSE(p.TempBlockGroupData);
  EXPECT_FALSE(p.TempBlockGroupDataColor);
  EXPECT_FALSE(p.TempBlockGroupRotateData);
}

TEST(PlayerDataTest, AllValuesConstructorTakesItsOwnParameterOrder) {
  PlayerData p = DistinctRecord();
  EXPECT_EQ(p.Score, 120);
  EXPECT_EQ(p.HistoryScore, 5400);
  EXPECT_EQ(p.ComboCount, 2);
  EXPECT_EQ(p.DifficultyLevel, 1);
  EXPECT_EQ(p.BoardData, (Ints{0, 40, 80}));
  ASSERT_TRUE(p.BoardDataColor);
  EXPECT_EQ((*p.BoardDataColor)[40], 3);
  EXPECT_EQ(p.BaseAllBlockGroupData, (ShapeSet{{{"o", "x"}, {"o", "o"}}}));
  EXPECT_EQ(p.TotalAllBlockGroupData, (ShapeSet{{{"o"}}, {{"x", "o"}}}));
  EXPECT_EQ(p.TempBlockGroupData, (ShapeSet{{{"o", "o", "o"}}, {}, {{"o"}}}));
  EXPECT_EQ(p.TempBlockGroupRotateData, (Ints{90, 0, 270}));
  EXPECT_EQ(p.TempBlockGroupDataColor, (std::array<int32_t, 3>{2, 0, 4}));
}

TEST(PlayerDataTest, AllValuesConstructorReplacesOnlyAnAbsentBoard) {
  PlayerData p(1, 2, 3, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt);
  // Only the board turns from absent into an empty list; the other six lists passed as nullopt
  // stay absent.
  EXPECT_EQ(p.BoardData, Ints{});
  EXPECT_FALSE(p.BaseAllBlockGroupData);
  EXPECT_FALSE(p.TotalAllBlockGroupData);
  EXPECT_FALSE(p.TempBlockGroupData);
  EXPECT_FALSE(p.TempBlockGroupRotateData);
  EXPECT_FALSE(p.BoardDataColor);
  EXPECT_FALSE(p.TempBlockGroupDataColor);
}

TEST(PlayerDataTest, DefaultRecordIsAFirstRun) {
  PlayerData p = DefaultPlayerData();
  test::ExpectFirstRunRecord(p);
}

TEST(PlayerDataTest, TextHasTheElevenKeysInPropertyOrderAndNullForAbsentLists) {
  EXPECT_EQ(ToJsonText(PlayerData()),
            R"({"Score":0,"HistoryScore":0,"ComboCount":0,"DifficultyLevel":0,"BoardData":null,)"
            R"("BoardDataColor":null,"BaseAllBlockGroupData":null,"TotalAllBlockGroupData":null,)"
            R"("TempBlockGroupData":null,"TempBlockGroupDataColor":null,"TempBlockGroupRotateData":null})");
  PlayerData p;
  // Writing does not validate: a negative score goes out as it is, and it is the reader that
  // repairs it.
  p.Score = -7;
  // Emptiness at three depths, which must stay distinct in the text: no rows gives [], one empty
  // row gives [[]], and an empty row after a filled one gives [["o"],[]].
  p.TempBlockGroupData = ShapeSet{{}, {{}}, {{"o"}, {}}};
  p.TempBlockGroupDataColor = std::array<int32_t, 3>{1, 2, 3};
  EXPECT_EQ(ToJsonText(p),
            R"({"Score":-7,"HistoryScore":0,"ComboCount":0,"DifficultyLevel":0,"BoardData":null,)"
            R"("BoardDataColor":null,"BaseAllBlockGroupData":null,"TotalAllBlockGroupData":null,)"
            R"("TempBlockGroupData":[[],[[]],[["o"],[]]],"TempBlockGroupDataColor":[1,2,3],)"
            R"("TempBlockGroupRotateData":null})");
}

// The string is new on each call but the writer is the caller's, so text it kept from the previous
// record can show up as an error.
std::string Written(PlayerDataWriter& writer, const PlayerData& p) {
  std::string out;
  writer.Append(out, p);
  return out;
}

// The saver's writer keeps the text of every field between saves: whichever
// fields change from one record to the next, it must give the mapper's text,
// also for cells that need escaping or hold invalid UTF-8.
TEST(PlayerDataTest, WriterGivesTheMapperTextWhicheverFieldsChange) {
  // The lists go from absent to present and back to absent, so kept text has to be replaced in
  // both directions.
  std::vector<PlayerData> records = {PlayerData(), DefaultPlayerData(), DistinctRecord(), PlayerData()};

  PlayerData extremes = DefaultPlayerData();
  // The smallest value has the longest text an int32_t can have, 11 characters with its sign.
  extremes.Score = INT32_MIN;
  extremes.HistoryScore = INT32_MAX;
  extremes.BoardData = Ints{-1, 0, 1000000};
  extremes.TempBlockGroupData = ShapeSet{{{"", "oo", "long cell text"}}, {{}}, {}};
  records.push_back(extremes);

  for (std::string odd : {std::string("quote\"d"), std::string("back\\slash"), std::string("tab\tnew\nline"),
                          std::string("\x01"), std::string("方块"), std::string("bad \xff utf8"), std::string(" o")}) {
    PlayerData p = DistinctRecord();
    // The odd cell is placed both after another cell and alone in its row, so escaping is tried in
    // either position.
    p.BaseAllBlockGroupData->push_back({{"o", odd}, {odd}});
    records.push_back(p);
  }
  PlayerDataWriter writer;
  for (const PlayerData& p : records) EXPECT_EQ(Written(writer, p), ToJsonText(p));
  EXPECT_EQ(ToJsonText(records[7]).find("\xff"), std::string::npos) << "invalid UTF-8 is replaced";

  // Seeded: one to three fields changed between saves, each kind of field in turn.
  std::mt19937 rng(20240611);
  // Changes pile up in this one record from round to round. HistoryScore, DifficultyLevel and
  // TempBlockGroupDataColor are not touched, so their kept text has to stay right throughout.
  PlayerData p = DistinctRecord();
  for (int round = 0; round < 300; ++round) {
    // Picks one to three changes; the same field may come up twice in a round.
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
      switch (rng() % 8) {
        case 0: p.Score = static_cast<int32_t>(rng()); break;
        case 1: p.ComboCount = static_cast<int32_t>(rng() % 9); break;
        // The test for an empty list must come first, because the erase branch takes a remainder
        // by the list's size.
        case 2:
          // Squares are taken at the end of the list and freed anywhere in it.
          if (p.BoardData->empty() || rng() % 2)
            p.BoardData->push_back(static_cast<int32_t>(rng() % 81));
          else
            p.BoardData->erase(p.BoardData->begin() + static_cast<std::ptrdiff_t>(rng() % p.BoardData->size()));
          break;
        case 3: (*p.BoardDataColor)[rng() % 81] = static_cast<int32_t>(rng() % 5); break;
        case 4: p.TotalAllBlockGroupData->push_back({{"o", std::string(rng() % 3, 'x')}}); break;
        // Absent in one of four outcomes, so the field also switches between null and a list.
        case 5: p.TempBlockGroupData = rng() % 4 ? std::optional<ShapeSet>(ShapeSet{{{"o"}}, {}, {}}) : std::nullopt; break;
        case 6: p.TempBlockGroupRotateData = Ints{static_cast<int32_t>(rng() % 360)}; break;
        // Changes the last cell at the deepest level without changing a length, so comparing sizes
        // would not notice it. The pool never shrinks in this loop, so back() is valid.
        default: p.BaseAllBlockGroupData->back().back().back() = rng() % 2 ? "o" : "x"; break;
      }
    }
    ASSERT_EQ(Written(writer, p), ToJsonText(p)) << "round " << round;
  }
}

TEST(PlayerDataTest, AppendKeepsWhatTheBufferHeld) {
  PlayerDataWriter writer;
  std::string line = "储存用户数据:";
  // Append must add to the buffer and not clear it, so that a log line can be built behind its
  // prefix.
  writer.Append(line, DistinctRecord());
  EXPECT_EQ(line, "储存用户数据:" + ToJsonText(DistinctRecord()));
}

TEST(PlayerDataTest, TextReadsBackToAnEqualRecord) {
  for (const PlayerData& p : {PlayerData(), DefaultPlayerData(), DistinctRecord()}) {
    EXPECT_EQ(PlayerDataFromJsonText(ToJsonText(p)), p);
    nlohmann::ordered_json ordered = p;
    EXPECT_EQ(ordered.get<PlayerData>(), p);
    // The plain json type sorts its keys, so this passes only if fields are read by name and not
    // by position.
    nlohmann::json plain = p;
    EXPECT_EQ(plain.get<PlayerData>(), p);
  }
}

// Any text, cut or garbled anywhere, reads as a record that the game can
// trust and that needs no second repair; a cut keeps the fields before it.
TEST(PlayerRecordReadTest, CutOrGarbledTextAlwaysGivesAValidRecord) {
  const std::string good = ToJsonText(DistinctRecord());
  std::mt19937 random(1224);
  for (int round = 0; round < 2000; ++round) {
    std::string text = good;
    if (round % 2 == 0) {
      // Both ends are included, so a cut can leave nothing at all or the complete text.
      text.resize(std::uniform_int_distribution<size_t>(0, text.size())(random));
    } else {
      // Overwrites up to three characters with printable ASCII; the length stays the same and two
      // hits may fall on one place.
      for (int flips = 0; flips < 3; ++flips)
        text[std::uniform_int_distribution<size_t>(0, text.size() - 1)(random)] =
            static_cast<char>(std::uniform_int_distribution<int>(32, 126)(random));
    }
    PlayerRecordRead read = ReadPlayerRecord(text);
    const PlayerData& p = read.record;
    ASSERT_TRUE(p.Score >= 0 && p.Score <= SCORE_CAP && p.HistoryScore >= p.Score) << text;
    ASSERT_TRUE(p.DifficultyLevel >= 0 && p.DifficultyLevel < LEVEL_COUNT) << text;
    for (int32_t turn : p.TempBlockGroupRotateData.value_or(std::vector<int32_t>{}))
      ASSERT_TRUE(turn == 0 || turn == 90 || turn == 180 || turn == 270) << text;
    // Writing the repaired record and reading it again must find nothing more to repair.
    ASSERT_TRUE(ReadPlayerRecord(ToJsonText(p)).repairs.empty()) << text;
    // Once the cut lies past the start of the next key, the comma after 5400 is there too. An
    // earlier cut could leave a shorter number such as 54.
    if (round % 2 == 0 && text.size() > good.find("\"ComboCount\"")) {
      ASSERT_EQ(p.HistoryScore, DistinctRecord().HistoryScore) << text;
    }
  }
}

// A number written as a float or as text is that number when it is whole
// and in range; anything else is repaired (and then raised to the score).
TEST(PlayerRecordReadTest, AWholeNumberWrittenAnotherWayIsKept) {
  struct Case {
    // Raw JSON put in as the value, so the inner quotes of a text value belong to it.
    const char* best;
    int32_t read;
    bool repaired;
  };
  // An unusable best becomes 0 and is then raised to the score, hence 1200 for 34170.5, "34k", the
  // text with a leading space and -5.0. The huge 1e300 is brought down to 1'000'000'000 instead,
  // which is above the score and stays.
  const Case cases[] = {
      {"34170", 34170, false},     {"34170.0", 34170, false},   {"3.417e4", 34170, false},
      {"\"34170\"", 34170, false}, {"\"34170.0\"", 34170, false}, {"34170.5", 1200, true},
      {"\"34k\"", 1200, true},     {"\" 34170\"", 1200, true},  {"1e300", 1'000'000'000, true},
      {"-5.0", 1200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.best);
    PlayerData p = DefaultPlayerData();
    p.Score = 1200;
    p.HistoryScore = 99;
    std::string text = ToJsonText(p);
    // 17 is the length of "HistoryScore":99 with its quotes, so key and value are replaced
    // together.
    text.replace(text.find("\"HistoryScore\":99"), 17, std::string("\"HistoryScore\":") + c.best);
    PlayerRecordRead read = ReadPlayerRecord(text);
    EXPECT_EQ(read.record.HistoryScore, c.read);
    EXPECT_EQ(read.record.Score, 1200);
    EXPECT_EQ(!read.repairs.empty(), c.repaired);
  }
}

}  // namespace
}  // namespace nf

namespace nf {
namespace {

// A dealt piece as large as the board, which a table may deal, survives a
// restart; one row or column more is a shape no table deals, and goes.
TEST(PlayerRecordReadTest, ADealtShapeAsLargeAsTheBoardIsKept) {
  // The board is 9 by 9; the two variants below have a tenth row and a tenth column.
  const ShapeGrid full(9, std::vector<std::string>(9, "o"));
  ShapeGrid taller = full, wider = full;
  taller.push_back(std::vector<std::string>(9, "o"));
  for (auto& row : wider) row.push_back("x");
  struct Case {
    ShapeGrid shape;
    bool kept;
  } cases[] = {{full, true}, {{{"o", "x", "x", "x", "x", "x"}, {"o", "o", "o", "o", "o", "o"}}, true},
               {taller, false}, {wider, false}};
  for (const Case& c : cases) {
    PlayerData p = DistinctRecord();
    (*p.TempBlockGroupData)[0] = c.shape;
    PlayerRecordRead read = ReadPlayerRecord(ToJsonText(p));
    EXPECT_EQ(read.repairs.empty(), c.kept) << c.shape.size() << " rows of " << c.shape[0].size();
    // A rejected shape leaves its slot in the list, so index 0 can still be read and merely no
    // longer equals the shape.
    EXPECT_EQ((*read.record.TempBlockGroupData)[0] == c.shape, c.kept);
  }
}

}  // namespace
}  // namespace nf
