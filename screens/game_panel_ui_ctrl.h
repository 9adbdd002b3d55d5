#pragma once

#include <any>
#include <cstdint>
#include <string>

#include "screens/ui_mgr.h"

namespace nf {

class Text;

// The game screen: the score bar over the board with the back and settings buttons.
class GamePanel_UICtrl : public UICtrl {
 public:
  void Start() override;
  void OnDestroy() override;
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}
  void UpdateScore(int32_t data);
  void UpdateHistoryScore(int32_t data);

  // The score's largest size and the width it may take between the buttons.
  static constexpr float SCORE_FONT_SIZE = 64;
  static constexpr float SCORE_WIDTH = 190;
  static constexpr float ROW_GAP = 10;
  // The "+N" of a clear rises this far (canvas units) while it fades, in
  // POPUP_SECONDS.
  static constexpr float POPUP_RISE = 110;
  static constexpr float POPUP_SECONDS = 0.9f;
  static constexpr float POPUP_FONT_SIZE = 60;
  static constexpr Vec2 POPUP_SIZE{300, 80};
  // Half a board cell's side, world units.
  static constexpr float CELL_HALF = 0.3f;

 private:
  // `at` (the panel's units) moved the least so that a popup `halfWidth`
  // wide each side stays inside the board's area from its start to the
  // top of its rise.
  Vec2 InsideBoard(Vec2 at, float halfWidth) const;
  // The text on the node at `path` or, failing that, the first one below it.
  Text* ScoreText(const std::string& path) const;
  // Shows the clear's "+N" over its squares, rising and fading; it removes
  // itself and holds nothing up.
  void OnClearScored(const std::string& eventName, const std::any& udata);
  void OnHitBack();
  void OnSetBtnCallBack();
};

}  // namespace nf
