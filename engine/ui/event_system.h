#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace nf {

class Canvas;
class SceneNode;
class Selectable;

// The pointer pass's memory between frames, owned by the engine.
struct UiPointerState {
  // Every canvas made on this engine, in creation order (the hit test walks
  // these instead of the whole scene); emptied of dead ones when read.
  std::vector<Ref<Canvas>> canvases;
  // The press in progress, and whether the pointer is still over it.
  Ref<Selectable> pressed;
  bool pressedInside = false;
};

// Routes the primary pointer to UI widgets.
//
// Hits are computed on demand from the live tree, never cached from an
// earlier frame: every enabled Canvas on an active node is walked in tree
// order (the draw order), and the last node whose rect contains the point
// and that carries a raycast target (an Image or Text with raycastTarget, or
// any Selectable) is the topmost hit. Inactive nodes, disabled components and
// non-raycast graphics are not hit. The hit goes to the nearest Selectable on
// the hit node or above it, up to its canvas; a hit without one, or on a
// selectable that is not interactable, is swallowed.
//
// The pointer pass (press, drag, release, click) is a step of the engine's
// frame of its own, right after the input is read and before any Start or
// Update, so its outcome does not depend on the tree, and every component
// sees the same widgets' state all frame. A press goes to the topmost
// selectable under the pointer; the release clicks it when the topmost
// selectable under the pointer then is the same one.
//
// The EventSystem component has no fields and no behaviour: scene files put
// it on a node named "EventSystem"; the pass runs with or without it.
class EventSystem : public Component {
 public:
  // The pointer pass of this frame; the engine calls it once a frame.
  static void Process();
  // The topmost node hit at `screen` (pixels, origin top-left, y down), or
  // nullptr.
  static SceneNode* RaycastTopmost(Vec2 screen);
  // The selectable that receives a hit at `screen`, or nullptr.
  static Selectable* SelectableAt(Vec2 screen);
  // The selectable of the press in progress, and whether the pointer is
  // still over it.
  static Selectable* PressedSelectable();
  static bool PressedInside();
};

namespace UI {
// Whether the primary pointer is over a raycast target of an active canvas
// (see EventSystem for what counts); Input::PointerOverUI() answers this.
// Computed at the call, so it is the same whichever component asks and
// whenever in the frame.
bool IsPointerOverUI();
// The same for any screen point.
bool IsPointOverUI(Vec2 screen);
}  // namespace UI

}  // namespace nf
