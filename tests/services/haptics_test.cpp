#include "services/haptics.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/backend/null/null_backend.h"
#include "engine/store.h"
#include "engine/ui/toggle.h"
#include "tests/game_support.h"

namespace nf {
namespace {

const ShapeGrid DOT = {{"o"}};

class HapticsTest : public test::GameTest {
 protected:
  std::vector<int> Vibrations() {
    return static_cast<NullPlatform&>(program->GetEngine().GetPlatform()).Vibrations();
  }
  Toggle* HapticToggle(const char* view) {
    UICtrl* ctrl = UIMgr::Instance().GetView(view);
    return ctrl ? ctrl->View<Toggle>("hapticNode/hapticToggle") : nullptr;
  }
};

// Row 0 lacks square 8 only. Each move through the real pointer: a landing
// is felt short, a landing that clears short then long, a rejected drop not
// at all; with the setting off nothing is felt.
TEST_F(HapticsTest, PlaceAndClearAreFeltRejectedDropsAndTheOffSettingAreNot) {
  const int P = Haptics::PLACE_MS, C = Haptics::CLEAR_MS;
  ASSERT_LT(P, C) << "a clear is felt stronger than a landing";
  struct Case {
    const char* what;
    bool on;
    int anchor;
    std::vector<int> felt;
  };
  const Case cases[] = {
      {"a landing", true, 40, {P}},
      {"a landing that clears row 0", true, 8, {P, C}},
      {"a drop on a filled square", true, 0, {}},
      {"a landing, setting off", false, 40, {}},
      {"a clear, setting off", false, 8, {}},
  };
  Boot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContinueWith(Saved({0, 1, 2, 3, 4, 5, 6, 7}, {DOT, DOT, DOT}));
    Haptics::Instance().SetOn(c.on);
    const std::vector<int> before = Vibrations();
    Drop(0, c.anchor);
    Frames(60);
    const std::vector<int> all = Vibrations();
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before.size()), all.end()), c.felt);
    GameLogic::Instance().PauseAndBackHomeLogic();
    Frames(2);
  }
}

// The switch sits in both settings dialogs, starts on, is kept in the store
// under its own key and holds after a restart.
TEST_F(HapticsTest, TheSwitchIsOnAtFirstSavedUnderItsKeyAndRestored) {
  Boot();
  EXPECT_FALSE(program->GetEngine().Store().HasKey(Haptics::HapticsKey));
  Click("HomePanel", "setBtn");
  Frames(30);
  Toggle* toggle = HapticToggle("HomeSetView");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isOn);
  Click("HomeSetView", "hapticNode/hapticToggle");
  EXPECT_FALSE(toggle->isOn);
  EXPECT_FALSE(Haptics::Instance().On());
  EXPECT_EQ(program->GetEngine().Store().GetInt(Haptics::HapticsKey, -1), 0);

  Boot();  // the same store file
  EXPECT_FALSE(Haptics::Instance().On());
  GameLogic::Instance().StartGame();
  Settle();
  Click("GamePanel", "top/setBtn");
  Frames(30);
  toggle = HapticToggle("SetView");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isOn) << "the dialog does not show the saved setting";
  Click("SetView", "hapticNode/hapticToggle");
  EXPECT_TRUE(Haptics::Instance().On());
  EXPECT_EQ(program->GetEngine().Store().GetInt(Haptics::HapticsKey, -1), 1);
}

}  // namespace
}  // namespace nf
