#pragma once

#include <cstdint>

#include "screens/ui_mgr.h"

namespace nf {

// The game screen: score bar over the board, back and settings buttons.
class GamePanel_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}
  void UpdateScore(int32_t data);
  void UpdateHistoryScore(int32_t data);

  int32_t ShownScore() const { return shownScore_; }
  int32_t ShownHistoryScore() const { return shownHistory_; }

 private:
  int32_t shownScore_ = 0;
  int32_t shownHistory_ = 0;
};

}  // namespace nf
