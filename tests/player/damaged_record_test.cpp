/*
 * Checks that a game started on a damaged saved record repairs what it must, keeps the rest and
 * can still be played. A table of damages turns a good record's JSON into the text to store and
 * says what must survive; one parameterised test writes that text into the closed store, boots the
 * program on it and runs the entry's check. The shared validity check runs twice, on the record as
 * loaded and on the one saved after a few moves.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/store.h"
#include "tests/game_support.h"

namespace nf {
namespace {

using Json = nlohmann::ordered_json;

// What a reader may rely on in any record the game saves.
void ExpectValidRecord(const PlayerData& p) {
  EXPECT_TRUE(p.Score >= 0 && p.Score < INT32_MAX / 2) << p.Score;
  EXPECT_GE(p.HistoryScore, p.Score);
  EXPECT_TRUE(p.DifficultyLevel >= 0 && p.DifficultyLevel <= 2) << p.DifficultyLevel;
  // Guards the dereferences below. A failure here leaves only this helper, so the calling test
  // goes on.
  ASSERT_TRUE(p.BoardData && p.BoardDataColor && p.TempBlockGroupDataColor);
  for (int x = 0; x < 81; ++x) {
    // A square listed twice counts as unlisted, so a duplicate that carries a colour fails below.
    bool listed = std::count(p.BoardData->begin(), p.BoardData->end(), x) == 1;
    int c = (*p.BoardDataColor)[static_cast<size_t>(x)];
    EXPECT_TRUE(c >= 0 && c <= 4);
    // A listed square may hold colour 0: it keeps the template's sprite.
    if (!listed) {
      EXPECT_EQ(c, 0) << "square " << x;
    }
  }
  const ShapeSet deal = p.TempBlockGroupData.value_or(ShapeSet{});
  EXPECT_LE(deal.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // A slot past the end of a short deal counts as placed, so a missing deal must come with three
    // zero colours.
    bool placed = i >= deal.size() || deal[i].empty();
    int c = (*p.TempBlockGroupDataColor)[i];
    // Checked both ways: an empty slot has colour 0, and a slot that still holds a piece has
    // another one.
    EXPECT_EQ(placed, c == 0) << "slot " << i;
    if (!placed) {
      EXPECT_LE(deal[i].size(), 5u);
      size_t blocks = 0;
      for (const auto& row : deal[i]) {
        EXPECT_LE(row.size(), 5u);
        blocks += static_cast<size_t>(std::count(row.begin(), row.end(), "o"));
      }
      EXPECT_GT(blocks, 0u) << "slot " << i;
    }
  }
  for (int32_t turn : p.TempBlockGroupRotateData.value_or(std::vector<int32_t>{}))
    EXPECT_TRUE(turn == 0 || turn == 90 || turn == 180 || turn == 270) << turn;
}

// One way a saved game can be damaged: the stored text made from the good
// record's JSON, and what must survive.
struct Damage {
  const char* name;
  // May edit the JSON it is given, which is parsed afresh for the test; the good record stays as
  // it was for the comparison.
  std::function<std::string(Json&)> text;
  bool otherKind = false;  // stored with the integer kind, as a wrong write would
  std::function<void(const PlayerData& got, const PlayerData& good)> check;
};

// Leaves out the deal, rotations and best score, which some damages change; their entries check
// what they need.
void KeepsTheGame(const PlayerData& got, const PlayerData& good) {
  EXPECT_EQ(got.Score, good.Score);
  EXPECT_EQ(got.BoardData, good.BoardData);
  EXPECT_EQ(got.BoardDataColor, good.BoardDataColor);
}

const Damage DAMAGES[] = {
    {"OtherKind", [](Json& j) { return j.dump(); }, true,
     [](const PlayerData& got, const PlayerData& good) { EXPECT_EQ(got, good); }},
    {"CutShort",
     [](Json& j) {
       std::string t = j.dump();
       // The quoted key takes 25 characters, so 5 more are kept after it. With one-digit colours
       // the text ends like :[1,2 inside an unclosed array.
       return t.substr(0, t.find("\"TempBlockGroupDataColor\"") + 30);
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       KeepsTheGame(got, good);
       EXPECT_EQ(got.TempBlockGroupData, good.TempBlockGroupData);
     }},
    {"NegativeLevel",
     [](Json& j) {
       j["DifficultyLevel"] = -3;
       return j.dump();
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       KeepsTheGame(got, good);
       // The good record has level 1, so 0 shows that the bad value was replaced.
       EXPECT_EQ(got.DifficultyLevel, 0);
     }},
    {"ScoreNear2To31",
     [](Json& j) {
       j["Score"] = 2147483600;
       j["HistoryScore"] = 2147483640;
       return j.dump();
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       EXPECT_EQ(got.BoardData, good.BoardData);
       // Both scores come down to the same cap, which lies under the INT32_MAX / 2 (1,073,741,823)
       // of the validity check and keeps the best no lower than the score.
       EXPECT_EQ(got.Score, 1'000'000'000);
       EXPECT_EQ(got.HistoryScore, 1'000'000'000);
     }},
    {"BadRotations",
     [](Json& j) {
       j["TempBlockGroupRotateData"] = Json::array({45, -90, 100000});
       return j.dump();
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       KeepsTheGame(got, good);
       // Even -90, a whole quarter turn, becomes 0 and not 270.
       EXPECT_EQ(got.TempBlockGroupRotateData, (std::vector<int32_t>{0, 0, 0}));
     }},
    {"EmptyShapesWithColours",
     [](Json& j) {
       j["TempBlockGroupData"][0] = Json::array();
       // A shape with a row but no "o" cell has no blocks, so it must count as empty just like the
       // shape without rows in slot 0. Only slot 1 keeps its colour.
       j["TempBlockGroupData"][2] = Json::array({Json::array({"x", "x"})});
       j["TempBlockGroupDataColor"] = Json::array({3, 2, 4});
       return j.dump();
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       KeepsTheGame(got, good);
       EXPECT_EQ(got.TempBlockGroupDataColor, (std::array<int32_t, 3>{0, 2, 0}));
     }},
    {"OversizedCellText",
     [](Json& j) {
       // One cell of 10,485,760 characters. The shape holding it is dropped, hence one shape
       // fewer, and the record written out again must stay under 65,536 bytes.
       j["BaseAllBlockGroupData"][0][0][0] = std::string(10 << 20, 'o');
       return j.dump();
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       KeepsTheGame(got, good);
       EXPECT_EQ(got.BaseAllBlockGroupData->size(), good.BaseAllBlockGroupData->size() - 1);
       EXPECT_LT(ToJsonText(got).size(), 64u << 10);
     }},
    {"OneBadFieldAmongGoodOnes",
     [](Json& j) {
       // Three colours instead of 81. The check does not compare colours with the good record; the
       // validity check still demands a usable full set.
       j["BoardDataColor"] = Json::array({1, 2, 3});
       return j.dump();
     },
     false,
     [](const PlayerData& got, const PlayerData& good) {
       EXPECT_EQ(got.Score, good.Score);
       EXPECT_EQ(got.BoardData, good.BoardData);
       EXPECT_EQ(got.TempBlockGroupData, good.TempBlockGroupData);
       EXPECT_EQ(got.TotalAllBlockGroupData, good.TotalAllBlockGroupData);
     }},
    {"NotJson", [](Json&) { return std::string("\x01\x02 not a record"); }, false,
     [](const PlayerData& got, const PlayerData&) { EXPECT_EQ(got.Score, 0); }},
};

class DamagedRecordTest : public test::GameTest, public ::testing::WithParamInterface<Damage> {
 protected:
  std::filesystem::path StoreFile() const { return dataDir / "ninefold.sqlite"; }
};

// The program starts on the damaged record, keeps its original text, keeps
// every valid field and the best score, and the game plays on to a new deal.
TEST_P(DamagedRecordTest, StartsKeepsTheBestAndPlaysOn) {
  const Damage& damage = GetParam();
  Boot();
  // Row 0 lacks only square 8, and the deal holds single blocks, so the continued game has easy
  // moves.
  PlayerData good = Saved({0, 1, 2, 3, 4, 5, 6, 7, 40}, ShapeSet{{{"o"}}, {{"o", "o"}}, {{"o"}}}, 4321);
  // Well above the current score of 4321, so a best score rebuilt from the current one would be
  // noticed.
  good.HistoryScore = 11510;
  good.DifficultyLevel = 1;
  // The program is shut down before its store file is edited from outside.
  program.reset();
  Json j = Json::parse(ToJsonText(good));
  const std::string text = damage.text(j);
  {
    // The scope closes this store before SQLite or the next Boot opens the same file.
    auto store = KeyValueStore::Open(StoreFile());
    store->SetString("player", text);
  }
  if (damage.otherKind) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &db), SQLITE_OK);
    // Changes the kind column alone; the stored value stays the intact JSON, so the whole record
    // is expected back.
    ASSERT_EQ(sqlite3_exec(db, "update kv set kind=0 where key='player'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  Boot();
  KeyValueStore& store = program->GetEngine().Store();
  EXPECT_EQ(store.GetString("player.corrupt.1"), text) << "the original text must be kept";
  const PlayerData loaded = Record();
  damage.check(loaded, good);
  // Text that is not JSON holds no best score to recover.
  if (std::string(damage.name) != "NotJson") {
    EXPECT_GE(loaded.HistoryScore, good.HistoryScore) << "the best score was lost";
  }
  ExpectValidRecord(loaded);

  // As the home screen does: Continue is offered only for a game with a score.
  if (loaded.Score != 0)
    GameLogic::Instance().ContinueGame();
  else
    GameLogic::Instance().StartGame();
  Settle();
  EXPECT_EQ(UIMgr::Instance().GetView("RewardView"), nullptr) << "the continued game ended at once";
  int moves = 0;
  // A deal has at most three pieces, so a fourth move needs a new deal. The loop may stop sooner
  // when nothing fits; only the first move is required.
  for (; moves < 4; ++moves) {
    auto move = AutoPlayer(*program).ChooseMove();
    if (!move) break;
    Drop(move->slot, move->anchor);
  }
  EXPECT_GT(moves, 0) << "no piece could be played";
  program->Step();
  // Read from the store and not from the live record, so that what was written out is checked too.
  PlayerData saved = PlayerDataFromJsonText(store.GetString("player"));
  ExpectValidRecord(saved);
  EXPECT_GE(saved.HistoryScore, loaded.HistoryScore);
}

// The entry's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Records, DamagedRecordTest, ::testing::ValuesIn(DAMAGES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nf
