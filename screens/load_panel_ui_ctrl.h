#pragma once

#include <functional>

#include "screens/ui_mgr.h"

namespace nf {

// The loading screen: a bar that always fills in 2 seconds.
class LoadPanel_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
  // Fills the bar from where it stands to 1 in 2 s (linear), then calls callBack.
  void LoadingFinish(std::function<void()> callBack);
};

}  // namespace nf
