/*
 * Drives the game through its screens and checks what a player would find there: which views are
 * open, what their texts and toggles show, and where their parts sit. A test starts the program,
 * usually with Boot, puts a game in place by resuming a saved record or starting a new one, then
 * presses buttons by view name and node path. Frames are stepped between a press and its check,
 * because views open, slide and close over several frames.
 */
#include <gtest/gtest.h>

#include "engine/backend/null/null_backend.h"
#include "engine/store.h"
#include <set>
#include <string>

#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "services/sound_mgr.h"
#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

class ScreensTest : public test::GameTest {
 protected:
  static UIMgr& Ui() { return UIMgr::Instance(); }
  // A view closed with its effect is gone from here at once while its node may still be shrinking
  // on the layer, so false does not mean that the layer is empty.
  static bool Open(const char* view) { return Ui().GetView(view) != nullptr; }
  KeyValueStore& Store() { return program->GetEngine().Store(); }
  template <class T>
  static T* Widget(const char* view, const char* path) {
    // The view must be open, as the result of GetView is used unchecked; tests that depend on an
    // earlier click therefore step frames or assert Open first.
    return Ui().GetView(view)->View<T>(path);
  }
};

TEST_F(ScreensTest, TheLoadingBarTakesTwoSecondsAndHomeOpensOnce) {
  // Started by hand instead of through Boot, after which the other tests find home already open:
  // here the loading itself is watched from the first step.
  ProgramOptions o;
  o.headless = true;
  o.dataDir = dataDir.string();
  program = std::make_unique<Program>(o);
  program->Step();
  auto* bar = Widget<Slider>("LoadPanel", "progressBar");
  ASSERT_NE(bar, nullptr);
  // 60 frames make one second, half of the two, hence 0.5. One frame moves the bar by 1/120, so
  // the tolerance of 0.02 allows about two frames either way.
  Frames(60);
  EXPECT_NEAR(bar->value, 0.5f, 0.02f);
  // With the first step this makes 1 + 60 + 59 = 120 frames and the panel still stands; two more
  // must close it, which pins the end to within two frames.
  Frames(59);
  EXPECT_TRUE(Open("LoadPanel"));
  Frames(2);
  EXPECT_FALSE(Open("LoadPanel"));
  EXPECT_TRUE(Open("HomePanel"));
  // A second home panel, or a loading panel left behind, would make this 2.
  EXPECT_EQ(Ui().Panel()->ChildCount(), 1u);
}

TEST_F(ScreensTest, ContinueIsOfferedOnlyWithAGameToContinue) {
  Boot();
  EXPECT_FALSE(Ui().GetView("HomePanel")->ViewNode("continueBtn")->ActiveSelf());
  EXPECT_EQ(Widget<Text>("HomePanel", "maxScore/score")->text, "0");
  // One filled square, one single-block piece with the other two slots empty, and a score of 250:
  // enough to recognise the same game after going home and back.
  ContinueWith(Saved({4}, {{{"o"}}, {}, {}}, 250));
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(2);
  EXPECT_TRUE(Ui().GetView("HomePanel")->ViewNode("continueBtn")->ActiveSelf());
  EXPECT_EQ(Widget<Text>("HomePanel", "maxScore/score")->text, "250");
  Click("HomePanel", "continueBtn");
  Settle();
  EXPECT_TRUE(Open("GamePanel"));
  EXPECT_EQ(Occupied(), (std::vector<int>{4}));
  EXPECT_EQ(Widget<Text>("GamePanel", "top/score")->text, "250");
}

