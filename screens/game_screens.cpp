/*
 * Connects the game rules to the screens: each call on the GameViews interface becomes an
 * operation on UIMgr, so the rules need not know the view classes. Installation happens during
 * static initialisation, while the adapter itself is built on the first request for it. Values for
 * a view travel as a std::any list whose order and types must match what that view's OnShowView
 * reads.
 */
#include <any>
#include <vector>

#include "rules/game_views.h"
#include "screens/game_panel_ui_ctrl.h"
#include "screens/ui_mgr.h"

namespace nf {
namespace {

// The game rules' announcements and requests, carried out on the view stack.
// It holds nothing: every call goes to UIMgr as it is at that moment.
class GameScreens final : public GameViews {
 public:
  // Swaps the two main panels. Any value other than GAME leads home.
  void ShowPanel(PanelName_Enum panel) override {
    if (panel == PanelName_Enum::GAME) {
      UIMgr::Instance().ShowView("GamePanel");
      UIMgr::Instance().CloseView("HomePanel");
    } else {
      UIMgr::Instance().CloseView("GamePanel");
      UIMgr::Instance().ShowView("HomePanel");
    }
  }

  void ShowBestScore(int32_t historyScore) override {
    // The list must not be empty: BestScoreView throws when it gets no value.
    UIMgr::Instance().ShowView("BestScoreView", std::vector<std::any>{historyScore}, false);
  }

  void ScoreChanged(int32_t score, int32_t historyScore) override {
    // With the game panel not open the update is dropped. Nothing has to be queued, since the
    // panel reads both scores from the player record when it is next shown.
    auto* panel = dynamic_cast<GamePanel_UICtrl*>(UIMgr::Instance().GetView("GamePanel"));
    if (!panel) return;
    panel->UpdateScore(score);
    panel->UpdateHistoryScore(historyScore);
  }

  void GameOver() override { UIMgr::Instance().ShowView("RewardView", std::nullopt, true); }

  void DailyOver(const DailyOutcome& outcome) override {
    // DailyResultView reads these by index, 0 to 3, with exact types; a reordered or differently
    // typed entry would show as its fallback.
    UIMgr::Instance().ShowView("DailyResultView",
                               std::vector<std::any>{outcome.date, outcome.score, outcome.moves, outcome.shareLine}, true);
  }

  bool ViewOpen() const override { return UIMgr::Instance().CheckCanvasViewIsHasChild(); }
};

// The comma expression runs Install for its effect and yields true, giving the constant an
// initialiser that executes at start-up. The function-local static is created once and reused.
const bool GAME_VIEWS_INSTALLED [[maybe_unused]] = (GameViews::Install([]() -> GameViews& {
                                                      static GameScreens screens;
                                                      return screens;
                                                    }),
                                                    true);

}  // namespace
}  // namespace nf
