/*
 * Shows the end of a daily game and offers its share line for copying. OnShowView unpacks the
 * caller's values by position, fills the text nodes that exist and keeps the untouched share line
 * in shareLine_. The copy button later hands that member to the platform's clipboard, so it
 * depends on OnShowView having run. The home button closes this view and then passes control to
 * GameLogic.
 */
#include "screens/daily_result_view_ui_ctrl.h"

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/ui/text.h"
#include "rules/daily_proof.h"
#include "rules/game_logic.h"
#include "screens/ui_layout.h"
#include "services/sound_mgr.h"

namespace nf {

namespace {

// The pointer form of any_cast gives null on a type mismatch instead of throwing, so a missing
// list, a short list and a wrong type all end in the fallback. The type must match exactly: a
// score stored as int64_t would show as 0.
template <class T>
T Value(const UserDatas& data, size_t i, T fallback) {
  if (!data || i >= data->size()) return fallback;
  if (const T* v = std::any_cast<T>(&(*data)[i])) return *v;
  return fallback;
}

}  // namespace

void DailyResultView_UICtrl::OnShowView(const UserDatas& userDatas) {
  SoundMgr::Instance().PlayOneShot("win_game", false);
  const std::string date = Value<std::string>(userDatas, 0, "");
  const int32_t score = Value<int32_t>(userDatas, 1, 0);
  const int32_t moves = Value<int32_t>(userDatas, 2, 0);
  shareLine_ = Value<std::string>(userDatas, 3, "");
  if (auto* text = View<Text>("date")) text->SetText(date);
  if (auto* text = View<Text>("scoreNode/score")) text->SetText(GroupedNumber(score));
  if (auto* text = View<Text>("moves")) text->SetText(fmt::format("in {} moves", moves));
  // The line as it is copied, broken after its dash to fit the box.
  std::string shown = shareLine_;
  // In UTF-8 the dash takes three bytes, so with its two spaces the match is 5 bytes long. Only
  // the first dash is broken, and only in this copy; shareLine_ stays on one line for the
  // clipboard.
  if (size_t dash = shown.find(" \u2014 "); dash != std::string::npos) shown.replace(dash, 5, " \u2014\n");
  if (auto* text = View<Text>("shareBox/share")) text->SetText(shown);
}

void DailyResultView_UICtrl::Start() {
  AddButtonListener("copyBtn", [this] { OnCopyCallBack(); });
  AddButtonListener("homeBtn", [this] { OnHomeCallBack(); });
}

void DailyResultView_UICtrl::OnCopyCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  // The label reports what the platform answered, so a refused copy is not shown as done.
  bool copied = Engine::Get().GetPlatform().SetClipboardText(shareLine_);
  if (auto* text = View<Text>("copyBtn/label")) text->SetText(copied ? "Copied" : "No clipboard");
}

void DailyResultView_UICtrl::OnHomeCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  // No member is used after CloseView; what follows goes through the GameLogic singleton.
  UIMgr::Instance().CloseView(this, false);
  GameLogic::Instance().PauseAndBackHomeLogic();
}

NF_REGISTER_COMPONENT(DailyResultView_UICtrl);

}  // namespace nf