TEST_F(ScreensTest, NewGameWithABestScoreShowsTheBannerWhichBlocksDraggingAndCloses) {
  Boot();
  PlayerConfig::Instance().playerData->HistoryScore = 850;
  PlayerConfig::Instance().SavePlayerData();
  Click("HomePanel", "newGameBtn");
  // Polls for at most 60 frames, so the test does not depend on the exact frame on which the
  // banner appears.
  ASSERT_TRUE(RunUntil([] { return Open("BestScoreView"); }, 60));
  EXPECT_TRUE(Open("GamePanel"));
  EXPECT_EQ(Widget<Text>("BestScoreView", "socre")->text, "850");
  SceneNode* banner = Ui().GetView("BestScoreView")->Node();
  EXPECT_FLOAT_EQ(banner->LocalPosition().x, -920);  // 720 pixels wide: starts at -W - 200
  Frames(40);
  EXPECT_NEAR(banner->LocalPosition().x, 0, 0.5f);
  EXPECT_TRUE(Ui().CheckCanvasViewIsHasChild());
  test::LogCapture log;
  Drop(0, 40);  // refused while the banner hangs on the dialog layer
  EXPECT_TRUE(log.Contains("是VIEW"));
  EXPECT_TRUE(Occupied().empty());
  // 2.5 s in all from its opening; a few frames more for the end of the slide.
  ASSERT_TRUE(RunUntil([] { return !Open("BestScoreView"); }, 150));
  // GetView loses the view before its node has left the dialog layer, so the layer is looked at
  // one frame later.
  Frames(1);
  EXPECT_FALSE(Ui().CheckCanvasViewIsHasChild());
  // The very drop that was refused before now lands, which shows that the banner and not the
  // square was the obstacle.
  Drop(0, 40);
  EXPECT_FALSE(Occupied().empty());
}

TEST_F(ScreensTest, TheSettingsDialogSpringsOpenAndItsTogglesFollowTheVolumes) {
  Boot();
  Store().SetFloat("MusicVolume", 0.5f);
  Store().SetFloat("SoundVolume", 1.0f);
  StartNewGame();
  Click("GamePanel", "top/setBtn");
  ASSERT_TRUE(Open("SetView"));
  SceneNode* content = Ui().GetView("SetView")->Node();
  Frames(6);
  EXPECT_LT(content->LocalScale().y, 1.0f);  // squashed by the spring effect
  Frames(30);
  EXPECT_FLOAT_EQ(content->LocalScale().y, 1.0f);
  // A stored 0.5 is not "on": the toggle shows off and 0.0 is stored.
  EXPECT_FALSE(Widget<Toggle>("SetView", "musicNode/musicToggle")->isOn);
  EXPECT_TRUE(Widget<Toggle>("SetView", "audioNode/audioToggle")->isOn);
  // The default of -1 makes a missing key fail, where a default of 0 would pass for a stored
  // "off".
  EXPECT_FLOAT_EQ(Store().GetFloat("MusicVolume", -1), 0.0f);
  Click("SetView", "audioNode/audioToggle");
  EXPECT_FALSE(Widget<Toggle>("SetView", "audioNode/audioToggle")->isOn);
  EXPECT_FLOAT_EQ(Store().GetFloat("SoundVolume", -1), 0.0f);
  // Switching on stores the full 1.0; the 0.5 from before the dialog opened does not come back.
  Click("SetView", "musicNode/musicToggle");
  EXPECT_FLOAT_EQ(Store().GetFloat("MusicVolume", -1), 1.0f);
  Click("SetView", "continueBtn");
  Frames(1);
  EXPECT_FALSE(Open("SetView"));
  EXPECT_FALSE(Ui().CheckCanvasViewIsHasChild());
}

TEST_F(ScreensTest, ReplayRestartsAndHomeLeavesTheGameSaved) {
  Boot();
  StartNewGame();
  Drop(0, 0);
  // Without points on the record, the zero expected after the replay would prove nothing.
  ASSERT_GT(Record().Score, 0);
  Click("GamePanel", "top/setBtn");
  Frames(30);
  Click("SetView", "replayBtn");
  Settle();
  EXPECT_FALSE(Open("SetView"));
  EXPECT_TRUE(Open("GamePanel"));
  EXPECT_EQ(Record().Score, 0);
  EXPECT_TRUE(Occupied().empty());
  EXPECT_EQ(Widget<Text>("GamePanel", "top/score")->text, "0");
  Drop(1, 0);
  int score = Record().Score;
  Click("GamePanel", "top/setBtn");
  Frames(30);
  Click("SetView", "homeBtn");
  Frames(2);
  EXPECT_FALSE(Open("SetView"));
  EXPECT_TRUE(Open("HomePanel"));
  // Parsed from the store instead of read from the live record, so it shows that the score was
  // written out on the way home.
  PlayerData stored = PlayerDataFromJsonText(Store().GetString("player"));
  EXPECT_EQ(stored.Score, score);
  EXPECT_TRUE(Ui().GetView("HomePanel")->ViewNode("continueBtn")->ActiveSelf());
}

