#include "screens/game_panel_ui_ctrl.h"

#include <fmt/format.h>

#include "engine/scene_loader.h"
#include "engine/ui/text.h"
#include "player/player_config.h"
#include "engine/renderer.h"
#include "engine/tween.h"
#include "engine/ui/rect_transform.h"
#include "rules/game_logic.h"
#include "services/event_mgr.h"
#include "screens/ui_layout.h"
#include "services/sound_mgr.h"

namespace nf {
namespace {
constexpr Color POPUP_COLOR{1.0f, 0.757f, 0.271f, 1};  // amber, #FFC145
}  // namespace

void GamePanel_UICtrl::Start() {
  AddButtonListener("top/backBtn", [this] { OnHitBack(); });
  AddButtonListener("top/setBtn", [this] { OnSetBtnCallBack(); });
  if (EventMgr::Instance().Initialised())
    EventMgr::Instance().AddListener(ClearScored::EVENT, OnEventAction::Bind(this, &GamePanel_UICtrl::OnClearScored));
}

void GamePanel_UICtrl::OnDestroy() {
  if (EventMgr* events = EventMgr::Existing())
    events->RemoveListener(ClearScored::EVENT, OnEventAction::Bind(this, &GamePanel_UICtrl::OnClearScored));
}

void GamePanel_UICtrl::OnClearScored(const std::string&, const std::any& udata) {
  const auto* clear = std::any_cast<ClearScored>(&udata);
  Camera* camera = Camera::Main();
  if (!clear || !camera) return;
  RectLayout panel = RectTransform::LayoutOf(Owner());
  Vec2 at{};
  if (!panel || !panel.ScreenToLocal(camera->WorldToScreenPoint(clear->at), at)) return;
  SceneNode* popup = Owner()->CreateChild("scorePopup");
  popup->SetRuntimeOnly(true);
  auto* rect = popup->AddComponent<RectTransform>();
  rect->sizeDelta = {300, 80};
  rect->SetAnchoredPosition(at);
  auto* text = popup->AddComponent<Text>();
  text->SetText(fmt::format("+{}", clear->gain));
  text->fontSize = 60;
  text->bold = true;
  text->color = POPUP_COLOR;
  Ref<SceneNode> ref(popup);
  Ref<Text> label(text);
  MakeSequence()
      .Append(Tweens::MoveLocal(popup, {at.x, at.y + POPUP_RISE, 0}, POPUP_SECONDS).SetEase(Ease::OutCubic))
      .Join(Tweens::Float(
                popup, [] { return 1.0f; },
                [label](float a) {
                  // Fully there for the first half, then gone.
                  if (label) label->color.a = std::min(1.0f, 2 * a);
                },
                0.0f, POPUP_SECONDS)
                .SetEase(Ease::Linear)
                .OnComplete([ref] {
                  if (ref) Engine::Get().Destroy(ref.Get());
                }));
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
