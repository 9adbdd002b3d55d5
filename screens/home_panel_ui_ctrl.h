#pragma once

#include "screens/ui_mgr.h"

namespace nf {

// The home screen: new game, continue, settings and the best score.
class HomePanel_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas&) override {}
  void OnCloseView() override {}
};

}  // namespace nf