TEST_F(ScreensTest, TheHomeSettingsDialogOpensAndCloses) {
  Boot();
  Click("HomePanel", "setBtn");
  ASSERT_TRUE(Open("HomeSetView"));
  Frames(30);
  Click("HomeSetView", "closeBtn");
  Frames(1);
  EXPECT_FALSE(Open("HomeSetView"));
}

TEST_F(ScreensTest, TheGameOverDialogShowsTheScoreAndStartsANewGame) {
  Boot();
  // Every square whose row and column add up to an even number is filled. Neighbours differ in
  // that parity, so no two free squares touch and the two-block piece below fits nowhere: the game
  // is over as soon as it is resumed.
  std::vector<int> checker;
  for (int x = 0; x < 81; ++x)
    if ((x / 9 + x % 9) % 2 == 0) checker.push_back(x);
  ContinueWith(Saved(checker, {{{"o", "o"}}, {}, {}}, 640));
  ASSERT_TRUE(Open("RewardView"));
  EXPECT_EQ(Widget<Text>("RewardView", "scoreNode/score")->text, "640");
  Frames(30);
  Click("RewardView", "newGameBtn");
  Settle();
  EXPECT_FALSE(Open("RewardView"));
  EXPECT_EQ(Record().Score, 0);
  EXPECT_TRUE(Occupied().empty());
  // An empty board alone is not a new game: each of the three slots must have been dealt a piece
  // with blocks.
  for (int i = 0; i < 3; ++i) EXPECT_GT(Piece(i).Owner()->ChildCount(), 0u);
}

