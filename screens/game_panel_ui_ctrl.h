#pragma once

#include <cstdint>
#include <string>

#include "screens/ui_mgr.h"

namespace nf {

class Text;

// The game screen: the score bar over the board with the back and settings buttons.
class GamePanel_UICtrl : public UICtrl {
 public:
  void Start() override;
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}
  void UpdateScore(int32_t data);
  void UpdateHistoryScore(int32_t data);

 private:
  // The text on the node at `path` or, failing that, the first one below it.
  Text* ScoreText(const std::string& path) const;
  void OnHitBack();
  void OnSetBtnCallBack();
};

}  // namespace nf
