/*
 * Runs a banner through its whole life without help from the caller. Showing it sets the score,
 * starts the slide in and schedules a timer; the timer starts the slide out, and the end of that
 * slide hides the content and closes the view. The callbacks hold a Ref and test it first, because
 * the view may be gone by the time they run.
 */
#include "screens/best_score_view_ui_ctrl.h"

#include <fmt/format.h>

#include <string>

#include "engine/scene_loader.h"
#include "engine/screen.h"
#include "engine/ui/text.h"
#include "screens/tween_effect_utils.h"
#include "services/timer_mgr.h"

namespace nf {
namespace {

// The pointer form of any_cast gives null unless the stored type matches exactly, so each accepted
// type needs its own line; an empty value or another type becomes an empty string.
std::string AsText(const std::any& value) {
  if (!value.has_value()) return "";
  if (auto* i = std::any_cast<int32_t>(&value)) return fmt::format("{}", *i);
  if (auto* l = std::any_cast<int64_t>(&value)) return fmt::format("{}", *l);
  if (auto* f = std::any_cast<float>(&value)) return fmt::format("{}", *f);
  if (auto* d = std::any_cast<double>(&value)) return fmt::format("{}", *d);
  if (auto* s = std::any_cast<std::string>(&value)) return *s;
  if (auto* c = std::any_cast<const char*>(&value)) return *c ? *c : "";
  return "";
}

}  // namespace

void BestScoreView_UICtrl::Awake() {
  // Hidden until OnShowView has moved it to its start position off the screen.
  if (SceneNode* content = Node()) content->SetActive(false);
}

void BestScoreView_UICtrl::OnShowView(const UserDatas& userDatas) {
  SceneNode* content = Node();
  if (!content) throw std::runtime_error("BestScoreView needs its content root \"node\"");
  float w = static_cast<float>(Screen::width());
  pos2 = {0, 0};
  // With a screen width of 1080 the banner starts at x = -1280, rests at 0 and leaves towards
  // 1280.
  pos3 = {w + 200, 0};
  Vec3 start{-w - 200, 0, 0};
  content->SetLocalPosition(start);
  if (!userDatas || userDatas->empty()) {
    // A banner without its score would hang on the dialog layer for good,
    // refusing every drag: it closes itself before the caller hears of it.
    content->SetActive(false);
    UIMgr::Instance().CloseView(this, false);
    throw std::runtime_error("BestScoreView needs the best score");
  }
  content->SetActive(true);
  if (auto* text = View<Text>("socre")) text->SetText(AsText(userDatas->front()));
  TweenEffectUtils::ShowMoveToTargetEffect(content, start, {pos2.x, pos2.y, 0}, 0.5f, true, Ease::OutCubic, nullptr,
                                           Still::FadeIn);
  Ref<BestScoreView_UICtrl> self(this);
  timerId_ = TimerMgr::Instance().Schedule(
      [self](const std::any&) {
        if (self) self->OnTimer();
      },
      std::any{}, 1, 0, 2.0f);
}

void BestScoreView_UICtrl::OnTimer() {
  // This timer has fired, so its id is dropped first and a later OnCloseView does not try to
  // cancel it.
  timerId_ = 0;
  Ref<BestScoreView_UICtrl> self(this);
  TweenEffectUtils::ShowMoveToTargetEffect(Node(), {pos2.x, pos2.y, 0}, {pos3.x, pos3.y, 0}, 0.5f, true,
                                           Ease::OutCubic, [self] {
                                             if (!self) return;
                                             if (SceneNode* c = self->Node()) c->SetActive(false);
                                             UIMgr::Instance().CloseView(self.Get(), false);
                                           },
                                           Still::FadeOut);
}

void BestScoreView_UICtrl::OnCloseView() {
  if (timerId_ != 0) TimerMgr::Instance().UnShedule(timerId_);
  timerId_ = 0;
}

NF_REGISTER_COMPONENT(BestScoreView_UICtrl);
NF_REGISTER_COMPONENT(GameBgScene_UICtrl);

}  // namespace nf
