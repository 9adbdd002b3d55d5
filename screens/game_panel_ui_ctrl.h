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

  // The score's largest size and the width it may take between the buttons.
  static constexpr float SCORE_FONT_SIZE = 64;
  static constexpr float SCORE_WIDTH = 190;
  static constexpr float ROW_GAP = 10;

 private:
  // The text on the node at `path` or, failing that, the first one below it.
  Text* ScoreText(const std::string& path) const;
  void OnHitBack();
  void OnSetBtnCallBack();
};

}  // namespace nf
