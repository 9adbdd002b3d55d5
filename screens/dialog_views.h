#pragma once

#include <cstdint>

#include "screens/ui_mgr.h"

namespace nf {

// The in-game settings dialog.
class SetView_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
};

// The home settings dialog.
class HomeSetView_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
};

// The game-over dialog.
class RewardView_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
};

// The best-score banner: slides in, rests, slides out and closes itself.
class BestScoreView_UICtrl : public UICtrl {
 public:
  void Awake() override;
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override;

 private:
  void SlideOut();
  int32_t timerId_ = 0;
};

// A background controller with nothing to do; no view of its name is opened.
class GameBgScene_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
};

}  // namespace nf
