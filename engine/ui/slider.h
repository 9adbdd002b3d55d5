#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/ui/selectable.h"

namespace nf {

class SceneNode;

// A value from 0 to 1 shown by a fill that grows from the left: the `fill`
// node's anchors are set to x from 0 to `value` (its y anchors are kept), so
// it covers that share of its parent, the fill area. When interactable, a
// press or drag sets the value from the pointer's x across the fill area (the
// slider's own rect without a fill).
//
// Read `value`; change it with SetValue, which clamps to 0..1 and calls the
// value-changed listeners only on a real change, or SetValueWithoutNotify.
//
// Scene file fields (besides those of Selectable):
//   "value": float (default 0)
//   "fill": node path below the slider (a stretched RectTransform is added when
//     it has none; give it a sizeDelta x of 0 for an exact share)
class Slider : public Selectable {
 public:
  float value = 0;
  Ref<SceneNode> fill;

  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  // Listeners get the new value; same rules as Button's listeners.
  void AddListener(std::function<void(float)> onValueChanged);
  void RemoveAllListeners();

  // Sets the fill's anchors from `value`.
  void ApplyValue();

  void OnPointerDown(Vec2 screen) override { SetValueFromPointer(screen); }
  void OnDrag(Vec2 screen) override { SetValueFromPointer(screen); }
  void Awake() override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  void UpdateWidget() override;
  void SetValueFromPointer(Vec2 screen);
  std::vector<std::function<void(float)>> listeners_;
  std::string fillPath_;
};

}  // namespace nf
