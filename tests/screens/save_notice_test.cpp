#include "screens/save_notice.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/store.h"
#include "engine/ui/text.h"
#include "player/daily_store.h"
#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// The data folder is a 64 KiB tmpfs that a filler file fills up mid-game.
class SaveNoticeTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    mounted = ::mount("tmpfs", dataDir.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  void TearDown() override {
    program.reset();
    if (mounted) ::umount2(dataDir.c_str(), MNT_DETACH);
    GameTest::TearDown();
  }
  // Takes whatever room is left, again after each move: the store folds its
  // journal into the file to make room before it gives up.
  void FillTheDisk() {
    std::ofstream filler(dataDir / "filler", std::ios::binary | std::ios::app);
    std::string block(1024, 'f');
    while (filler.write(block.data(), 1024) && filler.flush()) {
    }
  }
  static SceneNode* Notice() {
    SceneNode* canvas = UIMgr::Instance().uiCanvas();
    auto* notice = canvas ? canvas->GetComponent<SaveNotice>() : nullptr;
    return notice ? notice->NoticeNode() : nullptr;
  }
  static std::string NoticeText() {
    SceneNode* node = Notice();
    SceneNode* line = node ? node->Find("node/text") : nullptr;
    Text* text = line ? line->GetComponent<Text>() : nullptr;
    return text ? text->text : "";
  }
  std::string StoredSlot() const { return test::StoredPlayerRecord(dataDir); }
  std::string Stored(const char* key) const { return test::StoredValue(dataDir, key); }
  // A record of the same size reuses the journal's room; a bigger one (a
  // bag refilled from a grown pool) does not fit.
  static void GrowTheBag() {
    ShapeSet& bag = *Record().TotalAllBlockGroupData;
    for (int copy = 0; copy < 4; ++copy)
      for (const ShapeSet* table : {&Record().BaseAllBlockGroupData.value()}) bag.insert(bag.end(), table->begin(), table->end());
  }
  void PlayMoves(int n) {
    for (int i = 0; i < n; ++i) {
      auto move = AutoPlayer(*program).ChooseMove();
      if (!move) return;
      FillTheDisk();
      Drop(move->slot, move->anchor);
    }
  }

  bool mounted = false;
};