// The game over shows the best score, and "New best!" only when the game
// that just ended passed the best that stood when it began.
TEST_F(ScreensTest, TheGameOverShowsTheBestAndSaysWhenThisGameSetIt) {
  const ShapeGrid DOT = {{"o"}}, BAR5 = {{"o", "o", "o", "o", "o"}};
  // A checkerboard: the dot on square 1 clears nothing, and the bar left
  // over fits nowhere, so that drop ends the game.
  std::vector<int> board;
  for (int x = 0; x < 81; ++x)
    if ((x / 9 + x % 9) % 2 == 0) board.push_back(x);
  // The cases sit around the limit: 95 + 10 = 105 passes 100, 90 + 10 = 100 only equals it and is
  // no new best, and 50 + 10 = 60 falls short, so the best stays 100.
  struct Case {
    int score, best;  // before the last drop, which adds 10
    const char* shown;
    bool newBest;
  } cases[] = {{95, 100, "105", true}, {90, 100, "100", false}, {50, 100, "100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    Boot();
    PlayerData saved = Saved(board, {DOT, BAR5, {}}, c.score);
    saved.HistoryScore = c.best;
    ContinueWith(saved);
    // The dot still has room, so the game must not be over yet; otherwise the drop below would not
    // be what ends it.
    ASSERT_FALSE(Open("RewardView"));
    Drop(0, 1);
    ASSERT_TRUE(Open("RewardView"));
    EXPECT_EQ(Widget<Text>("RewardView", "scoreNode/score")->text, std::to_string(c.score + 10));
    EXPECT_EQ(Widget<Text>("RewardView", "bestNode/score")->text, c.shown);
    EXPECT_EQ(Ui().GetView("RewardView")->ViewNode("newBest")->ActiveSelf(), c.newBest);
  }
}

// A row of an icon, a label and a number stays centred whatever the
// number's width; the game screen's back button keeps well clear of the
// debug overlay's buttons (100 pixels wide at the top-left corner).
TEST_F(ScreensTest, ScoreRowsStayCentredAndTheBackButtonClearsTheOverlay) {
  // Middle of the span covered by the row's children. The limits start far outside the screen so
  // that the first child replaces both; a row without children gives 0 and fails the comparison
  // with 360.
  auto centreOf = [](SceneNode* row) {
    float left = 1e9f, right = -1e9f;
    for (size_t i = 0; i < row->ChildCount(); ++i) {
      Rect r = RectTransform::LayoutOf(row->GetChild(i)).ScreenBounds();
      left = std::min(left, r.x);
      right = std::max(right, r.x + r.w);
    }
    return (left + right) / 2;
  };
  // From one digit to seven, to vary the width of the number in each row.
  for (int best : {0, 7, 35900, 1234567}) {
    SCOPED_TRACE(best);
    Boot();
    ContinueWith(Saved({4}, {{{"o"}}, {}, {}}, best));
    // 360 is the middle of the 720-pixel-wide screen.
    EXPECT_NEAR(centreOf(Ui().GetView("GamePanel")->ViewNode("top/oldScore")), 360, 1);
    Rect back = RectTransform::LayoutOf(Ui().GetView("GamePanel")->ViewNode("top/backBtn")).ScreenBounds();
    EXPECT_GE(back.x, 100 + 50);
    Rect score = RectTransform::LayoutOf(Ui().GetView("GamePanel")->ViewNode("top/score")).ScreenBounds();
    float scoreWidth = Widget<Text>("GamePanel", "top/score")->PreferredSize().x;
    EXPECT_LE(score.x + score.w / 2 - scoreWidth / 2, 360 - 1) << "the score is centred";
    // Text centred on 360 reaches left by half its preferred width, and that edge must not pass
    // the button's right side.
    EXPECT_GE(360 - scoreWidth / 2, back.x + back.w) << "a long score shrinks instead of running under the button";
    GameLogic::Instance().PauseAndBackHomeLogic();
    Frames(2);
    EXPECT_NEAR(centreOf(Ui().GetView("HomePanel")->ViewNode("maxScore")), 360, 1);
  }
}

// Every button that leaves for home shows the one home icon: the game's
// header and the pause dialog alike.
TEST_F(ScreensTest, EveryWayHomeShowsTheSameIcon) {
  Boot();
  StartNewGame();
  Click("GamePanel", "top/setBtn");
  Frames(30);
  struct Case {
    const char* view;
    const char* path;
  };
  // Equal paths collapse into one entry, so the comparison at the end checks both that the icons
  // agree and which one they show.
  std::set<std::string> icons;
  for (const Case& c : {Case{"GamePanel", "top/backBtn/icon"}, Case{"SetView", "homeBtn/icon"}}) {
    const Image* icon = Widget<Image>(c.view, c.path);
    ASSERT_NE(icon, nullptr) << c.view << " " << c.path;
    ASSERT_TRUE(icon->sprite);
    icons.insert(icon->sprite->path);
  }
  EXPECT_EQ(icons, (std::set<std::string>{"sprites/icon_home"}));
}

// On a tall phone the home screen's rows spread over its whole height, in
// their order and apart, instead of bunching at the top and leaving the
// lower half empty.
TEST_F(ScreensTest, OnATallPhoneTheHomeScreenUsesItsWholeHeight) {
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{390, 844}, Case{720, 1280}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ProgramOptions o = Options();
    o.width = c.width;
    o.height = c.height;
    BootWith(o);
    // A game in progress makes the continue button active, and it is one of the rows measured
    // below.
    ContinueWith(Saved({4}, {{{"o"}}, {}, {}}, 120));
    GameLogic::Instance().PauseAndBackHomeLogic();
    Frames(2);
    ASSERT_TRUE(Open("HomePanel"));
    float last = 0;
    // The names must stay in order from top to bottom, since each row is compared with the bottom
    // edge of the one before it. The first is compared with 0, the top of the screen.
    for (const char* row : {"setBtn", "logo", "title", "tagline", "maxScore", "newGameBtn", "continueBtn", "dailyBtn"}) {
      Rect r = RectTransform::LayoutOf(Ui().GetView("HomePanel")->ViewNode(row)).ScreenBounds();
      EXPECT_GE(r.y, last) << row << " overlaps the row above it";
      last = r.y + r.h;
    }
    EXPECT_LE(last, static_cast<float>(c.height));
    // For a height of 844 the lowest edge must lie between 633 and 844.
    EXPECT_GE(last, 0.75f * static_cast<float>(c.height)) << "the lowest button leaves a quarter of the screen or less";
  }
}

}  // namespace
}  // namespace nf
