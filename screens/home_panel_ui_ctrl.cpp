/*
 * Runs the home screen: Start wires the buttons, OnShowView brings the panel in line with the
 * player record, and the handlers pass the choice on. Starting, continuing and the daily game go
 * to GameLogic, while settings and statistics open as views through UIMgr. The panel does not
 * close itself in any of these handlers.
 */
#include "screens/home_panel_ui_ctrl.h"

#include <fmt/format.h>

#include "engine/scene_loader.h"
#include "engine/ui/text.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "screens/ui_layout.h"
#include "services/sound_mgr.h"

namespace nf {

void HomePanel_UICtrl::Start() {
  AddButtonListener("newGameBtn", [this] { OnNewGameBtnCallBack(); });
  AddButtonListener("continueBtn", [this] { OnContinueBtnCallBack(); });
  AddButtonListener("setBtn", [this] { OnSetBtnCallBack(); });
  AddButtonListener("dailyBtn", [this] { OnDailyBtnCallBack(); });
  AddButtonListener("statsBtn", [this] { OnStatsBtnCallBack(); });
}

void HomePanel_UICtrl::OnShowView(const UserDatas&) {
  const PlayerData& record = *PlayerConfig::Instance().playerData;
  // A saved score of 0 counts as nothing to continue, so a game left before its first point does
  // not offer the button. The record must be loaded by now.
  ViewNode("continueBtn")->SetActive(record.Score != 0);
  if (auto* text = View<Text>("maxScore/score")) text->SetText(fmt::format("{}", record.HistoryScore));
  // Runs after the text is set, because a longer number widens the row to be centred.
  CentreRow(ViewNode("maxScore"), 16);
  // Switched on here and off in OnCloseView; the two calls have to stay paired or the effect would
  // outlast the home screen.
  GameLogic::Instance().ShowLizi(true);
}

void HomePanel_UICtrl::OnCloseView() { GameLogic::Instance().ShowLizi(false); }

void HomePanel_UICtrl::OnNewGameBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  GameLogic::Instance().StartGame();
}

void HomePanel_UICtrl::OnContinueBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  GameLogic::Instance().ContinueGame();
}

void HomePanel_UICtrl::OnSetBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  UIMgr::Instance().ShowView("HomeSetView", std::nullopt, true);
}

void HomePanel_UICtrl::OnDailyBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  GameLogic::Instance().StartDaily();
}

void HomePanel_UICtrl::OnStatsBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  UIMgr::Instance().ShowView("StatsView", std::nullopt, true);
}

NF_REGISTER_COMPONENT(HomePanel_UICtrl);

}  // namespace nf
