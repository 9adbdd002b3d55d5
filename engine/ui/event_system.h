#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace nf {

class SceneNode;
class Selectable;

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
// The pointer pass (press, drag, release, click) runs once per frame, at the
// first Update of this frame among the EventSystem component and every
// Selectable, so the outcome does not depend on where the "EventSystem" node
// sits in the tree, and a scene without one still routes. A press goes to the
// topmost selectable under the pointer; the release clicks it when the
// topmost selectable under the pointer then is the same one.
//
// The EventSystem component has no fields; put it on a node named
// "EventSystem".
class EventSystem : public Component {
 public:
  void Awake() override;
  void Update() override { Process(); }

  // Runs the pointer pass unless it already ran this frame.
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
// (see EventSystem for what counts). Computed at the call, so it is the same
// whichever component asks and whenever in the frame.
bool IsPointerOverUI();
// The same for any screen point.
bool IsPointOverUI(Vec2 screen);
// Makes Input::PointerOverUI() answer with IsPointerOverUI(). Done by every
// Canvas and EventSystem when created; nothing is UI before any exists.
void InstallPointerQuery();
}  // namespace UI

}  // namespace nf
