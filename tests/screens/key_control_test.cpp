#include "screens/key_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/backend/null/null_backend.h"
#include "engine/ui/toggle.h"
#include "pieces/landing_ghost.h"
#include "services/sound_mgr.h"
#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

const std::vector<std::string> VIEWS{"HomePanel", "GamePanel", "SetView", "HomeSetView", "RewardView", "BestScoreView"};

class KeyControlTest : public test::GameTest {
 protected:
  NullPlatform& Platform() { return *program->Headless(); }
  static KeyControl& Keys() { return *Engine::Get().FindObjectOfType<KeyControl>(); }
  // Keys and buttons go into the platform, and come out of it into the game
  // through the frame's real input path.
  void Tap(Key key, uint8_t mods = KeyMod::NONE) {
    Platform().TapKey(key, mods);
    Frames(2);
  }
  void Press(PadButton button) {
    Platform().TapButton(0, button);
    Frames(2);
  }
  // Several key presses in one frame, in order.
  void Keys(const std::vector<Key>& keys, uint8_t mods = KeyMod::NONE) {
    for (Key k : keys) Platform().PushEvent(InputEvent::KeyDown(k, mods));
    for (Key k : keys) Platform().PushEvent(InputEvent::KeyUp(k, mods), 1);
    Frames(2);
  }
  static std::set<std::string> OpenViews() {
    std::set<std::string> out;
    for (const auto& v : VIEWS)
      if (UIMgr::Instance().GetView(v)) out.insert(v);
    return out;
  }
  static SceneNode* RingParent() {
    Selectable* focused = Keys().Focused();
    if (!focused) return nullptr;
    SceneNode* ring = focused->Owner()->FindChild(KeyControl::RING_NODE);
    return ring && ring->ActiveInHierarchy() ? ring->Parent() : nullptr;
  }
  static SceneNode* Widget(const char* view, const char* path) { return UIMgr::Instance().GetView(view)->ViewNode(path); }
  static bool SettledAndClear() { return Settled() && !UIMgr::Instance().GetView("BestScoreView"); }
  NullAudioDevice& Audio() { return static_cast<NullAudioDevice&>(program->GetEngine().Audio()); }
};

// Esc, and B on a controller: the game screen's settings button on the
// game screen, a dialog's close button where it has one, nothing elsewhere.
TEST_F(KeyControlTest, EscapeOpensTheSettingsOnTheGameAndClosesWhatHasACloseButton) {
  struct Case {
    const char* where;
    std::function<void()> setUp;
    std::set<std::string> after;
  };
  const std::vector<Case> cases{
      {"game screen", [this] { StartNewGame(); }, {"GamePanel", "SetView"}},
      {"in-game settings",
       [this] {
         StartNewGame();
         Click("GamePanel", "top/setBtn");
         Frames(30);
       },
       {"GamePanel"}},
      {"home settings",
       [this] {
         Click("HomePanel", "setBtn");
         Frames(30);
       },
       {"HomePanel"}},
      {"home screen", [] {}, {"HomePanel"}},
      {"game over",
       [this] {
         StartNewGame();
         UIMgr::Instance().ShowView("RewardView", std::nullopt, true);
         Frames(30);
       },
       {"GamePanel", "RewardView"}},
      {"best-score banner",
       [this] {
         StartNewGame();
         UIMgr::Instance().ShowView("BestScoreView", std::vector<std::any>{int32_t{850}}, false);
         Frames(5);
       },
       {"GamePanel", "BestScoreView"}},
  };
  for (bool pad : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.where) + (pad ? ", controller B" : ", Esc"));
      Boot();
      c.setUp();
      if (pad) Press(PadButton::B);
      else Tap(Key::Escape);
      EXPECT_EQ(OpenViews(), c.after);
    }
  }
}

// Alt+Enter and Ctrl+Q belong to the window and the program: they press nothing.
TEST_F(KeyControlTest, KeysHeldWithCtrlAltOrTheSystemKeyAreNotTheGamesOwn) {
  Boot();
  Tap(Key::Enter, KeyMod::ALT);
  Tap(Key::Escape, KeyMod::CTRL);
  EXPECT_EQ(Keys().Focused(), nullptr);
  StartNewGame();
  Tap(Key::Escape, KeyMod::GUI);
  Tap(Key::Num1, KeyMod::CTRL);
  EXPECT_EQ(OpenViews(), (std::set<std::string>{"GamePanel"}));
  EXPECT_EQ(Keys().Held(), nullptr);
}

