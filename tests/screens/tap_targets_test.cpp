#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ui/selectable.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// The smallest phone the game is laid out for, in CSS pixels at ratio 1:
// every widget a finger can press is at least MIN_TARGET on both sides.
constexpr int PHONE_W = 360, PHONE_H = 640;
constexpr float MIN_TARGET = 44;

class TapTargetsTest : public test::GameTest {
 protected:
  void BootPhone() {
    ProgramOptions o = Options();
    o.seed = 7;
    o.width = PHONE_W;
    o.height = PHONE_H;
    BootWith(o);
  }
  // "name WxH" of every widget that takes presses and is smaller than
  // MIN_TARGET or reaches off the screen; the names of all of them in `seen`.
  static void CollectSmall(SceneNode& node, std::vector<std::string>& small, std::vector<std::string>& seen) {
    if (!node.ActiveSelf()) return;
    for (auto& c : node.Components())
      if (Selectable* s = c->AsSelectable(); s && s->IsInteractable()) {
        seen.push_back(node.Name());
        Rect r = RectTransform::LayoutOf(&node).ScreenBounds();
        const bool onScreen = r.x >= 0 && r.y >= 0 && r.x + r.w <= PHONE_W && r.y + r.h <= PHONE_H;
        if (r.w < MIN_TARGET || r.h < MIN_TARGET || !onScreen)
          small.push_back(node.Name() + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + " at " +
                          std::to_string(r.x) + "," + std::to_string(r.y));
      }
    for (auto& child : node.Children()) CollectSmall(*child, small, seen);
  }
};

// Measured from the layout, as laid out on a 360x640 screen, with each view
// open in turn (its opening effect finished).
TEST_F(TapTargetsTest, EveryWidgetOfEveryViewIsAtLeast44CssPixelsAt360x640) {
  BootPhone();
  const char* views[] = {"HomePanel", "HomeSetView", "GamePanel", "SetView", "RewardView"};
  for (const char* view : views) {
    SCOPED_TRACE(view);
    if (std::string(view) == "GamePanel") {
      UIMgr::Instance().CloseView("HomeSetView");
      StartNewGame();
    } else if (std::string(view) != "HomePanel") {
      UIMgr::Instance().ShowView(view, std::nullopt, true);
    }
    Frames(90);
    UICtrl* ctrl = UIMgr::Instance().GetView(view);
    ASSERT_NE(ctrl, nullptr);
    std::vector<std::string> small, seen;
    CollectSmall(*ctrl->Owner(), small, seen);
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(small.empty()) << ::testing::PrintToString(small);
    if (std::string(view).find("SetView") != std::string::npos) {
      for (const char* toggle : {"musicToggle", "audioToggle", "colourToggle", "motionToggle", "hapticToggle"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), toggle), seen.end()) << toggle << " was not measured";
      }
    }
    if (std::string(view) == "SetView") UIMgr::Instance().CloseView("SetView");
  }
}

}  // namespace
}  // namespace nf
