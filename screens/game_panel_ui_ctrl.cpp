#include "screens/game_panel_ui_ctrl.h"

#include <fmt/format.h>

#include "engine/scene_loader.h"
#include "engine/ui/text.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "screens/ui_layout.h"
#include "services/sound_mgr.h"

namespace nf {

void GamePanel_UICtrl::Start() {
  AddButtonListener("top/backBtn", [this] { OnHitBack(); });
  AddButtonListener("top/setBtn", [this] { OnSetBtnCallBack(); });
}

void GamePanel_UICtrl::OnShowView(const UserDatas&) {
  const PlayerData& record = *PlayerConfig::Instance().playerData;
  UpdateScore(record.Score);
  UpdateHistoryScore(record.HistoryScore);
}

Text* GamePanel_UICtrl::ScoreText(const std::string& path) const {
  SceneNode* node = ViewNode(path);
  if (auto* own = node->GetComponent<Text>()) return own;
  return node->GetComponentInChildren<Text>(false);
}

void GamePanel_UICtrl::UpdateScore(int32_t data) {
  if (Text* text = ScoreText("top/score")) {
    text->SetText(fmt::format("{}", data));
    // Long scores shrink rather than run under the buttons beside them.
    FitWidth(*text, SCORE_FONT_SIZE, SCORE_WIDTH);
  }
}

void GamePanel_UICtrl::UpdateHistoryScore(int32_t data) {
  if (Text* text = ScoreText("top/oldScore")) {
    text->SetText(fmt::format("{}", data));
    CentreRow(ViewNode("top/oldScore"), ROW_GAP);
  }
}

void GamePanel_UICtrl::OnHitBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  GameLogic::Instance().PauseAndBackHomeLogic();
}

void GamePanel_UICtrl::OnSetBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  UIMgr::Instance().ShowView("SetView", std::nullopt, true);
}

NF_REGISTER_COMPONENT(GamePanel_UICtrl);

}  // namespace nf
