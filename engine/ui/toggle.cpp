/*
 * Holds an on/off state and shows it by switching two optional nodes and placing an optional knob.
 * The setters, Awake and the per-frame UpdateWidget share ApplyState, so the nodes follow `isOn`
 * however it was changed.
 */
#include "engine/ui/toggle.h"

#include <exception>

#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {

void Toggle::SetIsOn(bool on) {
  if (on == isOn) {
    ApplyState();
    return;
  }
  // Stored before listeners run, so a listener that sets the same state again takes the early
  // return above and does not notify in a loop.
  isOn = on;
  ApplyState();
  NotifyListeners(listeners_, "value", on);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
  isOn = on;
  ApplyState();
}

void Toggle::AddListener(std::function<void(bool)> onValueChanged) {
  if (onValueChanged) listeners_.push_back(std::move(onValueChanged));
}

void Toggle::RemoveAllListeners() { listeners_.clear(); }

void Toggle::ApplyState() {
  // This repeats every update, so activity or a knob position set from elsewhere is overwritten.
  if (SceneNode* g = graphic.Get()) g->SetActive(isOn);
  if (SceneNode* g = offGraphic.Get()) g->SetActive(!isOn);
  if (SceneNode* k = knob.Get()) {
    Vec2 p = isOn ? knobOnPosition : knobOffPosition;
    k->SetLocalPosition({p.x, p.y, k->LocalPosition().z});
  }
}

void Toggle::Awake() {
  Selectable::Awake();
  // Assigned only when found, so a node set from code survives an empty path.
  if (SceneNode* n = FindPart(graphicPath_, "graphic")) graphic = n;
  if (SceneNode* n = FindPart(offGraphicPath_, "offGraphic")) offGraphic = n;
  if (SceneNode* n = FindPart(knobPath_, "knob")) knob = n;
  ApplyState();
}

void Toggle::UpdateWidget() {
  // Also shows a state written straight to `isOn`.
  ApplyState();
}

void Toggle::Load(const nlohmann::json& j, SceneLoadContext&) {
  LoadSelectable(j);
  isOn = j.value("isOn", isOn);
  graphicPath_ = j.value("graphic", graphicPath_);
  offGraphicPath_ = j.value("offGraphic", offGraphicPath_);
  knobPath_ = j.value("knob", knobPath_);
  knobOnPosition = SceneLoadContext::ReadVec2(j, "knobOnPosition", knobOnPosition);
  knobOffPosition = SceneLoadContext::ReadVec2(j, "knobOffPosition", knobOffPosition);
}

NF_REGISTER_COMPONENT(Toggle);

}  // namespace nf
