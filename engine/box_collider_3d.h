#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace nf {

// A world-space axis-aligned box.
struct Aabb {
  Vec3 min{};
  Vec3 max{};
  Vec3 Center() const { return (min + max) * 0.5f; }
  Vec3 Size() const { return max - min; }
  // Inside or on a face; a NaN coordinate is outside.
  bool Contains(Vec3 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
  }
};

// A box in its node's local space: `center` and `size` in local units.
// Collision queries are not simulated; the collider answers its bounds.
class BoxCollider3D : public Component {
 public:
  Vec3 center{0, 0, 0};
  Vec3 size{1, 1, 1};

  // The smallest world-space axis-aligned box holding the collider's box
  // under the node's world transform (position, lossy scale, and the
  // rotation about the screen axis).
  Aabb Bounds() const;

  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
