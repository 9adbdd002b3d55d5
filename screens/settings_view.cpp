/*
 * Connects the toggles of both settings dialogs to the sound, display and haptics services, and
 * their buttons to closing, replaying or going home. Showing a dialog copies the services' state
 * into the toggles; after that each listener plays the click and passes the new state on to its
 * service. The shared base does the toggle work, and the two dialogs differ in the buttons they
 * bind.
 */
#include "screens/settings_view.h"

#include "engine/scene_loader.h"
#include "engine/ui/toggle.h"
#include "rules/game_logic.h"
#include "services/display_settings.h"
#include "services/haptics.h"
#include "services/sound_mgr.h"

namespace nf {

void SettingsView::OnShowView(const UserDatas&) {
  // The volume is read as a switch: exactly 1 is on, anything else is off, and the refresh writes
  // it back as 1 or 0.
  RefreshMusicValue(SoundMgr::Instance().GetMusicVolume() == 1.0f);
  RefreshAudioValue(SoundMgr::Instance().GetSoundVolume() == 1.0f);
  if (auto* colours = OptionalToggle(COLOUR_TOGGLE)) colours->SetIsOn(DisplaySettings::Instance().ColorBlind());
  if (auto* motion = OptionalToggle(MOTION_TOGGLE)) motion->SetIsOn(DisplaySettings::Instance().ReducedMotion());
  if (auto* haptic = OptionalToggle(HAPTIC_TOGGLE)) haptic->SetIsOn(Haptics::Instance().On());
}

// Returns nullptr both for a missing node and for a node without a Toggle, where ViewNode would
// throw for the missing node. Callers must test the result.
Toggle* SettingsView::OptionalToggle(const char* path) const {
  SceneNode* content = Node() ? Node() : Owner();
  SceneNode* node = content->Find(path);
  return node ? node->GetComponent<Toggle>() : nullptr;
}

// Called on show and from the toggle's own listener, so widget and channel are set from the same
// value.
void SettingsView::RefreshMusicValue(bool isOn) {
  if (auto* toggle = View<Toggle>("musicNode/musicToggle")) toggle->SetIsOn(isOn);
  SoundMgr::Instance().SetMusicVolume(isOn ? 1.0f : 0.0f);
}

void SettingsView::RefreshAudioValue(bool isOn) {
  if (auto* toggle = View<Toggle>("audioNode/audioToggle")) toggle->SetIsOn(isOn);
  SoundMgr::Instance().SetSoundVolume(isOn ? 1.0f : 0.0f);
}

void SettingsView::BindToggles() {
  // The Ref turns null once the view is destroyed; each listener tests it before it does anything.
  Ref<SettingsView> self(this);
  if (auto* music = View<Toggle>("musicNode/musicToggle"))
    music->AddListener([self](bool isOn) {
      if (!self) return;
      SoundMgr::Instance().PlaySound("button_click", false);
      self->RefreshMusicValue(isOn);
    });
  if (auto* audio = View<Toggle>("audioNode/audioToggle"))
    audio->AddListener([self](bool isOn) {
      if (!self) return;
      SoundMgr::Instance().PlaySound("button_click", false);
      self->RefreshAudioValue(isOn);
    });
  if (auto* colours = OptionalToggle(COLOUR_TOGGLE))
    colours->AddListener([self](bool isOn) {
      if (!self) return;
      SoundMgr::Instance().PlaySound("button_click", false);
      DisplaySettings::Instance().SetColorBlind(isOn);
    });
  if (auto* motion = OptionalToggle(MOTION_TOGGLE))
    motion->AddListener([self](bool isOn) {
      if (!self) return;
      SoundMgr::Instance().PlaySound("button_click", false);
      DisplaySettings::Instance().SetReducedMotion(isOn);
    });
  if (auto* haptic = OptionalToggle(HAPTIC_TOGGLE))
    haptic->AddListener([self](bool isOn) {
      if (!self) return;
      SoundMgr::Instance().PlaySound("button_click", false);
      Haptics::Instance().SetOn(isOn);
    });
}

void SettingsView::CloseSelf() { UIMgr::Instance().CloseView(this, false); }

void SetView_UICtrl::Start() {
  AddButtonListener("continueBtn", [this] { OnContinueBtnCallBack(); });
  AddButtonListener("replayBtn", [this] { OnReplayBtnCallBack(); });
  AddButtonListener("homeBtn", [this] { OnHomeBtnCallBack(); });
  AddButtonListener("closeBtn", [this] { OnCloseBtnCallBack(); });
  BindToggles();
}

void SetView_UICtrl::OnContinueBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  CloseSelf();
}

void SetView_UICtrl::OnReplayBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  // The new game starts while this dialog is still on UIMgr's stack; the game-over dialog does it
  // the other way round.
  GameLogic::Instance().TryAgainStartGame();
  CloseSelf();
}

void SetView_UICtrl::OnHomeBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  GameLogic::Instance().PauseAndBackHomeLogic();
  CloseSelf();
}

void SetView_UICtrl::OnCloseBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  CloseSelf();
}

void HomeSetView_UICtrl::Start() {
  AddButtonListener("closeBtn", [this] { OnCloseBtnCallBack(); });
  BindToggles();
}

void HomeSetView_UICtrl::OnCloseBtnCallBack() {
  SoundMgr::Instance().PlaySound("button_click", false);
  CloseSelf();
}

// ShowView creates controllers by name, the root node's name plus "_UICtrl", so a root called
// SetView needs SetView_UICtrl registered.
NF_REGISTER_COMPONENT(SetView_UICtrl);
NF_REGISTER_COMPONENT(HomeSetView_UICtrl);

}  // namespace nf
