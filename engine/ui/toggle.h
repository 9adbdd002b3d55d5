#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/ui/selectable.h"

namespace nf {

class SceneNode;

// An on/off switch; a click flips it. Its look follows `isOn`: the `graphic`
// node is shown while on, the `offGraphic` node while off, and a `knob` node
// moves to knobOnPosition / knobOffPosition (local positions, canvas units).
// Each part is optional.
//
// Read `isOn`; change it with SetIsOn, which calls the value-changed
// listeners only when the state really changes, or with
// SetIsOnWithoutNotify, which never calls them.
//
// Scene file fields (besides those of Selectable):
//   "isOn": bool (default false)
//   "graphic", "offGraphic", "knob": node paths below the toggle
//   "knobOnPosition", "knobOffPosition": [x, y]
class Toggle : public Selectable {
 public:
  bool isOn = false;
  Ref<SceneNode> graphic;
  Ref<SceneNode> offGraphic;
  Ref<SceneNode> knob;
  Vec2 knobOnPosition{};
  Vec2 knobOffPosition{};

  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on);
  // Listeners get the new state; same rules as Button's listeners.
  void AddListener(std::function<void(bool)> onValueChanged);
  void RemoveAllListeners();
  size_t ListenerCount() const { return listeners_.size(); }

  // Shows the parts for the current state.
  void ApplyState();

  void OnPointerClick() override { SetIsOn(!isOn); }
  void Awake() override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  void UpdateWidget() override;
  std::vector<std::function<void(bool)>> listeners_;
  std::string graphicPath_, offGraphicPath_, knobPath_;
};

}  // namespace nf
