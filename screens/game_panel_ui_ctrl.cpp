#include "screens/game_panel_ui_ctrl.h"

#include "engine/scene_loader.h"
#include "player/player_config.h"

namespace nf {

void GamePanel_UICtrl::OnShowView(const UserDatas&) {
  auto& record = *PlayerConfig::Instance().playerData;
  UpdateScore(record.Score);
  UpdateHistoryScore(record.HistoryScore);
}

void GamePanel_UICtrl::UpdateScore(int32_t data) { shownScore_ = data; }
void GamePanel_UICtrl::UpdateHistoryScore(int32_t data) { shownHistory_ = data; }

NF_REGISTER_COMPONENT(GamePanel_UICtrl);

}  // namespace nf
