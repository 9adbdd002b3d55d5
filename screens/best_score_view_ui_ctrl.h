#pragma once

#include <cstdint>

#include "engine/math.h"
#include "screens/ui_mgr.h"

namespace nf {

// The best-score banner: slides in from the left, rests, slides out to the
// right and closes itself, 2.5 s in all.
class BestScoreView_UICtrl : public UICtrl {
 public:
  void Awake() override;
  void OnShowView(const UserDatas& userDatas) override;
  // Cancels the pending slide-out when the banner is closed before it.
  void OnCloseView() override;

 private:
  void OnTimer();
  Vec2 pos2{};
  Vec2 pos3{};
  int32_t timerId_ = 0;
};

// A background controller with nothing to do; no view of its name is opened.
class GameBgScene_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
};

}  // namespace nf
