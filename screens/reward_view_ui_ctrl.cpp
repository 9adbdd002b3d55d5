/*
 * Fills the game-over dialog from the player's record when it is shown, and leads from its button
 * to a new game.
 */
#include "screens/reward_view_ui_ctrl.h"

#include <fmt/format.h>

#include "engine/scene_loader.h"
#include "engine/ui/text.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "screens/ui_layout.h"
#include "services/sound_mgr.h"

namespace nf {

void RewardView_UICtrl::OnShowView(const UserDatas&) {
  SoundMgr::Instance().PlayOneShot("win_game", false);
  const PlayerData& record = *PlayerConfig::Instance().playerData;
  if (auto* text = View<Text>("scoreNode/score")) text->SetText(fmt::format("{}", record.Score));
  if (auto* text = View<Text>("bestNode/score")) text->SetText(fmt::format("{}", record.HistoryScore));
  // Comes after the texts are set, because the row is laid out from their measured widths.
  CentreRow(ViewNode("bestNode"), 12);
  ViewNode("newBest")->SetActive(GameLogic::Instance().GameSetBest());
}

void RewardView_UICtrl::Start() { AddButtonListener("newGameBtn", [this] { OnNewGameCallBack(); }); }

void RewardView_UICtrl::OnNewGameCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  // Closed without animation and before the restart, so the dialog is already off UIMgr's stack by
  // then.
  UIMgr::Instance().CloseView(this, false);
  GameLogic::Instance().TryAgainStartGame();
}

NF_REGISTER_COMPONENT(RewardView_UICtrl);

}  // namespace nf
