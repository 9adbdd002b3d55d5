#pragma once

#include "screens/ui_mgr.h"

namespace nf {

// The home screen: new game, continue (only with a game to continue), the
// day's daily game, the statistics, the home settings and the best score.
class HomePanel_UICtrl : public UICtrl {
 public:
  void Start() override;
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override;

 private:
  void OnNewGameBtnCallBack();
  void OnContinueBtnCallBack();
  void OnSetBtnCallBack();
  void OnDailyBtnCallBack();
  void OnStatsBtnCallBack();
};

}  // namespace nf
