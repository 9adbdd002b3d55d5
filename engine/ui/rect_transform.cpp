/*
 * Computes where UI nodes sit by composing one affine map per node, starting at a canvas root.
 * ChildLayout holds the placement rule; LayoutOf climbs to the nearest enabled canvas and applies
 * the rule on the way back, while the hit test hands layouts down as it walks. No layout is
 * stored, so a changed anchor or position shows in the next query.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/ui/canvas.h"

namespace nf {
namespace {

// Below this determinant a rect is collapsed (scale 0 on some axis).
constexpr float MIN_DETERMINANT = 1e-9f;

// A disabled canvas counts as an ordinary node, so its subtree is laid out against whatever canvas
// lies above.
const Canvas* ActiveCanvasOn(const SceneNode& node) {
  const Canvas* canvas = node.GetComponent<Canvas>();
  return canvas && canvas->Enabled() ? canvas : nullptr;
}

}  // namespace

Affine2 RectLayout::BoxToScreen() const {
  Rect r = LocalRect();
  // The height is negated because the box has y down and own space has y up. For a 100 by 40 rect
  // with pivot (0, 0), the box corner (-0.5, -0.5) lands on (0, 40), the top left.
  return toScreen * Affine2{r.w, 0, 0, -r.h, r.x + r.w * 0.5f, r.y + r.h * 0.5f};
}

bool RectLayout::ScreenToLocal(Vec2 screenPoint, Vec2& local) const {
  float det = toScreen.a * toScreen.d - toScreen.b * toScreen.c;
  // Inverting a map this flat would divide by almost zero; `local` is left unwritten.
  if (std::fabs(det) < MIN_DETERMINANT) return false;
  local = toScreen.Inverse().Apply(screenPoint);
  return true;
}

bool RectLayout::Contains(Vec2 screenPoint) const {
  if (!canvas || size.x <= 0 || size.y <= 0) return false;
  Vec2 local;
  if (!ScreenToLocal(screenPoint, local)) return false;
  return LocalRect().Contains(local);
}

Rect RectLayout::ScreenBounds() const {
  Rect r = LocalRect();
  // Rotation can make any corner the extreme one, so all four are mapped.
  Vec2 corners[4] = {toScreen.Apply({r.x, r.y}), toScreen.Apply({r.x + r.w, r.y}),
                     toScreen.Apply({r.x, r.y + r.h}), toScreen.Apply({r.x + r.w, r.y + r.h})};
  float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Vec2& c : corners) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Vec2 RectTransform::AnchoredPosition() const {
  Vec3 p = Owner()->LocalPosition();
  return {p.x, p.y};
}

void RectTransform::SetAnchoredPosition(Vec2 position) {
  Vec3 p = Owner()->LocalPosition();
  Owner()->SetLocalPosition({position.x, position.y, p.z});
}

void RectTransform::Stretch() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {0, 0};
}

RectLayout RectTransform::Layout() const { return LayoutOf(Owner()); }

RectLayout RectTransform::CanvasLayout(const Canvas& canvas) {
  RectLayout layout;
  layout.canvas = &canvas;
  layout.size = canvas.Size();
  layout.pivot = {0.5f, 0.5f};
  layout.toScreen = canvas.ToScreen();
  return layout;
}

RectLayout RectTransform::ChildLayout(const RectLayout& parent, const SceneNode& child) {
  if (const Canvas* canvas = ActiveCanvasOn(child)) return CanvasLayout(*canvas);
  if (!parent) return {};
  Vec2 aMin{0, 0}, aMax{1, 1}, pivot{0.5f, 0.5f}, delta{0, 0};
  if (const auto* rt = child.GetComponent<RectTransform>()) {
    aMin = rt->anchorMin;
    aMax = rt->anchorMax;
    pivot = rt->pivot;
    delta = rt->sizeDelta;
  }
  Rect pr = parent.LocalRect();
  // Parent space has its origin at the parent's pivot, so anchor fractions are offset by pr.x and
  // pr.y. In an 800 by 600 parent with a centred pivot, anchors (0, 0) to (0.5, 1) span (-400,
  // -300) to (0, 300); a centred pivot then sits at (-200, 0) plus LocalPosition, and the size is
  // 400 by 600 plus sizeDelta.
  Vec2 minPoint{pr.x + aMin.x * pr.w, pr.y + aMin.y * pr.h};
  Vec2 maxPoint{pr.x + aMax.x * pr.w, pr.y + aMax.y * pr.h};
  Vec3 lp = child.LocalPosition();
  Vec2 pivotPoint{minPoint.x + (maxPoint.x - minPoint.x) * pivot.x + lp.x,
                  minPoint.y + (maxPoint.y - minPoint.y) * pivot.y + lp.y};
  Vec3 ls = child.LocalScale();

  RectLayout layout;
  layout.canvas = parent.canvas;
  layout.size = {(aMax.x - aMin.x) * pr.w + delta.x, (aMax.y - aMin.y) * pr.h + delta.y};
  layout.pivot = pivot;
  // Scale goes into the map and not into `size`, so children inherit it while sizes stay in
  // unscaled units.
  layout.toScreen = parent.toScreen * Affine2::Trs(pivotPoint, child.LocalRotation(), {ls.x, ls.y});
  return layout;
}

RectLayout RectTransform::LayoutOf(const SceneNode* node) {
  if (!node) return {};
  if (const Canvas* canvas = ActiveCanvasOn(*node)) return CanvasLayout(*canvas);
  if (!node->Parent()) return {};
  RectLayout parent = LayoutOf(node->Parent());
  if (!parent) return {};
  return ChildLayout(parent, *node);
}

void RectTransform::Load(const nlohmann::json& j, SceneLoadContext&) {
  // Applied first so that explicit fields can refine it: "stretch" with "sizeDelta" [-20, 0] gives
  // a rect 20 units narrower than its parent.
  if (j.value("stretch", false)) Stretch();
  anchorMin = SceneLoadContext::ReadVec2(j, "anchorMin", anchorMin);
  anchorMax = SceneLoadContext::ReadVec2(j, "anchorMax", anchorMax);
  pivot = SceneLoadContext::ReadVec2(j, "pivot", pivot);
  sizeDelta = SceneLoadContext::ReadVec2(j, "sizeDelta", sizeDelta);
  // Read only when present, since a default would overwrite the position the node already has.
  if (j.contains("anchoredPosition")) SetAnchoredPosition(SceneLoadContext::ReadVec2(j, "anchoredPosition", {}));
}

NF_REGISTER_COMPONENT(RectTransform);

}  // namespace nf
