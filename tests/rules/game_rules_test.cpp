/*
 * Runs whole moves through the booted program and compares three views of the result: the blocks
 * in the scene, the live record and, where it matters, the text in the store. Most tests boot,
 * continue from a prepared record so that board and pieces are known, drop a piece by slot and
 * anchor square, then read the outcome. Squares are numbered 0 to 80, nine to a row. The record
 * and the scene can change at different moments, so some checks wait a number of frames first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/renderer.h"
#include "pieces/block.h"
#include "pieces/combo.h"
#include "engine/store.h"
#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using test::GameTest;

const ShapeGrid DOT = {{"o"}};
const ShapeGrid BAR2 = {{"o", "o"}};
const ShapeGrid COLUMN3 = {{"o"}, {"o"}, {"o"}};
const ShapeGrid EMPTY = {};

// Drops every listed value and keeps the order of the rest; an empty `gone` returns the input
// unchanged.
std::vector<int> Without(std::vector<int> all, const std::vector<int>& gone) {
  std::erase_if(all, [&](int x) { return std::find(gone.begin(), gone.end(), x) != gone.end(); });
  return all;
}

// Half-open: Range(1, 9) gives 1 to 8. `from` must not exceed `to`, because a negative difference
// cast to size_t becomes a huge length.
std::vector<int> Range(int from, int to) {
  std::vector<int> v(static_cast<size_t>(to - from));
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST_F(GameTest, ANewGameDealsThreePiecesIntoTheirSlots) {
  Boot();
  StartNewGame();
  EXPECT_NE(UIMgr::Instance().GetView("GamePanel"), nullptr);
  EXPECT_EQ(UIMgr::Instance().GetView("HomePanel"), nullptr);
  SceneNode* parent = GameLogic::Instance().blockPanent.Get();
  for (int i = 0; i < 3; ++i) {
    SceneNode* piece = parent->FindChild("BlockGroup_" + std::to_string(i));
    ASSERT_NE(piece, nullptr) << i;
    EXPECT_GT(piece->ChildCount(), 0u);
    // Pieces are numbered from 0 but their slot nodes from 1, so BlockGroup_0 sits at
    // blockPanent1.
    EXPECT_EQ(piece->LocalPosition(), parent->FindChild("blockPanent" + std::to_string(i + 1))->LocalPosition());
    EXPECT_FLOAT_EQ(piece->LocalScale().x, 0.5f);
  }
  const PlayerData& r = Record();
  EXPECT_EQ(r.TempBlockGroupData->size(), 3u);
  // Colour 0 is left out because a placed piece's slot is stored with it.
  for (int c : *r.TempBlockGroupDataColor) EXPECT_TRUE(c >= 1 && c <= 4);
  for (int a : *r.TempBlockGroupRotateData) EXPECT_TRUE(a == 0 || a == 90 || a == 180);
  // A new game draws from the first table alone. The base list keeps that whole pool, while the
  // total list has lost the three shapes just dealt.
  size_t pool = GameDataManager::Instance().SpecShapeConfigs[0].SpecShapeList().size();
  EXPECT_EQ(r.BaseAllBlockGroupData->size(), pool);
  EXPECT_EQ(r.TotalAllBlockGroupData->size(), pool - 3);
}

TEST_F(GameTest, ADroppedPieceScoresLandsItsBlocksAndSavesTheRecord) {
  Boot();
  ContinueWith(Saved({}, {BAR2, DOT, DOT}, 0));
  Drop(0, 40);
  EXPECT_EQ(Occupied(), (std::vector<int>{40, 41}));
  const auto& cells = GameLogic::Instance().CellArr();
  EXPECT_EQ(cells[40]->GetThisChild()->Name(), "block_40");
  EXPECT_EQ(cells[41]->GetThisChild()->Name(), "block_41");
  // What the store holds, read back as a fresh record.
  PlayerData stored = PlayerDataFromJsonText(program->GetEngine().Store().GetString("player"));
  EXPECT_EQ(stored.Score, 20);
  // BoardData lists the taken squares, whereas BoardDataColor is indexed by square, so both must
  // show 40 and 41.
  EXPECT_EQ(*stored.BoardData, (std::vector<int32_t>{40, 41}));
  EXPECT_EQ((*stored.BoardDataColor)[40], 1);
  EXPECT_EQ((*stored.BoardDataColor)[41], 1);
  EXPECT_TRUE((*stored.TempBlockGroupData)[0].empty());
  EXPECT_EQ((*stored.TempBlockGroupDataColor)[0], 0);
  EXPECT_EQ((*stored.TempBlockGroupRotateData)[0], 0);
  EXPECT_EQ(Piece(0).Owner()->ChildCount(), 0u);
  EXPECT_EQ(stored.ComboCount, 0);
}

TEST_F(GameTest, ADropWithOneBlockOverAnOccupiedCellPlacesNothing) {
  Boot();
  ContinueWith(Saved({41}, {BAR2, DOT, DOT}));
  Drop(0, 40);  // the bar's second block would land on 41
  EXPECT_EQ(Occupied(), (std::vector<int>{41}));
  EXPECT_EQ(Record().Score, 100);
  EXPECT_EQ(Piece(0).Owner()->ChildCount(), 2u);
  // A refused piece keeps both blocks and returns to the position its drag started from.
  EXPECT_EQ(Piece(0).Owner()->WorldPosition(), Piece(0).Owner()->GetComponent<MoveWithMouse>()->startPos);
}

TEST_F(GameTest, FillingRowZeroAndColumnZeroClearsSeventeenCells) {
  Boot();
  // Row 0 lacks only square 0, and the loop adds 9, 18 up to 72, so one dot completes both lines.
  // Box 0 stays open, which keeps the count at two groups.
  std::vector<int> board = Without(Range(1, 9), {});
  for (int r = 1; r < 9; ++r) board.push_back(9 * r);
  PlayerData saved = Saved(board, {DOT, DOT, DOT});
  saved.ComboCount = 0;
  ContinueWith(saved);
  Drop(0, 0);
  EXPECT_EQ(Record().ComboCount, 2);
  // 100 saved, 10 for the dot, 2 x 180 for the groups and 100 for the second combo step: 570.
  EXPECT_EQ(Record().Score, 100 + 10 + 360 + 100 * (2 - 1));
  EXPECT_TRUE(Record().BoardData->empty());
  // The badge shows the combo minus one while it slides.
  SceneNode* badge = GameLogic::Instance().Combo.Get();
  auto* combo = badge->GetComponent<Combo>();
  EXPECT_EQ(combo->num1->GetComponent<SpriteRenderer>()->sprite, combo->icons[1]);
  Frames(10);
  EXPECT_TRUE(Occupied().empty());  // shrunk away within the clear's wait
}

TEST_F(GameTest, FillingRowsZeroToTwoCountsSixGroups) {
  Boot();
  // 24 of the 27 squares are filled, and the column supplies 0, 9 and 18. That completes three
  // rows and three boxes but no column, as only three of each column's nine squares are taken.
  std::vector<int> board = Without(Range(0, 27), {0, 9, 18});
  ContinueWith(Saved(board, {COLUMN3, DOT, DOT}));
  test::LogCapture log;
  Drop(0, 0);
  EXPECT_EQ(Record().ComboCount, 6);
  EXPECT_EQ(Record().Score, 100 + 30 + 6 * 180 + 100 * 5);
  // Each square belongs to both a row and a box here, yet is listed once.
  EXPECT_TRUE(log.Contains("清除:[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]"));
  Frames(40);
  EXPECT_TRUE(Occupied().empty());
}

TEST_F(GameTest, PlacingTheThirdPieceDealsThreeNewOnes) {
  Boot();
  // Slots 0 and 1 are already empty, so this single drop uses up the deal.
  ContinueWith(Saved({}, {EMPTY, EMPTY, DOT}));
  Drop(2, 80);
  for (int i = 0; i < 3; ++i) EXPECT_GT(Piece(i).Owner()->ChildCount(), 0u) << i;
  for (const ShapeGrid& s : *Record().TempBlockGroupData) EXPECT_FALSE(s.empty());
}

TEST_F(GameTest, WhenNothingFitsThePiecesDimAndTheGameOverDialogOpens) {
  Boot();
  std::vector<int> checker;
  // Takes squares whose row plus column is even: 0 and 10 are taken, 1 and 9 free. No two free
  // squares touch, so a two-block bar fits nowhere.
  for (int x = 0; x < 81; ++x)
    if ((x / 9 + x % 9) % 2 == 0) checker.push_back(x);
  ContinueWith(Saved(checker, {BAR2, BAR2, EMPTY}));
  EXPECT_NE(UIMgr::Instance().GetView("RewardView"), nullptr);
  // Slot 2 was saved empty, so it has no block whose colour could be read.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Piece(i).ThisIsCanClick());
    auto* sprite = Piece(i).Owner()->GetChild(0)->GetComponent<SpriteRenderer>();
    EXPECT_FLOAT_EQ(sprite->color.r, 0.6f);
  }
  // The game over leaves the record as it was.
  EXPECT_EQ(Record().Score, 100);
}

TEST_F(GameTest, BackHomeThenContinueRestoresBoardPiecesAndScore) {
  Boot();
  StartNewGame();
  Drop(0, 0);
  std::vector<int> board = Occupied();
  // The saved deal includes the empty shape of the placed piece, so a match after continuing shows
  // that nothing was dealt anew.
  ShapeSet deal = *Record().TempBlockGroupData;
  int score = Record().Score;
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(2);
  EXPECT_TRUE(Occupied().empty());
  EXPECT_NE(UIMgr::Instance().GetView("HomePanel"), nullptr);
  GameLogic::Instance().ContinueGame();
  Settle();
  EXPECT_EQ(Occupied(), board);
  EXPECT_EQ(Record().Score, score);
  EXPECT_EQ(*Record().TempBlockGroupData, deal);
  EXPECT_EQ(Piece(0).Owner()->ChildCount(), 0u);  // the placed piece stays an empty slot
  for (int i = 1; i < 3; ++i) EXPECT_GT(Piece(i).Owner()->ChildCount(), 0u);
}

TEST_F(GameTest, ARestartOfTheProgramThenContinueRestoresTheGame) {
  Boot();
  StartNewGame();
  Drop(1, 0);
  std::vector<int> board = Occupied();
  // Has to be taken before the second Boot(), which replaces the running program.
  PlayerData before = Record();
  Boot();  // a new process on the same store file
  GameLogic::Instance().ContinueGame();
  Settle();
  EXPECT_EQ(Occupied(), board);
  EXPECT_EQ(Record(), before);
  for (int x : board) EXPECT_EQ(GameLogic::Instance().CellArr()[static_cast<size_t>(x)]->GetThisChild()->Name(),
                                "block_" + std::to_string(x));
}

TEST_F(GameTest, ASavedSquareOfColourZeroIsRestoredWithTheTemplatesSprite) {
  Boot();
  // Square 40 is listed as taken but gets colour 0, the value that otherwise marks a free square.
  PlayerData saved = Saved({40, 41}, {DOT, DOT, DOT});
  (*saved.BoardDataColor)[40] = 0;
  test::LogCapture log;
  ContinueWith(saved);
  EXPECT_EQ(Occupied(), (std::vector<int>{40, 41}));
  EXPECT_EQ((*Record().BoardDataColor)[40], 0) << "the record was rewritten on reading";
  const auto& cells = GameLogic::Instance().CellArr();
  SceneNode* zero = cells[40]->GetThisChild();
  SceneNode* two = cells[41]->GetThisChild();
  ASSERT_TRUE(zero && two);
  EXPECT_EQ(zero->GetComponent<Block>()->ColorIndex(), 0);
  const Block* block = zero->GetComponent<Block>();
  ASSERT_GE(block->icons.size(), 2u);
  EXPECT_EQ(two->GetComponent<SpriteRenderer>()->sprite.get(), block->icons[1].get());
  // Not even icons[0] may appear: colour 0 must leave the template's own sprite in place, while
  // square 41 shows icons[1].
  for (const auto& icon : block->icons) EXPECT_NE(zero->GetComponent<SpriteRenderer>()->sprite.get(), icon.get());
  EXPECT_FALSE(log.Contains("made to agree"));
}

TEST_F(GameTest, APressWhileADialogIsOpenPicksNothingUp) {
  Boot();
  ContinueWith(Saved({}, {DOT, DOT, DOT}));
  UIMgr::Instance().ShowView("SetView", std::nullopt, false);
  test::LogCapture log;
  Drop(0, 40);
  EXPECT_TRUE(Occupied().empty());
  // An empty board would also result if the press had never arrived; the log line shows that it
  // was seen and turned away.
  EXPECT_TRUE(log.Contains("是VIEW"));
}

TEST_F(GameTest, SeededAutoplayIsReproducibleAndLeavesAConsistentRecord) {
  std::vector<AutoPlayer::GameResult> first, second;
  // Both rounds start from an emptied data directory and the same seed, so nothing stored by the
  // first can influence the second.
  for (auto* results : {&first, &second}) {
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    Boot(1);
    ASSERT_TRUE(AutoPlayer(*program).Play(3, results));
  }
  ASSERT_EQ(first.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(first[i].score, 0);
    EXPECT_EQ(first[i].score, second[i].score);
    EXPECT_EQ(first[i].moves, second[i].moves);
  }
  const PlayerData& r = Record();
  EXPECT_GE(r.HistoryScore, r.Score);
  // Checks both ways on every square: a listed one needs a colour, and an unlisted one must have
  // 0.
  for (int x = 0; x < 81; ++x) {
    bool listed = std::find(r.BoardData->begin(), r.BoardData->end(), x) != r.BoardData->end();
    EXPECT_EQ(listed, (*r.BoardDataColor)[static_cast<size_t>(x)] != 0) << x;
  }
}

}  // namespace
}  // namespace nf
