#pragma once

#include "screens/ui_mgr.h"

namespace nf {

class Toggle;

// What the two settings dialogs share: the music and sound toggles, which
// switch their channel through its volume (1 on, 0 off), and below them the
// toggles of the colour-blind palette, of reduced motion and of vibration.
class SettingsView : public UICtrl {
 public:
  static constexpr const char* COLOUR_TOGGLE = "colourNode/colourToggle";
  static constexpr const char* MOTION_TOGGLE = "motionNode/motionToggle";
  static constexpr const char* HAPTIC_TOGGLE = "hapticNode/hapticToggle";

  // Sets the toggles from the stored volumes; runs before the listeners are
  // bound, so opening the dialog clicks nothing.
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}

 protected:
  void RefreshMusicValue(bool isOn);
  void RefreshAudioValue(bool isOn);
  // Adds the toggles' listeners (after the buttons, in the start hook).
  void BindToggles();
  // Closes this dialog at once.
  void CloseSelf();
  // The toggle at `path`, nullptr when the dialog has none there.
  Toggle* OptionalToggle(const char* path) const;
};

// The in-game settings dialog.
class SetView_UICtrl : public SettingsView {
 public:
  void Start() override;

 private:
  void OnContinueBtnCallBack();
  void OnReplayBtnCallBack();
  void OnHomeBtnCallBack();
  void OnCloseBtnCallBack();
};

// The home settings dialog.
class HomeSetView_UICtrl : public SettingsView {
 public:
  void Start() override;

 private:
  void OnCloseBtnCallBack();
};

}  // namespace nf
