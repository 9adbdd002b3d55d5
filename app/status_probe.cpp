/*
 * Builds a snapshot of the running game as one JSON object, read afresh from live objects on each
 * call. The open views come first, since the last step depends on them, then widget positions,
 * device and store values, the rules' state and the player's record. A section whose source does
 * not exist yet is left out, so a reader must expect missing keys. When the game screen is the
 * only open view and idle, it also asks the built-in player for a move and works out the result on
 * the board model.
 */
#include "app/status_probe.h"

#include <nlohmann/json.hpp>

#include "app/autoplay.h"
#include "app/program.h"
#include "engine/store.h"
#include "engine/renderer.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/toggle.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "player/player_config.h"
#include "data/game_data_manager.h"
#include "rules/game_logic.h"
#include "rules/move_rule.h"
#include "player/daily_store.h"
#include "player/game_stats.h"
#include "screens/daily_result_view_ui_ctrl.h"
#include "screens/settings_view.h"
#include "screens/ui_mgr.h"
#include "services/display_settings.h"

namespace nf {
namespace {

// The order here is the order of "views" in the output. A view not listed is neither reported nor
// counted by the test for a playable screen below, so a new dialog that covers the game has to be
// added here.
constexpr const char* VIEW_NAMES[] = {"LoadPanel",  "HomePanel",     "GamePanel",       "SetView",  "HomeSetView",
                                      "RewardView", "BestScoreView", "DailyResultView", "StatsView"};

nlohmann::json Point(Vec2 p) { return nlohmann::json::array({p.x, p.y}); }

// Every widget under `node` that takes presses now: active, interactable.
void CollectTargets(SceneNode& node, nlohmann::json& out) {
  // The node's own flag is enough: the walk stops at an inactive node, so nothing below one is
  // reached.
  if (!node.ActiveSelf()) return;
  for (auto& c : node.Components())
    if (Selectable* s = c->AsSelectable(); s && s->IsInteractable()) {
      Rect r = RectTransform::LayoutOf(&node).ScreenBounds();
      out.push_back({{"name", node.Name()}, {"rect", {r.x, r.y, r.w, r.h}}});
      // One entry per node, even if it holds several selectable components. Only the component
      // loop ends here; the children are still walked.
      break;
    }
  for (auto& child : node.Children()) CollectTargets(*child, out);
}

}  // namespace

std::string StatusJson(Program& program) {
  nlohmann::json out = nlohmann::json::object();
  nlohmann::json views = nlohmann::json::array();
  if (UIMgr* ui = UIMgr::Existing()) {
    nlohmann::json targets = nlohmann::json::object();
    for (const char* name : VIEW_NAMES)
      if (UICtrl* view = ui->GetView(name)) {
        views.push_back(name);
        nlohmann::json hits = nlohmann::json::array();
        CollectTargets(*view->Owner(), hits);
        // An open view with nothing to press still gets its key, with an empty array.
        targets[name] = hits;
      }
    out["targets"] = targets;
    if (UICtrl* home = ui->GetView("HomePanel")) {
      auto centre = [](SceneNode* node) {
        Rect r = RectTransform::LayoutOf(node).ScreenBounds();
        return Point({r.x + r.w / 2, r.y + r.h / 2});
      };
      out["newGame"] = centre(home->ViewNode("newGameBtn"));
      out["daily"] = centre(home->ViewNode("dailyBtn"));
      out["stats"] = centre(home->ViewNode("statsBtn"));
      out["settings"] = centre(home->ViewNode("setBtn"));
      // Left out while the button or a parent of it is inactive, so the key's presence tells
      // whether a game can be continued.
      if (SceneNode* resume = home->ViewNode("continueBtn"); resume->ActiveInHierarchy())
        out["continueGame"] = centre(resume);
    }
  }
  if (UIMgr* ui = UIMgr::Existing()) {
    // Both dialogs write the same "toggles" and "close" keys; were both open, HomeSetView's would
    // stand, being written last.
    for (const char* name : {"SetView", "HomeSetView"}) {
      UICtrl* dialog = ui->GetView(name);
      if (!dialog) continue;
      nlohmann::json toggles = nlohmann::json::object();
      for (const char* path : {"musicNode/musicToggle", "audioNode/audioToggle", SettingsView::COLOUR_TOGGLE,
                               SettingsView::MOTION_TOGGLE, SettingsView::HAPTIC_TOGGLE}) {
        SceneNode* node = dialog->ViewNode(path);
        auto* toggle = node ? node->GetComponent<Toggle>() : nullptr;
        // A path this dialog lacks is skipped, so one list of paths serves both dialogs.
        if (!toggle) continue;
        Rect r = RectTransform::LayoutOf(node).ScreenBounds();
        toggles[node->Name()] = {{"at", Point({r.x + r.w / 2, r.y + r.h / 2})}, {"on", toggle->isOn}};
      }
      out["toggles"] = toggles;
      Rect close = RectTransform::LayoutOf(dialog->ViewNode("closeBtn")).ScreenBounds();
      out["close"] = Point({close.x + close.w / 2, close.y + close.h / 2});
    }
    // The cast gives null both when the view is closed and when it is of another type, so one test
    // covers both.
    if (auto* result = dynamic_cast<DailyResultView_UICtrl*>(ui->GetView("DailyResultView"))) {
      Rect r = RectTransform::LayoutOf(result->ViewNode("copyBtn")).ScreenBounds();
      out["copy"] = Point({r.x + r.w / 2, r.y + r.h / 2});
      out["shareLine"] = result->ShareLine();
    }
  }
  out["views"] = views;
  if (DisplaySettings::Existing()) out["reducedMotion"] = DisplaySettings::Instance().ReducedMotion();
  out["clipboard"] = program.GetEngine().GetPlatform().ClipboardText();
  out["screen"] = Point(program.GetEngine().GetPlatform().ScreenSize());
  {
    const KeyValueStore& store = program.GetEngine().Store();
    const StatsTotals totals = PlayerStats::Totals(store);
    out["games"] = totals.games;
    out["dailyDays"] = DailyStore::Days(store);
    if (GameLogic::Existing() && GameLogic::Instance().DailyMode()) out["dailyDate"] = GameLogic::Instance().DailyState().date;
  }
  out["frame"] = Time::frameCount();
  out["time"] = Time::time();
  if (GameLogic::Existing()) {
    const GameLogic& rules = GameLogic::Instance();
    out["moveRunning"] = rules.MoveRunning();
    out["model"] = rules.GetBoard().Occupied().Indexes();
    out["cells"] = Cell::BoardOf(rules.CellArr()).Occupied().Indexes();
  }
  if (const std::string& problem = program.GetEngine().Store().Problem(); !problem.empty()) out["saveProblem"] = problem;
  if (const auto& record = PlayerConfig::Instance().playerData) {
    out["score"] = record->Score;
    out["best"] = record->HistoryScore;
    // A record without a stored board gives an empty array.
    out["board"] = record->BoardData.value_or(std::vector<int32_t>{});
  }
  // A dialog over the game (the best-score banner of a new game among them)
  // keeps the pieces from being picked up.
  bool playable = views.size() == 1 && views[0] == "GamePanel";
  // Existing() has to be tested before the Instance() calls. With GamePanel and SetView both open,
  // views has two entries and no move is offered.
  if (playable && GameLogic::Existing() && GameLogic::Instance().MayPickUp() && !GameLogic::Instance().MoveRunning() &&
      !GameLogic::Instance().FlowRunning()) {
    AutoPlayer player(program);
    if (std::optional<AutoPlayer::Move> move = player.ChooseMove()) {
      SceneNode* piece = GameLogic::Instance().AllBlockGroups.at(static_cast<size_t>(move->slot))->Owner();
      out["move"] = {{"from", Point(Camera::Main()->WorldToScreenPoint(piece->WorldPosition()))},
                     {"to", Point(player.DropPoint(move->slot, move->anchor))}};
      const GameLogic& rules = GameLogic::Instance();
      const Shape& shape = rules.GetHand().at(static_cast<size_t>(move->slot)).shape;
      const int32_t combo = PlayerConfig::Instance().playerData ? PlayerConfig::Instance().playerData->ComboCount : 0;
      // Without a fit the drag points stay in "move", but no prediction is added. The outcome is a
      // separate value, so the rules' own board stays as it is.
      if (rules.GetBoard().Fits(shape, move->anchor)) {
        MoveOutcome outcome = PlayMove(rules.GetBoard(), shape, move->anchor, combo, GameDataManager::Instance());
        out["move"]["groups"] = outcome.groups;
        // Reads back the "score" set from the record above, so that step must come first. A record
        // score of 120 and a move worth 30 points give 150.
        out["move"]["score"] = out.value("score", 0) + outcome.Points();
        out["move"]["board"] = outcome.after.Occupied().Indexes();
      }
    }
  }
  // Compact, on a single line; nlohmann's default object sorts its keys by name, so the order of
  // the assignments above does not show.
  return out.dump();
}

}  // namespace nf
