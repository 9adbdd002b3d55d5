/*
 * Drives the running game frame by frame through overridden pointer and key input, to play whole
 * games or to bring up a named screen. Play and ShowScreen open views with ClickButton and hand
 * over to PlayMoves, which repeats choosing a move, performing it and waiting until the game has
 * settled. The rules, the views and the camera are reached through their shared instances, so the
 * program must be up before a move is made. An input sample has to be set before the Frame that is
 * to take it in.
 */
#include "app/autoplay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "app/program.h"
#include "data/board.h"
#include "engine/backend/null/null_backend.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "engine/ui/rect_transform.h"
#include "pieces/block.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "pieces/landing_ghost.h"
#include "pieces/move_with_mouse.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "screens/key_control.h"
#include "screens/ui_mgr.h"

namespace nf {
namespace {

// Bounds a game that would never end. PlayMoves returns true both when it has made this many moves
// and when the game ends earlier.
constexpr int MAX_MOVES_PER_GAME = 20000;

}  // namespace

std::optional<AutoPlayer::Move> AutoPlayer::ChooseMove() {
  // The rules' own model of the board and the hand: the pieces the
  // placement check left bright.
  GameLogic& rules = GameLogic::Instance();
  // The hand built below holds pointers to these shapes, so it is used only within this call.
  const HandSlots& slots = rules.GetHand();
  Hand hand{};
  for (size_t slot = 0; slot < rules.AllBlockGroups.size() && slot < hand.size(); ++slot) {
    BlockGroup* group = rules.AllBlockGroups[slot].Get();
    // A skipped slot stays null in the hand instead of closing the gap, so the slot in the
    // player's choice is still the slot on screen.
    if (!group || !group->ThisIsCanClick() || !slots[slot].waiting) continue;
    hand[slot] = &slots[slot].shape;
  }
  std::optional<Placement> choice = player_.Choose(rules.GetBoard(), hand);
  if (!choice) return std::nullopt;
  return Move{choice->slot, choice->anchor, choice->value};
}

std::optional<AutoPlayer::Move> AutoPlayer::BestMove(const Board& board, const std::vector<const Shape*>& pieces) {
  Hand hand{};
  // Pieces past the hand's size are ignored, and slots without an entry stay null.
  for (size_t slot = 0; slot < pieces.size() && slot < hand.size(); ++slot) hand[slot] = pieces[slot];
  std::optional<Placement> choice = BuiltInPlacement(board, hand);
  if (!choice) return std::nullopt;
  return Move{choice->slot, choice->anchor, choice->value};
}

Vec2 AutoPlayer::DropPoint(int slot, int anchor) const {
  // The slot must still hold a piece: at() throws for a slot out of range, and the group is
  // dereferenced without a test.
  BlockGroup& group = *GameLogic::Instance().AllBlockGroups.at(static_cast<size_t>(slot));
  Vec3 center = group.Owner()->GetComponent<MoveWithMouse>()->CentreOver(anchor);
  // The dragged piece rides above the pointer, so the pointer goes below the wanted centre by
  // twice the group's height plus 0.3. With a height of 1.5 and a centre at y = 4 it lands at 4 -
  // 3 - 0.3 = 0.7.
  Vec3 pointer{center.x, center.y - 2 * group.GetThisHeight() - 0.3f, 0};
  return Camera::Main()->WorldToScreenPoint(pointer);
}

bool AutoPlayer::Frame(bool fast) {
  // Waits pass in long steps headless; nothing in a move depends on the step.
  program_.GetEngine().GetPlatform().SetStep(fast ? 0.25 : 1.0 / 60.0);
  // Frames are counted only when a limit is set. With a limit of 100 the first 100 calls step the
  // program, and the next returns false without stepping.
  if (frameLimit_ > 0 && ++frames_ > frameLimit_) return false;
  return program_.Step();
}

void AutoPlayer::Perform(const Move& move) {
  Hold(move);
  // The release uses the same point as the last held sample, so the piece drops on the cells that
  // were recorded under it.
  program_.GetEngine().OverridePointer(PointerSample{false, DropPoint(move.slot, move.anchor), 0});
  Frame(false);
}

void AutoPlayer::Hold(const Move& move) {
  GameLogic& rules = GameLogic::Instance();
  SceneNode* piece = rules.AllBlockGroups.at(static_cast<size_t>(move.slot))->Owner();
  // The press aims at the piece itself, so this has to be read before the drag moves it.
  Vec2 from = Camera::Main()->WorldToScreenPoint(piece->WorldPosition());
  Vec2 to = DropPoint(move.slot, move.anchor);
  Engine& engine = program_.GetEngine();
  // Two frames: the press picks the piece up and one held sample puts it
  // over its target (the frame's trigger pass records the cells under its
  // blocks); Perform's release then drops it there.
  engine.OverridePointer(PointerSample{true, from, 0});
  Frame(false);
  engine.OverridePointer(PointerSample{true, to, 0});
  Frame(false);
}

bool AutoPlayer::ClickButton(const char* view, const char* path) {
  UICtrl* ctrl = UIMgr::Instance().GetView(view);
  if (!ctrl) {
    std::fprintf(stderr, "autoplay: %s is not open\n", view);
    return false;
  }
  // Dialogs spring open: wait for the widget to settle before aiming at it.
  for (int i = 0; i < 30; ++i) Frame(false);
  // Measured only after the wait, since a widget that is still growing would give other bounds.
  // The click goes to the centre: x 100 and width 60 give 130.
  Rect r = RectTransform::LayoutOf(ctrl->ViewNode(path)).ScreenBounds();
  Vec2 at{r.x + r.w / 2, r.y + r.h / 2};
  Engine& engine = program_.GetEngine();
  // The first sample brings the pointer over the widget unpressed, the second presses and the
  // third lets go. True means only that these were delivered; what the button opens is for the
  // caller to wait for.
  for (bool down : {false, true, false}) {
    engine.OverridePointer(PointerSample{down, at, 0});
    Frame(false);
  }
  // Ends the override, so the last sample does not linger as the pointer's position.
  engine.OverridePointer(std::nullopt);
  return true;
}

bool AutoPlayer::PressKeys(const std::vector<int>& keys) {
  std::vector<InputEvent> events;
  for (int k : keys) {
    events.push_back(InputEvent::KeyDown(static_cast<Key>(k)));
    events.push_back(InputEvent::KeyUp(static_cast<Key>(k)));
  }
  Engine& engine = program_.GetEngine();
  // An empty list still counts as an override: HoldByKeys passes one when the piece is over its
  // target from the start, and the frame then runs without key events.
  engine.OverrideEvents(std::move(events));
  bool running = Frame(false);
  engine.OverrideEvents(std::nullopt);
  return running;
}

bool AutoPlayer::HoldByKeys(const Move& move) {
  // Relies on the digit keys having consecutive codes: slot 0 gives Num1, slot 2 the code two
  // above it.
  PressKeys({static_cast<int>(Key::Num1) + move.slot});
  KeyControl* keys = program_.GetEngine().FindObjectOfType<KeyControl>();
  if (!keys || !keys->Held()) return false;
  // Picking the piece up puts it at an anchor of the key control's choosing, so the arrows are
  // worked out from there. From row 2, column 5 to row 4, column 3 takes Up twice and Left twice;
  // a higher row number lies further up.
  const int from = keys->Anchor();
  const int rows = Board::Row(move.anchor) - Board::Row(from), columns = Board::Column(move.anchor) - Board::Column(from);
  std::vector<int> arrows;
  for (int i = 0; i < std::abs(rows); ++i) arrows.push_back(static_cast<int>(rows > 0 ? Key::Up : Key::Down));
  for (int i = 0; i < std::abs(columns); ++i) arrows.push_back(static_cast<int>(columns > 0 ? Key::Right : Key::Left));
  PressKeys(arrows);
  // Checks where the piece ended up instead of counting on each arrow having moved it.
  return keys->Held() && keys->Anchor() == move.anchor;
}

bool AutoPlayer::Settled() const {
  UIMgr& ui = UIMgr::Instance();
  // An open best score banner counts as busy even when the rules are idle, so no move starts
  // beneath it.
  bool bannerOpen = ui.GetView("BestScoreView") != nullptr;
  return !GameLogic::Instance().MoveRunning() && !GameLogic::Instance().FlowRunning() && !bannerOpen;
}

bool AutoPlayer::StepUntil(const char* what, int maxFrames, bool fast, bool (*done)(const AutoPlayer&)) {
  // The condition is tested before each frame, so one that already holds costs no frame. 2000 fast
  // frames cover 500 seconds of game time, 2000 slow ones about 33. `done` is a plain function
  // pointer, so only lambdas without captures fit, and the player is passed in as an argument.
  for (int i = 0; i < maxFrames; ++i) {
    if (done(*this)) return true;
    if (!Frame(fast)) return false;
  }
  std::fprintf(stderr, "autoplay: gave up waiting for %s\n", what);
  return false;
}

bool AutoPlayer::PlayMoves(int count, int* made) {
  *made = 0;
  while (*made < count) {
    // Tested before a move is chosen, because at a game over no piece fits and ChooseMove would
    // report that as an error. Either dialog ends the loop as a success, with `made` below
    // `count`.
    if (UIMgr::Instance().GetView("RewardView") || UIMgr::Instance().GetView("DailyResultView")) return true;
    std::optional<Move> move = ChooseMove();
    if (!move) {
      std::fprintf(stderr, "autoplay: no piece fits but the game is not over\n");
      return false;
    }
    Perform(*move);
    ++*made;
    // The next choice reads the board and the hand, so clears and a new deal have to finish first.
    if (!StepUntil("the move to settle", 2000, true, [](const AutoPlayer& p) { return p.Settled(); })) return false;
  }
  return true;
}

bool AutoPlayer::ShowScreen(const std::string& screen) {
  auto homeOpen = [](const AutoPlayer&) { return UIMgr::Instance().GetView("HomePanel") != nullptr; };
  auto settled = [](const AutoPlayer& p) { return p.Settled(); };
  // Runs slow frames so that animations can play out, and returns true so that it can close a
  // chain of && steps.
  auto rest = [&](int frames) {
    for (int i = 0; i < frames; ++i) Frame(false);
    return true;
  };
  if (!StepUntil("the home screen", 2000, false, homeOpen)) return false;
  if (screen == "home") return rest(30);
  if (screen == "homesettings") return ClickButton("HomePanel", "setBtn") && rest(30);
  if (screen == "stats") return ClickButton("HomePanel", "statsBtn") && rest(30);
  if (screen == "daily" || screen == "dailyresult") {
    int made = 0;
    if (!ClickButton("HomePanel", "dailyBtn") || !StepUntil("the deal", 2000, true, settled)) return false;
    if (screen == "daily") return PlayMoves(8, &made) && rest(40);
    return PlayMoves(MAX_MOVES_PER_GAME, &made) && rest(40);
  }
  if (!ClickButton("HomePanel", "newGameBtn")) return false;
  // Handled before the wait for the deal: Settled is false while the banner is open, so that wait
  // would last until it had gone.
  if (screen == "banner")
    return StepUntil("the banner", 120, false, [](const AutoPlayer&) { return UIMgr::Instance().GetView("BestScoreView") != nullptr; }) &&
           rest(40);
  if (!StepUntil("the deal", 2000, true, settled)) return false;
  int made = 0;
  if (screen == "game") return PlayMoves(8, &made) && rest(40);
  if (screen == "settings") return PlayMoves(5, &made) && ClickButton("GamePanel", "top/setBtn") && rest(30);
  if (screen == "gameover") return PlayMoves(MAX_MOVES_PER_GAME, &made) && rest(40);
  if (screen == "focus") {
    if (!PlayMoves(5, &made) || !PressKeys({static_cast<int>(Key::Escape)})) return false;
    // The dialog has to be open after the single frame that took the Esc key; there is no further
    // wait for it.
    return UIMgr::Instance().GetView("SetView") != nullptr && rest(30);
  }
  if (screen == "keys") {
    for (int k = 0; k < MAX_MOVES_PER_GAME && !UIMgr::Instance().GetView("RewardView"); ++k) {
      std::optional<Move> move = ChooseMove();
      if (!move || !HoldByKeys(*move)) break;
      LandingGhost* ghost = LandingGhost::Find();
      // A glow means the held piece would complete a group, so the picture is taken with the piece
      // still in hand. Otherwise Enter drops it and the next move is tried.
      if (ghost && !ghost->Glowing().empty()) return rest(3);
      PressKeys({static_cast<int>(Key::Enter)});
      if (!StepUntil("the move to settle", 2000, true, settled)) return false;
    }
    std::fprintf(stderr, "autoplay: no move by the keys completed anything\n");
    return false;
  }
  if (screen == "drag") {
    // Plays until a move would complete a group, and holds that piece over
    // its place: the landing preview with the glow of what it completes.
    for (int k = 0; k < MAX_MOVES_PER_GAME && !UIMgr::Instance().GetView("RewardView"); ++k) {
      std::optional<Move> move = ChooseMove();
      if (!move) break;
      Hold(*move);
      LandingGhost* ghost = LandingGhost::Find();
      if (ghost && !ghost->Glowing().empty()) {
        // Off its place by a little, as a hand holds it, so the preview shows beside it.
        Vec2 off = DropPoint(move->slot, move->anchor) + Vec2{16, -16};
        program_.GetEngine().OverridePointer(PointerSample{true, off, 0});
        return rest(3);
      }
      // Nothing would be completed, so the piece is let go where it is held. This is the second
      // half of Perform, split off so that the preview could be looked at in between.
      program_.GetEngine().OverridePointer(PointerSample{false, DropPoint(move->slot, move->anchor), 0});
      Frame(false);
      if (!StepUntil("the move to settle", 2000, true, settled)) return false;
    }
    std::fprintf(stderr, "autoplay: no move completed anything\n");
    return false;
  }
  if (screen == "clear") {
    for (int k = 0; k < MAX_MOVES_PER_GAME && !UIMgr::Instance().GetView("RewardView"); ++k) {
      std::optional<Move> move = ChooseMove();
      if (!move) break;
      Perform(*move);
      // A clear starts its shrink (and its "+N", unless motion is reduced) in
      // the frame of the drop: caught on its way.
      const auto& cells = GameLogic::Instance().CellArr();
      // Has to come before the wait below, which would run the clear to its end.
      if (std::any_of(cells.begin(), cells.end(), [](const Ref<Cell>& c) { return c && c->IsClearing(); })) return rest(8);
      if (!StepUntil("the move to settle", 2000, true, settled)) return false;
    }
    std::fprintf(stderr, "autoplay: no move cleared anything\n");
    return false;
  }
  // A name that matches nothing gets this far only after a new game has been started and dealt.
  std::fprintf(stderr, "autoplay: no screen called %s\n", screen.c_str());
  return false;
}

bool AutoPlayer::Play(int games, std::vector<GameResult>* results) {
  auto homeOpen = [](const AutoPlayer&) { return UIMgr::Instance().GetView("HomePanel") != nullptr; };
  if (!StepUntil("the home screen", 2000, false, homeOpen)) return false;
  for (int game = 1; game <= games; ++game) {
    // Each game from a seed of its own, made from the run's seed and the
    // game's number as the balancing run makes it, so game K of both agree.
    // Nothing draws from the shared source between here and the game's
    // first deal.
    const uint64_t gameSeed = Random::GameSeed(runSeed_, static_cast<uint64_t>(game));
    Random::Seed(gameSeed);
    // A fresh player for each game keeps one game's random draws from shifting the next one's, so
    // a game can be repeated from its seed alone.
    player_ = PlayerOfGame(strategy_, gameSeed);
    // The first game through the home screen's button, the next ones through the game-over dialog's.
    const char* view = game == 1 ? "HomePanel" : "RewardView";
    if (!ClickButton(view, "newGameBtn")) return false;
    if (!StepUntil("the deal", 2000, true, [](const AutoPlayer& p) { return p.Settled(); })) return false;
    int moves = 0;
    if (!PlayMoves(MAX_MOVES_PER_GAME, &moves)) return false;
    // Read before the loop goes round and starts another game.
    const PlayerData& record = *PlayerConfig::Instance().playerData;
    GameResult result{record.Score, moves, record.HistoryScore};
    std::printf("game %d: score %d, moves %d, best %d\n", game, result.score, result.moves, result.best);
    // Puts the line out at once, so finished games are on record even if a later one gets stuck.
    std::fflush(stdout);
    if (results) results->push_back(result);
  }
  return true;
}

}  // namespace nf
