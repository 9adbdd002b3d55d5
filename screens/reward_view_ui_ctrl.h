#pragma once

#include "screens/ui_mgr.h"

namespace nf {

// The game-over dialog: the final score, the best score with a "New best!"
// line when this game set it, and a new game.
class RewardView_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}
  void Start() override;
  // The new-game button's handler: closes the dialog, then starts a new game.
  void OnNewGameCallBack();
};

}  // namespace nf
