#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace nf {

class Canvas;
class SceneNode;

// Where a node below a canvas sits, recomputed from the tree on every call:
// its rect in its own space and the map from that space to screen pixels.
// Own space: canvas units, origin at the node's pivot, x right, y up.
struct RectLayout {
  const Canvas* canvas = nullptr;  // null: the node is not below an enabled canvas
  Vec2 size{};
  Vec2 pivot{0.5f, 0.5f};
  Affine2 toScreen{};

  explicit operator bool() const { return canvas != nullptr; }
  // The rect in own space: from -pivot * size to (1 - pivot) * size.
  Rect LocalRect() const { return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y}; }
  // The unit square centred on the origin, y down, onto the rect on screen:
  // the DrawItem transform of something filling the rect.
  Affine2 BoxToScreen() const;
  // Whether a screen point lies inside the rect (rotation and scale honoured);
  // an empty or collapsed rect contains nothing.
  bool Contains(Vec2 screenPoint) const;
  // Screen point to own space; false when the rect is collapsed to a line.
  bool ScreenToLocal(Vec2 screenPoint, Vec2& local) const;
  // Axis-aligned bounds on screen, pixels, origin top-left, y down.
  Rect ScreenBounds() const;
};

// The rect of a UI node, laid out against its parent's rect like this:
//   size        = (anchorMax - anchorMin) * parentSize + sizeDelta
//   pivot point = lerp(anchorMin point, anchorMax point, pivot) + LocalPosition
// Anchors and pivot are fractions of the parent's rect from its bottom-left
// (0, 0) to its top-right (1, 1). The node's LocalPosition (x, y) is the
// anchored position in canvas units (y up), its LocalRotation turns and its
// LocalScale scales the rect about the pivot, and both apply to the children
// too, so move and scale tweens on UI nodes act as expected.
//
// A node below a canvas without a RectTransform is laid out as one stretched
// over its parent (anchors 0..1, sizeDelta 0, pivot at the centre), so plain
// container nodes need no component.
//
// Scene file fields (all [x, y]):
//   "anchorMin" (default [0.5, 0.5]), "anchorMax" (default [0.5, 0.5]),
//   "pivot" (default [0.5, 0.5]), "sizeDelta" (default [100, 100]),
//   "anchoredPosition" (writes the node's position; the node's own "position"
//   does the same), "stretch": true (anchors 0..1 and sizeDelta [0, 0]).
class RectTransform : public Component {
 public:
  RectTransform* AsRectTransform() final { return this; }
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 sizeDelta{100, 100};

  Vec2 AnchoredPosition() const;
  void SetAnchoredPosition(Vec2 position);
  // Anchors 0..1 and sizeDelta 0: the rect covers its parent's.
  void Stretch();

  RectLayout Layout() const;
  Vec2 Size() const { return Layout().size; }
  Rect ScreenBounds() const { return Layout().ScreenBounds(); }

  // The layout of any node: its canvas's root layout for a canvas node, the
  // layout against its parent for a node below one, empty otherwise.
  static RectLayout LayoutOf(const SceneNode* node);
  // The layout of `child` against its parent's `parent` layout (the child's
  // own canvas root when it carries a Canvas).
  static RectLayout ChildLayout(const RectLayout& parent, const SceneNode& child);
  // The root layout of a canvas: its rect centred on the screen.
  static RectLayout CanvasLayout(const Canvas& canvas);

  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