// One notice on screen and one log line, however many saves fail; the file
// keeps the last good record, and once the disk frees the record lands whole
// and the notice goes.
TEST_F(SaveNoticeTest, AFullDiskShowsOneNoticeAndTheRecordCatchesUp) {
  if (!mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  Boot();
  StartNewGame();
  EXPECT_TRUE(Notice() == nullptr || !Notice()->ActiveSelf());
  const std::string lastGood = StoredSlot();
  ASSERT_FALSE(lastGood.empty());

  FillTheDisk();
  test::LogCapture log;
  GrowTheBag();
  PlayMoves(3);
  ASSERT_EQ(program->GetEngine().Store().Problem(), "disk full");
  ASSERT_NE(UIMgr::Instance().uiCanvas()->GetComponent<SaveNotice>(), nullptr);
  ASSERT_NE(Notice(), nullptr);
  EXPECT_TRUE(Notice()->ActiveInHierarchy());
  EXPECT_EQ(NoticeText(), "Progress can't be saved: disk full");
  int errors = 0;
  for (auto& line : log.Lines()) errors += line.level == LogLevel::Error;
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(StoredSlot(), lastGood) << "the last good record must stay";
  EXPECT_NE(ToJsonText(Record()), lastGood) << "the moves were made";
  EXPECT_TRUE(UIMgr::Instance().GetView("GamePanel") != nullptr);

  std::filesystem::remove(dataDir / "filler");
  Frames(1);  // the frame's commit retries the held writes
  EXPECT_EQ(program->GetEngine().Store().Problem(), "");
  Frames(1);  // the notice sees it on the next
  EXPECT_FALSE(Notice()->ActiveSelf());
  EXPECT_EQ(StoredSlot(), ToJsonText(Record()));
  PlayerData stored = PlayerDataFromJsonText(StoredSlot());
  EXPECT_EQ(stored, Record());
}

// The daily game writes its record and its state in the frame of every
// move: the same single notice, and once the disk frees both keys land with
// the newest values.
TEST_F(SaveNoticeTest, AFullDiskDuringADailyShowsOneNoticeAndEveryKeyCatchesUp) {
  if (!mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  Boot(7, "2026-12-25");
  GameLogic::Instance().StartDaily();
  Settle();
  ASSERT_FALSE(Stored(DailyStore::SLOT_KEY).empty());

  FillTheDisk();
  test::LogCapture log;
  GrowTheBag();
  PlayMoves(3);
  KeyValueStore& store = program->GetEngine().Store();
  ASSERT_EQ(store.Problem(), "disk full");
  EXPECT_TRUE(Notice()->ActiveInHierarchy());
  EXPECT_EQ(NoticeText(), "Progress can't be saved: disk full");
  int errors = 0;
  for (auto& line : log.Lines()) errors += line.level == LogLevel::Error;
  EXPECT_EQ(errors, 1);
  const std::string state = store.GetString(DailyStore::STATE_KEY);
  EXPECT_NE(Stored(DailyStore::STATE_KEY), state) << "the last moves were saved on a full disk";
  EXPECT_NE(Stored(DailyStore::SLOT_KEY), ToJsonText(Record()));

  std::filesystem::remove(dataDir / "filler");
  Frames(1);
  EXPECT_EQ(store.Problem(), "");
  Frames(1);
  EXPECT_FALSE(Notice()->ActiveSelf());
  EXPECT_EQ(PlayerDataFromJsonText(Stored(DailyStore::SLOT_KEY)), Record());
  EXPECT_EQ(Stored(DailyStore::STATE_KEY), state);
}

// The disk is already full when the game starts, and the store has no
// journal files yet: the saved game and the best show, the notice says so,
// and once there is room the session's progress lands in the real file.
TEST_F(SaveNoticeTest, AFullDiskAtStartShowsTheSaveAndCatchesUp) {
  if (!mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  Boot();
  StartNewGame();
  PlayMoves(2);
  Record().HistoryScore = 34170;
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(1);
  const PlayerData saved = Record();
  program.reset();
  ASSERT_FALSE(std::filesystem::exists(dataDir / "ninefold.sqlite-wal"));
  FillTheDisk();

  Boot();
  EXPECT_EQ(Record(), saved) << "the saved game is not shown";
  Frames(2);
  EXPECT_EQ(NoticeText(), "Progress can't be saved: disk full");
  GameLogic::Instance().ContinueGame();
  Settle();
  auto move = AutoPlayer(*program).ChooseMove();
  ASSERT_TRUE(move);
  Drop(move->slot, move->anchor);
  Settle();
  EXPECT_NE(ToJsonText(Record()), ToJsonText(saved)) << "the move was made";

  std::filesystem::remove(dataDir / "filler");
  Frames(2);
  EXPECT_EQ(program->GetEngine().Store().Problem(), "");
  EXPECT_FALSE(Notice()->ActiveSelf());
  EXPECT_EQ(PlayerDataFromJsonText(StoredSlot()), Record());
  EXPECT_GE(Record().HistoryScore, 34170);
}

// Without the notice's template the store's own log line stays, and the
// missing template is reported once, not at every frame.
class SaveNoticeTemplateTest : public test::GameTest {};

TEST_F(SaveNoticeTemplateTest, AMissingTemplateIsReportedOnce) {
  std::filesystem::path root = dataDir / "assets";
  std::filesystem::copy(NINEFOLD_ASSET_DIR, root, std::filesystem::copy_options::recursive);
  std::filesystem::remove(root / (std::string(SaveNotice::TEMPLATE) + ".json"));
  test::LogCapture log;
  ProgramOptions o;
  o.headless = true;
  o.assets = root.string();
  o.noSaveReason = "saving is off for this run";
  program = std::make_unique<Program>(o);
  Frames(120);
  int missing = 0;
  for (const std::string& line : log.Texts()) missing += line.find(SaveNotice::TEMPLATE) != std::string::npos;
  EXPECT_EQ(missing, 1);
}

}  // namespace
}  // namespace nf
