#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace nf {

class Graphic;

// The base of the widgets the pointer operates (Button, Toggle, Slider). The
// event system (engine/ui/event_system.h) calls the OnPointer* hooks; a
// selectable's own rect is a hit area, as are raycast graphics below it,
// which hand their hits up to the nearest selectable above them.
//
// The target graphic is tinted by state: disabledColor while not
// interactable, pressedColor while pressed with the pointer over it,
// normalColor otherwise.
//
// Scene file fields shared by every selectable:
//   "interactable": bool (default true)
//   "targetGraphic": path of a node below this one whose Image or Text is
//     tinted (default: the Image on this node)
//   "normalColor", "pressedColor", "disabledColor": colours
// Paths in widget fields are relative to the widget's own node.
class Selectable : public Component {
 public:
  Selectable* AsSelectable() final { return this; }
  bool interactable = true;
  Ref<Graphic> targetGraphic;
  Color normalColor = Color::White();
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

  // Interactable, enabled and on an active node.
  bool IsInteractable() const { return interactable && IsActiveAndEnabled(); }
  // Pressed by the pointer, which is still over this selectable.
  bool IsPressed() const;

  // Pointer hooks, main loop, called by the event system. Down arrives only
  // when interactable; Drag every held frame after it; Up when the press
  // ends, wherever; Click right after Up when released over the same
  // selectable that was pressed and still interactable.
  virtual void OnPointerDown(Vec2 /*screen*/) {}
  virtual void OnDrag(Vec2 /*screen*/) {}
  virtual void OnPointerUp(Vec2 /*screen*/) {}
  virtual void OnPointerClick() {}

  // Applies the state colour to the target graphic.
  void RefreshTint();

  void Awake() override;
  // Refreshes the tint and calls UpdateWidget; the frame's pointer pass has
  // already run.
  void Update() final;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 protected:
  // Calls `listeners` (a copy: a listener may add listeners or destroy this
  // widget) with `args`; one that throws is logged and the others still run;
  // the rest are skipped once the widget is gone.
  template <class... Args>
  void NotifyListeners(std::vector<std::function<void(Args...)>> listeners, const char* what, Args... args) {
    Ref<Selectable> self(this);
    std::string name = NodeName();
    for (auto& listener : listeners) {
      if (!self) return;
      try {
        listener(args...);
      } catch (const std::exception& e) {
        LogListenerFailure(what, name, e.what());
      }
    }
  }
  static void LogListenerFailure(const char* what, const std::string& node, const char* error);
  std::string NodeName() const;

  // The widget's own per-frame work, after the pointer pass.
  virtual void UpdateWidget() {}
  // Loads the shared fields; node paths are resolved in Awake.
  void LoadSelectable(const nlohmann::json& fields);
  // The node at `path` below this one; logs a warning when it is missing.
  SceneNode* FindPart(const std::string& path, const char* field) const;

 private:
  std::string targetGraphicPath_;
};

}  // namespace nf
