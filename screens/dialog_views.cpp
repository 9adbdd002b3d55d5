/*
 * Runs the best-score banner from entry to close and registers the dialog controllers, so that
 * scenes can create them. Awake hides the content, OnShowView slides it in from the left and
 * schedules SlideOut, and SlideOut moves it off to the right and closes the view when the movement
 * ends. timerId_ links these steps: nonzero means a timer is still pending and OnCloseView has to
 * cancel it.
 */
#include "screens/dialog_views.h"

#include "engine/scene_loader.h"
#include "engine/screen.h"
#include "screens/tween_effect_utils.h"
#include "services/timer_mgr.h"

namespace nf {

void BestScoreView_UICtrl::Awake() {
  if (SceneNode* content = Node()) content->SetActive(false);
}

void BestScoreView_UICtrl::OnShowView(const UserDatas& userDatas) {
  SceneNode* content = Node();
  if (!content) throw std::runtime_error("BestScoreView needs its content root \"node\"");
  float w = static_cast<float>(Screen::width);
  // Starts 200 units further left than the screen's width, and is placed there before being
  // activated so that it does not flash at its resting place.
  Vec3 start{-w - 200, 0, 0};
  content->SetLocalPosition(start);
  content->SetActive(true);
  if (!userDatas || userDatas->empty()) throw std::runtime_error("BestScoreView needs the best score");
  TweenEffectUtils::ShowMoveToTargetEffect(content, start, {0, 0, 0}, 0.5f, true, Ease::OutCubic);
  // The timer can outlive the view, so the handler holds a Ref and tests it before calling
  // SlideOut.
  Ref<BestScoreView_UICtrl> self(this);
  timerId_ = TimerMgr::Instance().Schedule(
      [self](const std::any&) {
        if (self) self->SlideOut();
      },
      std::any{}, 1, 0, 2.0f);
}

void BestScoreView_UICtrl::SlideOut() {
  // The timer has fired by now; clearing its id first keeps the CloseView at the end of the slide
  // from cancelling a finished timer.
  timerId_ = 0;
  SceneNode* content = Node();
  float w = static_cast<float>(Screen::width);
  Ref<BestScoreView_UICtrl> self(this);
  TweenEffectUtils::ShowMoveToTargetEffect(content, {0, 0, 0}, {w + 200, 0, 0}, 0.5f, true, Ease::OutCubic, [self] {
    if (!self) return;
    if (SceneNode* c = self->Node()) c->SetActive(false);
    UIMgr::Instance().CloseView(self.Get(), false);
  });
}

void BestScoreView_UICtrl::OnCloseView() {
  // Closed before its timer fired: the handler must not act on a closed view.
  if (timerId_ != 0) TimerMgr::Instance().UnShedule(timerId_);
  timerId_ = 0;
}

NF_REGISTER_COMPONENT(SetView_UICtrl);
NF_REGISTER_COMPONENT(HomeSetView_UICtrl);
NF_REGISTER_COMPONENT(RewardView_UICtrl);
NF_REGISTER_COMPONENT(BestScoreView_UICtrl);
NF_REGISTER_COMPONENT(GameBgScene_UICtrl);

}  // namespace nf
