#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/renderer.h"
#include "engine/store.h"
#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

const ShapeGrid DOT = {{"o"}};
const ShapeGrid EMPTY = {};

std::vector<int> Range(int from, int to) {
  std::vector<int> v(static_cast<size_t>(to - from));
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Races between a running move or flow and the buttons that leave or restart
// the game, played through the real pointer and buttons.
class GameFlowTest : public test::GameTest {
 protected:
  static bool Open(const char* view) { return UIMgr::Instance().GetView(view) != nullptr; }
  PlayerData Stored() { return PlayerDataFromJsonText(program->GetEngine().Store().GetString("player")); }
  // Saves `record` and starts a new process on the store, as a killed or
  // closed game would leave it: home offers to continue it.
  void SaveAndRestart(const PlayerData& record) {
    PlayerConfig::Instance().playerData = record;
    PlayerConfig::Instance().SavePlayerData();
    Frames(1);
    Boot();
  }
  static bool AllDealt(const PlayerData& p) {
    if (!p.TempBlockGroupData || p.TempBlockGroupData->size() != 3) return false;
    for (const ShapeGrid& s : *p.TempBlockGroupData)
      if (s.empty()) return false;
    return true;
  }
  void ExpectThreePiecesAndNoGameOver() {
    EXPECT_FALSE(Open("RewardView"));
    ASSERT_EQ(GameLogic::Instance().AllBlockGroups.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(Piece(i).Owner()->ChildCount(), 0u) << "slot " << i;
      EXPECT_TRUE(Piece(i).ThisIsCanClick()) << "slot " << i;
    }
  }
};

TEST_F(GameFlowTest, HomeDuringAMovesWaitKeepsTheNextDeal) {
  struct Case {
    const char* what;
    std::vector<int> board;  // the drop of a square on 0 completes it or not
    std::vector<int> after;
  } cases[] = {
      {"a clearing move waits 600 ms", Range(1, 9), {}},
      {"a move without a clear waits 100 ms", Range(1, 8), Range(0, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    ContinueWith(Saved(c.board, {EMPTY, EMPTY, DOT}));
    AutoPlayer(*program).Perform({2, 0, 0});  // ends on the release frame: the move waits
    ASSERT_FALSE(Settled());
    Click("GamePanel", "top/backBtn");  // three frames, 50 ms
    ASSERT_TRUE(Open("HomePanel"));
    Frames(60);  // past every wait the cut move had left
    EXPECT_TRUE(AllDealt(Stored())) << "the record was left without a deal";
    Click("HomePanel", "continueBtn");
    Settle();
    EXPECT_EQ(Occupied(), c.after);
    ExpectThreePiecesAndNoGameOver();
  }
}

TEST_F(GameFlowTest, ContinueOfARecordWithEveryPieceAlreadyPlacedDealsFirst) {
  // What a process killed between the third piece's drop and its deal leaves.
  struct Case {
    const char* what;
    std::vector<int> board;
    bool gameOver;
  } cases[] = {
      {"a board with room", Range(0, 8), false},
      {"an empty board", {}, false},
      {"a board without a free square", Range(0, 81), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    SaveAndRestart(Saved(c.board, {EMPTY, EMPTY, EMPTY}, 770));
    Click("HomePanel", "continueBtn");
    Settle();
    EXPECT_EQ(Occupied(), c.board);
    EXPECT_EQ(Record().Score, 770);
    if (c.gameOver) {
      EXPECT_TRUE(Open("RewardView"));
    } else {
      ExpectThreePiecesAndNoGameOver();
      EXPECT_TRUE(AllDealt(Stored()));
    }
  }
}

TEST_F(GameFlowTest, BackWithinTheContinueWaitLeavesTheSavedGameAlone) {
  Boot();
  SaveAndRestart(Saved({4}, {DOT, EMPTY, EMPTY}, 4321));
  Click("HomePanel", "continueBtn");  // the continue flow waits 200 ms for its pieces
  Click("GamePanel", "top/backBtn");
  ASSERT_TRUE(Open("HomePanel"));
  Frames(30);
  EXPECT_FALSE(Open("RewardView")) << "the game over opened over the home screen";
  EXPECT_FALSE(Open("GamePanel"));
  EXPECT_EQ(Stored().Score, 4321);
  // The game is still there to continue, at once.
  Click("HomePanel", "continueBtn");
  Settle();
  EXPECT_TRUE(Open("GamePanel"));
  EXPECT_EQ(Occupied(), (std::vector<int>{4}));
  EXPECT_EQ(Piece(0).Owner()->ChildCount(), 1u);
  EXPECT_FALSE(Open("RewardView"));
  EXPECT_EQ(Stored().Score, 4321);
}

TEST_F(GameFlowTest, ReplayDuringAMovesWaitStartsOneCleanGame) {
  Boot();
  ContinueWith(Saved(Range(1, 9), {EMPTY, EMPTY, DOT}, 300));
  test::LogCapture log;
  AutoPlayer(*program).Perform({2, 0, 0});
  Click("GamePanel", "top/setBtn");
  Frames(12);
  Click("SetView", "replayBtn");  // still within the clear's 600 ms
  ASSERT_FALSE(Open("SetView"));
  Settle();
  Frames(60);
  EXPECT_EQ(Record().Score, 0);
  EXPECT_TRUE(Occupied().empty());
  ExpectThreePiecesAndNoGameOver();
  EXPECT_EQ(Stored(), Record());
  EXPECT_EQ(log.Count("TryAgainStartGame"), 1);
  // The cut move dealt nothing more after the new game's deal.
  std::vector<std::string> texts = log.Texts();
  auto deals = std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("TempBlockGroupData:"); });
  EXPECT_EQ(deals, 1);
}

// No dead time: during a clear's animation another piece is picked up and
// dropped through the real pointer. The release is judged at once against
// the board as shown (a square whose block is still shrinking is taken), and
// an accepted drop runs once the clear's sequence has ended.
TEST_F(GameFlowTest, APieceDroppedDuringAClearIsJudgedAtOnceAndRunsAfterTheClear) {
  struct Case {
    const char* what;
    int anchor;     // where the second dot is dropped
    bool accepted;
  } cases[] = {{"a free square", 40, true}, {"a square of the shrinking row", 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    PlayerData saved = Saved(Range(1, 9), {DOT, DOT, EMPTY}, 100);
    saved.ComboCount = 0;
    ContinueWith(saved);
    AutoPlayer player(*program);
    player.Perform({0, 0, 0});  // completes row 0: the clear waits 600 ms
    GameLogic& rules = GameLogic::Instance();
    ASSERT_TRUE(rules.MoveRunning());
    EXPECT_TRUE(rules.MayPickUp());
    player.Perform({1, c.anchor, 0});  // 6 frames of drag and the release, all within the clear
    MoveWithMouse& second = *Piece(1).Owner()->GetComponent<MoveWithMouse>();
    const int afterFirst = 100 + 10 + 180;
    ASSERT_TRUE(rules.MoveRunning()) << "still the first move";
    EXPECT_EQ(Record().Score, afterFirst);
    if (c.accepted) {
      EXPECT_TRUE(second.Dropping()) << "accepted: it waits for its turn where it was let go";
      EXPECT_TRUE(GameLogic::Instance().CellArr()[40]->claimed);
      EXPECT_EQ(GameLogic::Instance().CellArr()[40]->GetThisChild(), nullptr) << "not before the clear has ended";
      EXPECT_EQ(Record().ComboCount, 1);
    } else {
      EXPECT_FALSE(second.Dropping());
      EXPECT_EQ(Piece(1).Owner()->WorldPosition(), second.startPos) << "rejected: back in its slot at once";
    }
    Settle();
    EXPECT_EQ(Occupied(), c.accepted ? std::vector<int>{40} : std::vector<int>{});
    EXPECT_EQ(Record().Score, afterFirst + (c.accepted ? 10 : 0));
    EXPECT_EQ(Record().ComboCount, c.accepted ? 0 : 1);
    EXPECT_FALSE(second.Dropping());
    EXPECT_EQ(Piece(1).Owner()->WorldPosition(), second.startPos);
    EXPECT_FALSE(GameLogic::Instance().CellArr()[40]->claimed);
  }
}

}  // namespace
}  // namespace nf
