/*
 * Turns the frame's pointer input into hook calls on one selectable, found by hit-testing the live
 * node tree. Process carries the press kept in the engine's UiPointerState from down through drag
 * to up and click, and repeats the hit test for press, drag and click instead of reusing an old
 * result. The raycast descends from the canvases to the last node hit, then HandlerOf climbs from
 * that node to the widget. A hook may destroy its widget, so a Ref is tested before the widget is
 * touched again.
 */
#include "engine/ui/event_system.h"

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace nf {
namespace {

bool IsHitTarget(const SceneNode& node) {
  for (auto& c : node.Components()) {
    if (!c->Enabled()) continue;
    if (Graphic* g = c->AsGraphic(); g && g->raycastTarget) return true;
    if (c->AsSelectable()) return true;
  }
  return false;
}

// Pre-order walk below a canvas; the last hit wins, as it is drawn last.
void CollectHits(const SceneNode& node, const RectLayout& layout, Vec2 point, const SceneNode*& best) {
  if (!node.ActiveSelf()) return;
  if (IsHitTarget(node) && layout.Contains(point)) best = &node;
  // Children are tested even when this node was missed, because a child's rect may reach outside
  // its parent's.
  for (auto& child : node.Children())
    if (child->ActiveSelf()) CollectHits(*child, RectTransform::ChildLayout(layout, *child), point, best);
}

// Walks every enabled canvas on an active node, in creation order.
void FindCanvases(Vec2 point, const SceneNode*& best) {
  // A canvas nested below another is reached in the outer canvas's walk and again on its own turn,
  // with the same root layout.
  for (const Ref<Canvas>& ref : Canvas::All()) {
    const Canvas* canvas = ref.Get();
    if (!canvas || !canvas->IsActiveAndEnabled()) continue;
    CollectHits(*canvas->Owner(), RectTransform::CanvasLayout(*canvas), point, best);
  }
}

Selectable* HandlerOf(SceneNode* node) {
  for (SceneNode* n = node; n; n = n->Parent()) {
    for (auto& c : n->Components())
      if (Selectable* s = c->AsSelectable(); s && s->Enabled()) return s;
    // The canvas node's own components were searched just above, so a selectable on that node
    // still receives the hit.
    if (n->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

// The press is cleared before the hooks run, so IsPressed is already false inside OnPointerUp and
// RefreshTint drops the pressed colour. The hit test for the click comes after OnPointerUp: a
// widget that hides or disables itself there gets no click.
void EndPress(UiPointerState& s, Vec2 point, bool mayClick) {
  Selectable* was = s.pressed.Get();
  s.pressed = nullptr;
  s.pressedInside = false;
  if (!was) return;
  Ref<Selectable> ref(was);
  was->OnPointerUp(point);
  if (!ref) return;
  was->RefreshTint();
  if (mayClick && was->IsInteractable() && EventSystem::SelectableAt(point) == was) was->OnPointerClick();
}

}  // namespace

SceneNode* EventSystem::RaycastTopmost(Vec2 screen) {
  if (!Engine::Exists()) return nullptr;
  const SceneNode* best = nullptr;
  FindCanvases(screen, best);
  return const_cast<SceneNode*>(best);
}

Selectable* EventSystem::SelectableAt(Vec2 screen) { return HandlerOf(RaycastTopmost(screen)); }

Selectable* EventSystem::PressedSelectable() {
  if (!Engine::Exists()) return nullptr;
  return Engine::Get().UiPointer().pressed.Get();
}

bool EventSystem::PressedInside() {
  if (!Engine::Exists()) return false;
  UiPointerState& s = Engine::Get().UiPointer();
  return s.pressed && s.pressedInside;
}

void EventSystem::Process() {
  UiPointerState& s = Engine::Get().UiPointer();

  Vec2 point = Input::PointerPosition();
  // A press whose release no pass saw ends without a click.
  if (s.pressed && !Input::PointerHeld() && !Input::PointerReleased()) EndPress(s, point, false);

  if (Input::PointerPressed()) {
    if (s.pressed) EndPress(s, point, false);
    Selectable* target = SelectableAt(point);
    if (target && target->IsInteractable()) {
      // Stored before OnPointerDown so that the hook and RefreshTint both see the widget as
      // pressed.
      s.pressed = target;
      s.pressedInside = true;
      Ref<Selectable> ref(target);
      target->OnPointerDown(point);
      if (ref) target->RefreshTint();
    }
    return;
  }
  if (Input::PointerHeld()) {
    Selectable* target = s.pressed.Get();
    if (!target) return;
    // Leaving the widget changes only the tint: OnDrag still arrives, even if the widget has
    // stopped being interactable, so a hook that cares must check, as Slider does.
    s.pressedInside = SelectableAt(point) == target;
    Ref<Selectable> ref(target);
    target->OnDrag(point);
    if (ref) target->RefreshTint();
    return;
  }
  // A cancelled press clicks nothing.
  if (Input::PointerReleased()) EndPress(s, point, !Input::PointerCancelled());
}

NF_REGISTER_COMPONENT(EventSystem);

namespace UI {

bool IsPointOverUI(Vec2 screen) { return EventSystem::RaycastTopmost(screen) != nullptr; }

bool IsPointerOverUI() { return IsPointOverUI(Input::PointerPosition()); }

}  // namespace UI
}  // namespace nf
