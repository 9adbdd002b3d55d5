/*
 * Drives the score bar and its buttons, and raises a short "+N" popup when squares are cleared.
 * The scores are read from the player record when the view is shown and are pushed in through
 * UpdateScore and UpdateHistoryScore after that. The popup comes from the ClearScored event, which
 * Start subscribes to and OnDestroy leaves. Its position passes from world to screen to the
 * panel's own units before InsideBoard limits it, and each popup then lives on its own tweens.
 */
#include "screens/game_panel_ui_ctrl.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "engine/scene_loader.h"
#include "engine/ui/text.h"
#include "player/player_config.h"
#include "engine/renderer.h"
#include "engine/tween.h"
#include "engine/ui/rect_transform.h"
#include "pieces/cell.h"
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
  // Asks for an existing manager, which may be null at shutdown. The same object and method are
  // bound as in Start, so that the removal matches the listener added there.
  if (EventMgr* events = EventMgr::Existing())
    events->RemoveListener(ClearScored::EVENT, OnEventAction::Bind(this, &GamePanel_UICtrl::OnClearScored));
}

void GamePanel_UICtrl::OnClearScored(const std::string&, const std::any& udata) {
  const auto* clear = std::any_cast<ClearScored>(&udata);
  Camera* camera = Camera::Main();
  if (!clear || !camera || Engine::Get().reducedMotion) return;  // no rising "+N" with motion reduced
  RectLayout panel = RectTransform::LayoutOf(Owner());
  Vec2 at{};
  // Without a panel layout or a usable projection there is no place to put the popup, so it is
  // left out; the score itself does not depend on it.
  if (!panel || !panel.ScreenToLocal(camera->WorldToScreenPoint(clear->at), at)) return;
  std::string label = fmt::format("+{}", clear->gain);
  // Measured at the popup's own size and weight, since a longer gain such as "+120" needs more
  // room at the board's sides than "+8".
  at = InsideBoard(at, Engine::Get().GetRenderDevice().MeasureText(label, POPUP_FONT_SIZE, true).x / 2);
  SceneNode* popup = Owner()->CreateChild("scorePopup");
  popup->SetRuntimeOnly(true);
  auto* rect = popup->AddComponent<RectTransform>();
  rect->sizeDelta = POPUP_SIZE;
  rect->SetAnchoredPosition(at);
  auto* text = popup->AddComponent<Text>();
  text->SetText(label);
  text->fontSize = POPUP_FONT_SIZE;
  text->bold = true;
  text->color = POPUP_COLOR;
  // The tween callbacks run later, when the popup may already be gone, so they hold Refs and test
  // them.
  Ref<SceneNode> ref(popup);
  Ref<Text> shown(text);
  MakeSequence()
      .Append(Tweens::MoveLocal(popup, {at.x, at.y + POPUP_RISE, 0}, POPUP_SECONDS).SetEase(Ease::OutCubic))
      .Join(Tweens::Float(
                popup, [] { return 1.0f; },
                [shown](float a) {
                  // Fully there for the first half, then gone.
                  if (shown) shown->color.a = std::min(1.0f, 2 * a);
                },
                0.0f, POPUP_SECONDS)
                .SetEase(Ease::Linear)
                .OnComplete([ref] {
                  if (ref) Engine::Get().Destroy(ref.Get());
                }));
}

// Projects the four corners of each cell into the panel's units, takes their bounding box and
// clamps the popup's centre to it. If a camera, a layout, the cells or a projection is missing,
// the point comes back unchanged.
Vec2 GamePanel_UICtrl::InsideBoard(Vec2 at, float halfWidth) const {
  Camera* camera = Camera::Main();
  RectLayout panel = RectTransform::LayoutOf(Owner());
  const auto& cells = GameLogic::Instance().CellArr();
  if (!camera || !panel || cells.empty()) return at;
  // The board's area in the panel's units: its outermost cells' outer edges.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const Ref<Cell>& cell : cells) {
    if (!cell) continue;
    Vec3 c = cell->Owner()->WorldPosition();
    for (float dx : {-CELL_HALF, CELL_HALF})
      for (float dy : {-CELL_HALF, CELL_HALF}) {
        Vec2 local;
        if (!panel.ScreenToLocal(camera->WorldToScreenPoint({c.x + dx, c.y + dy, c.z}), local)) return at;
        x0 = std::min(x0, local.x), x1 = std::max(x1, local.x);
        y0 = std::min(y0, local.y), y1 = std::max(y1, local.y);
      }
  }
  // The text's width and the box's height, for the whole of the rise.
  float loX = x0 + halfWidth, hiX = x1 - halfWidth;
  // With a board from -300 to 300, loY is -300 + 40 = -260 and hiY is 300 - 40 - 110 = 150. A
  // popup asked for at 200 starts at 150, and its top edge ends the rise at exactly 300.
  float loY = y0 + POPUP_SIZE.y / 2, hiY = y1 - POPUP_SIZE.y / 2 - POPUP_RISE;
  // clamp needs its low bound not above its high one. A label wider than the board is centred
  // instead, and a board too low for the rise puts the popup at its bottom limit.
  return {loX <= hiX ? std::clamp(at.x, loX, hiX) : (x0 + x1) / 2, loY <= hiY ? std::clamp(at.y, loY, hiY) : loY};
}

void GamePanel_UICtrl::OnShowView(const UserDatas&) {
  // The player record must be loaded before this view is shown, as it is dereferenced unchecked.
  const PlayerData& record = *PlayerConfig::Instance().playerData;
  UpdateScore(record.Score);
  UpdateHistoryScore(record.HistoryScore);
}

// Lets the number sit either on the named node or on a child below it, so the scene may wrap it in
// a row with an icon.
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
    // Must follow SetText, because the row's width depends on the new number.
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