// Menus without a pointer: the first key shows the ring and does nothing
// else; Tab, Shift+Tab and the arrows move it; Enter presses what it marks
// as a click would; a dialog opened so takes the ring; a pointer press hides it.
TEST_F(KeyControlTest, TheFocusRingMovesOverTheViewInFrontAndEnterPressesWhatItMarks) {
  Boot();
  EXPECT_EQ(RingParent(), nullptr) << "a ring before any key";
  SceneNode* newGame = Widget("HomePanel", "newGameBtn");
  SceneNode* settings = Widget("HomePanel", "setBtn");
  Tap(Key::Enter);
  EXPECT_EQ(RingParent(), newGame);
  EXPECT_EQ(OpenViews(), (std::set<std::string>{"HomePanel"})) << "the first key pressed something";
  Tap(Key::Tab);
  EXPECT_EQ(RingParent(), settings);
  Tap(Key::Tab, KeyMod::SHIFT);
  EXPECT_EQ(RingParent(), newGame);
  Tap(Key::Up);  // the settings button sits in the top corner
  EXPECT_EQ(RingParent(), settings);
  Tap(Key::Up);
  EXPECT_EQ(RingParent(), settings) << "nothing above it";
  Press(PadButton::DPadDown);
  EXPECT_EQ(RingParent(), newGame);
  Press(PadButton::RightShoulder);
  EXPECT_EQ(RingParent(), settings);

  Tap(Key::Enter);
  Frames(30);
  ASSERT_EQ(OpenViews(), (std::set<std::string>{"HomePanel", "HomeSetView"}));
  UICtrl* dialog = UIMgr::Instance().GetView("HomeSetView");
  ASSERT_NE(RingParent(), nullptr);
  EXPECT_TRUE(dialog->Owner()->IsAncestorOf(RingParent())) << "the ring stayed behind the dialog";
  // To the music toggle, and a press flips it as a click does.
  auto* music = dialog->View<Toggle>("musicNode/musicToggle");
  ASSERT_TRUE(music->isOn);
  for (int i = 0; i < 6 && RingParent() != music->Owner(); ++i) Tap(Key::Tab);
  ASSERT_EQ(RingParent(), music->Owner());
  Press(PadButton::A);
  EXPECT_FALSE(music->isOn);
  EXPECT_EQ(SoundMgr::Instance().GetMusicVolume(), 0.0f);
  Tap(Key::Space);
  EXPECT_TRUE(music->isOn);
  EXPECT_EQ(SoundMgr::Instance().GetMusicVolume(), 1.0f);

  Tap(Key::Escape);
  EXPECT_EQ(OpenViews(), (std::set<std::string>{"HomePanel"}));
  EXPECT_EQ(RingParent(), newGame) << "the ring did not come back to the view in front";
  Click(settings);  // the pointer: no ring until the next key
  Frames(30);
  EXPECT_EQ(RingParent(), nullptr);
  Tap(Key::Escape);
  EXPECT_EQ(OpenViews(), (std::set<std::string>{"HomePanel"}));

  // The pause dialog opened by Esc starts on its first button past the
  // close button: "Continue".
  StartNewGame();
  Tap(Key::Escape);
  ASSERT_TRUE(UIMgr::Instance().GetView("SetView"));
  EXPECT_EQ(RingParent(), Widget("SetView", "continueBtn"));
  Tap(Key::Enter);
  EXPECT_EQ(OpenViews(), (std::set<std::string>{"GamePanel"}));
}

// A board whose top row is full but for squares 3 and 4: the two-block
// piece fits there and nowhere else in that row.
PlayerData TopRowGap(const std::function<PlayerData(const std::vector<int>&, const ShapeSet&, int)>& saved) {
  std::vector<int> board;
  for (int c = 0; c < 9; ++c)
    if (c != 3 && c != 4) board.push_back(Board::Index(8, c));
  return saved(board, {{{"o", "o"}}, {{"o", "o"}}, {{"o"}}}, 100);
}

