/*
 * Maps a pointer position to a value from 0 to 1 and shows it through the fill's horizontal
 * anchors. The pointer hooks reach SetValue, which stores the value and updates the fill before it
 * notifies, so listeners see the new state.
 */
#include "engine/ui/slider.h"

#include <algorithm>
#include <exception>

#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/ui/rect_transform.h"

namespace nf {

void Slider::SetValue(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == value) {
    ApplyValue();
    return;
  }
  value = v;
  ApplyValue();
  // Must stay last: a listener may destroy this slider.
  NotifyListeners(listeners_, "value", v);
}

void Slider::SetValueWithoutNotify(float v) {
  value = std::clamp(v, 0.0f, 1.0f);
  ApplyValue();
}

void Slider::AddListener(std::function<void(float)> onValueChanged) {
  if (onValueChanged) listeners_.push_back(std::move(onValueChanged));
}

void Slider::RemoveAllListeners() { listeners_.clear(); }

void Slider::ApplyValue() {
  SceneNode* f = fill.Get();
  if (!f) return;
  auto* rt = f->GetComponent<RectTransform>();
  if (!rt) {
    rt = f->AddComponent<RectTransform>();
    rt->Stretch();
  }
  // `value` can be written directly, so it may be out of range here; only the shown share is
  // clamped.
  float shown = std::clamp(value, 0.0f, 1.0f);
  rt->anchorMin.x = 0;
  rt->anchorMax.x = shown;
}

void Slider::SetValueFromPointer(Vec2 screen) {
  if (!IsInteractable()) return;
  SceneNode* area = fill && fill->Parent() ? fill->Parent() : Owner();
  RectLayout layout = RectTransform::LayoutOf(area);
  Vec2 local;
  if (!layout || layout.size.x <= 0 || !layout.ScreenToLocal(screen, local)) return;
  Rect r = layout.LocalRect();
  // With a 200 unit area and centred pivot r.x is -100, so local.x 50 gives 150 / 200 = 0.75.
  // Points beyond the ends are clamped by SetValue.
  SetValue((local.x - r.x) / r.w);
}

void Slider::Awake() {
  Selectable::Awake();
  if (SceneNode* n = FindPart(fillPath_, "fill")) fill = n;
  value = std::clamp(value, 0.0f, 1.0f);
  ApplyValue();
}

void Slider::UpdateWidget() {
  // Also shows a value written straight to `value`.
  ApplyValue();
}

void Slider::Load(const nlohmann::json& j, SceneLoadContext&) {
  LoadSelectable(j);
  value = j.value("value", value);
  fillPath_ = j.value("fill", fillPath_);
}

NF_REGISTER_COMPONENT(Slider);

}  // namespace nf