// Piece mode: a digit picks, the arrows move square by square with the
// drag's preview, Shift visits only where it fits, Esc puts back, Enter
// lets go where it hangs.
TEST_F(KeyControlTest, TheKeysMoveAPieceOverTheBoardWithTheDragsPreviewAndDropIt) {
  Boot();
  ContinueWith(TopRowGap([](auto& b, auto& d, int s) { return Saved(b, d, s); }));
  const auto& cells = GameLogic::Instance().CellArr();
  auto at = [&](int square) { return cells[static_cast<size_t>(square)]->thisPos; };
  MoveWithMouse* piece = Piece(0).Owner()->GetComponent<MoveWithMouse>();
  const Vec3 slot = piece->startPos;

  Tap(Key::Num1);
  ASSERT_EQ(Keys().Held(), piece);
  const int start = Keys().Anchor();
  EXPECT_FALSE(LandingGhost::Find()->Shown().empty()) << "no preview where the piece fits";
  // Plain arrows visit every place on the board, and stop at its edges.
  Keys({Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Left, Key::Left,
        Key::Left, Key::Left, Key::Left, Key::Left});
  EXPECT_EQ(Keys().Anchor(), Board::Index(8, 0)) << "from " << start;
  Tap(Key::Right);
  EXPECT_EQ(Keys().Anchor(), Board::Index(8, 1));
  Keys({Key::Right, Key::Right, Key::Right, Key::Right, Key::Right, Key::Right, Key::Right});
  EXPECT_EQ(Keys().Anchor(), Board::Index(8, 7)) << "a piece two wide hangs off the board";
  EXPECT_EQ(Piece(0).Owner()->LocalScale(), (Vec3{1, 1, 1}));

  // The third slot's single block, and Shift for the places it fits.
  Tap(Key::Num3);
  MoveWithMouse* single = Piece(2).Owner()->GetComponent<MoveWithMouse>();
  ASSERT_EQ(Keys().Held(), single);
  EXPECT_EQ(piece->Owner()->WorldPosition(), slot) << "the first piece did not go back";
  Keys({Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Left, Key::Left, Key::Left,
        Key::Left, Key::Left, Key::Left, Key::Left, Key::Left});
  ASSERT_EQ(Keys().Anchor(), Board::Index(8, 0));
  EXPECT_TRUE(LandingGhost::Find()->Shown().empty()) << "a preview over a taken square";
  Tap(Key::Right, KeyMod::SHIFT);
  EXPECT_EQ(Keys().Anchor(), Board::Index(8, 3));
  Tap(Key::Right, KeyMod::SHIFT);
  EXPECT_EQ(Keys().Anchor(), Board::Index(8, 4));
  Tap(Key::Right, KeyMod::SHIFT);
  EXPECT_EQ(Keys().Anchor(), Board::Index(7, 0)) << "on along the reading order";
  Tap(Key::Left, KeyMod::SHIFT);
  Tap(Key::Left, KeyMod::SHIFT);
  ASSERT_EQ(Keys().Anchor(), Board::Index(8, 3));
  EXPECT_EQ(LandingGhost::Find()->Shown(), (std::vector<Vec3>{at(Board::Index(8, 3))}));
  EXPECT_TRUE(LandingGhost::Find()->Glowing().empty()) << "one square short of the row";

  // Esc puts it back; a dialog takes the keys from the pieces.
  Tap(Key::Escape);
  EXPECT_EQ(Keys().Held(), nullptr);
  EXPECT_EQ(single->Owner()->WorldPosition(), single->startPos);
  EXPECT_EQ(single->Owner()->LocalScale(), (Vec3{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(OpenViews(), (std::set<std::string>{"GamePanel"})) << "Esc with a piece held went further";
  Tap(Key::Escape);
  Frames(30);
  ASSERT_EQ(OpenViews(), (std::set<std::string>{"GamePanel", "SetView"}));
  Tap(Key::Num3);
  EXPECT_EQ(Keys().Held(), nullptr) << "picked up under a dialog";
  Tap(Key::Escape);
  ASSERT_EQ(OpenViews(), (std::set<std::string>{"GamePanel"}));

  // A pointer press puts a piece the keys hold back.
  Tap(Key::Num3);
  ASSERT_EQ(Keys().Held(), single);
  Click(UIMgr::Instance().GetView("GamePanel")->ViewNode("top/score"));
  EXPECT_EQ(Keys().Held(), nullptr);
  EXPECT_EQ(single->Owner()->WorldPosition(), single->startPos);

  // Enter lets go where it hangs.
  std::vector<int> before = Occupied();
  Tap(Key::Num3);
  Keys({Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up});
  ASSERT_EQ(Keys().Anchor(), Board::Index(8, 4)) << "not from the centre, where it fits";
  Tap(Key::Enter);
  Settle();
  before.push_back(Board::Index(8, 4));
  std::sort(before.begin(), before.end());
  EXPECT_EQ(Occupied(), before);
  EXPECT_EQ(Record().Score, 110);
}

// While a move runs, the places the keys offer a held piece are those its
// landing would take: a cleared block's square is taken while the block
// shrinks away, and a square claimed by a drop waiting for its turn until
// that drop has run. At every frame's end the rules' answer is the cells'.
TEST_F(KeyControlTest, WhileAMoveRunsTheKeysOfferWhatTheLandingWouldTake) {
  Boot();
  ContinueWith(TopRowGap([](auto& b, auto& d, int s) { return Saved(b, d, s); }));
  const auto& cells = GameLogic::Instance().CellArr();
  int frame = 0;
  std::string firstDifference;
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i, ++frame) {
      program->Step();
      std::string why;
      if (!GameLogic::Instance().LandingMatchesScene(&why) && firstDifference.empty())
        firstDifference = "frame " + std::to_string(frame) + ": " + why;
    }
  };
  auto keys = [&](const std::vector<Key>& pressed, uint8_t mods = KeyMod::NONE) {
    for (Key k : pressed) Platform().PushEvent(InputEvent::KeyDown(k, mods));
    for (Key k : pressed) Platform().PushEvent(InputEvent::KeyUp(k, mods), 1);
    run(2);
  };
  std::vector<Key> toTopLeft(8, Key::Up);  // to the board's top left corner, from anywhere
  toTopLeft.insert(toTopLeft.end(), 8, Key::Left);

  // The first piece fills the top row's gap: the row clears.
  keys({Key::Num1});
  keys(toTopLeft);
  keys({Key::Right, Key::Right, Key::Right});
  ASSERT_EQ(Keys().Anchor(), Board::Index(8, 3));
  keys({Key::Enter});
  ASSERT_TRUE(GameLogic::Instance().MoveRunning());
  ASSERT_TRUE(cells[static_cast<size_t>(Board::Index(8, 0))]->IsClearing());

  // The single block, held while the row shrinks away: Shift passes over it.
  keys({Key::Num3});
  keys(toTopLeft);
  ASSERT_EQ(Keys().Anchor(), Board::Index(8, 0));
  keys({Key::Right}, KeyMod::SHIFT);
  ASSERT_TRUE(cells[static_cast<size_t>(Board::Index(8, 1))]->IsClearing()) << "the shrink ended too soon for the test";
  EXPECT_EQ(Keys().Anchor(), Board::Index(7, 0)) << "offered a square whose block still shrinks";
  // Let go there, it waits for the move, its square claimed.
  keys({Key::Enter});
  ASSERT_TRUE(cells[static_cast<size_t>(Board::Index(7, 0))]->claimed);

  // The second pair, held while that drop waits: back along the reading
  // order, the claimed square and the shrinking row are passed over.
  keys({Key::Num2});
  keys(toTopLeft);
  keys({Key::Down, Key::Right});
  ASSERT_EQ(Keys().Anchor(), Board::Index(7, 1));
  keys({Key::Left}, KeyMod::SHIFT);
  ASSERT_TRUE(cells[static_cast<size_t>(Board::Index(8, 1))]->IsClearing()) << "the shrink ended too soon for the test";
  EXPECT_EQ(Keys().Anchor(), Board::Index(0, 7)) << "offered a claimed square (7, 0) or a shrinking row (8, 7)";
  keys({Key::Escape});
  for (int i = 0; i < 600 && !Settled(); ++i) run(1);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Occupied(), (std::vector<int>{Board::Index(7, 0)}));

  // All done, the top row is free again for the keys.
  keys({Key::Num2});
  keys(toTopLeft);
  keys({Key::Right}, KeyMod::SHIFT);
  EXPECT_EQ(Keys().Anchor(), Board::Index(8, 1));
  EXPECT_EQ(firstDifference, "");
}

// What one drop left behind: the saved record, the log lines and the sounds
// from the release until the move settled.
struct DropTrace {
  std::string record;
  std::vector<std::string> log;
  std::vector<std::string> sounds;
  bool operator==(const DropTrace&) const = default;
};

enum class Hands { Pointer, Keyboard, Controller };

class WholeGameTest : public KeyControlTest {
 protected:
  // One game from the home screen to game over, every move the built-in
  // player's choice, made with `hands` alone.
  std::vector<DropTrace> Play(Hands hands) {
    program.reset();  // each game on an empty store: no best score, no banner
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    Boot(21);
    Random::Seed(4242);
    if (hands == Hands::Pointer) {
      Click("HomePanel", "newGameBtn");
    } else if (hands == Hands::Keyboard) {
      Tap(Key::Enter);  // shows the ring on New Game
      Tap(Key::Enter);
    } else {
      Platform().PushEvent(InputEvent::Connected(0, true));
      Press(PadButton::A);
      Press(PadButton::A);
    }
    SettleFast();
    EXPECT_TRUE(UIMgr::Instance().GetView("GamePanel")) << "no game started";
    std::vector<DropTrace> drops;
    for (int moves = 0; moves < 2000 && !UIMgr::Instance().GetView("RewardView"); ++moves) {
      std::optional<AutoPlayer::Move> move = AutoPlayer(*program).ChooseMove();
      if (!move) {
        ADD_FAILURE() << "no move, and no game over";
        break;
      }
      std::optional<test::LogCapture> log;
      if (hands == Hands::Pointer) {
        AutoPlayer player(*program);
        player.Hold(*move);
        log.emplace();
        Audio().events.clear();
        program->GetEngine().OverridePointer(PointerSample{false, player.DropPoint(move->slot, move->anchor), 0});
        program->Step();
        program->GetEngine().OverridePointer(std::nullopt);
      } else if (!ByHand(hands, *move, log)) {
        break;
      }
      SettleFast();
      DropTrace trace{program->GetEngine().Store().GetString("player"), log->Texts(), {}};
      for (const auto& e : Audio().events) trace.sounds.push_back(e.what + " " + e.clip);
      drops.push_back(std::move(trace));
    }
    EXPECT_TRUE(UIMgr::Instance().GetView("RewardView")) << "the game did not end";
    return drops;
  }
  bool ByHand(Hands hands, const AutoPlayer::Move& move, std::optional<test::LogCapture>& log) {
    MoveWithMouse* piece = Piece(move.slot).Owner()->GetComponent<MoveWithMouse>();
    if (hands == Hands::Keyboard) {
      Tap(static_cast<Key>(static_cast<int>(Key::Num1) + move.slot));
    } else {
      for (int i = 0; i < 3 && Keys().Held() != piece; ++i) Press(PadButton::RightShoulder);
    }
    EXPECT_EQ(Keys().Held(), piece) << "slot " << move.slot << " not picked up";
    if (Keys().Held() != piece) return false;
    const int from = Keys().Anchor();
    const int rows = Board::Row(move.anchor) - Board::Row(from), columns = Board::Column(move.anchor) - Board::Column(from);
    std::vector<std::pair<Key, PadButton>> steps;
    for (int i = 0; i < std::abs(rows); ++i)
      steps.push_back(rows > 0 ? std::pair{Key::Up, PadButton::DPadUp} : std::pair{Key::Down, PadButton::DPadDown});
    for (int i = 0; i < std::abs(columns); ++i)
      steps.push_back(columns > 0 ? std::pair{Key::Right, PadButton::DPadRight}
                                  : std::pair{Key::Left, PadButton::DPadLeft});
    // All of them in one frame, each pressed and let go, in order.
    for (auto [key, button] : steps) {
      if (hands == Hands::Keyboard) {
        Platform().PushEvent(InputEvent::KeyDown(key));
        Platform().PushEvent(InputEvent::KeyUp(key));
      } else {
        Platform().PushEvent(InputEvent::Button(0, button, true));
        Platform().PushEvent(InputEvent::Button(0, button, false));
      }
    }
    Frames(1);
    EXPECT_EQ(Keys().Anchor(), move.anchor);
    log.emplace();
    Audio().events.clear();
    if (hands == Hands::Keyboard) Tap(Key::Enter);
    else Press(PadButton::A);
    return true;
  }
  // Waits in long steps: nothing in a move depends on the step.
  void SettleFast() {
    program->GetEngine().GetPlatform().SetStep(0.25);
    EXPECT_TRUE(RunUntil(SettledAndClear, 600));
    program->GetEngine().GetPlatform().SetStep(1.0 / 60);
  }
};

// The same game played three ways: every drop by the keys or the
// controller leaves the record, the log and the sounds the pointer's does.
TEST_F(WholeGameTest, AGameByKeysOrControllerIsTheGameByPointerDropForDrop) {
  const std::vector<DropTrace> pointer = Play(Hands::Pointer);
  ASSERT_GT(pointer.size(), 20u);
  for (Hands hands : {Hands::Keyboard, Hands::Controller}) {
    SCOPED_TRACE(hands == Hands::Keyboard ? "keyboard" : "controller");
    const std::vector<DropTrace> other = Play(hands);
    ASSERT_EQ(other.size(), pointer.size());
    for (size_t i = 0; i < pointer.size(); ++i) {
      SCOPED_TRACE("drop " + std::to_string(i + 1));
      EXPECT_EQ(other[i].record, pointer[i].record);
      EXPECT_EQ(other[i].log, pointer[i].log);
      EXPECT_EQ(other[i].sounds, pointer[i].sounds);
      if (other[i] != pointer[i]) break;
    }
  }
}

}  // namespace
}  // namespace nf
