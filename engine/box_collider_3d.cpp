/*
 * Turns a box given in a node's local space into world-space bounds on demand, using the node's
 * transform at the moment of the call, and reads the box from scene JSON.
 */
#include "engine/box_collider_3d.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {

Aabb BoxCollider3D::Bounds() const {
  const SceneNode* node = Owner();
  Affine2 world = node->WorldMatrix();
  Vec2 c = world.Apply({center.x, center.y});
  // Half extents of the transformed box along the world axes.
  float hx = size.x * 0.5f, hy = size.y * 0.5f;
  // Absolute matrix terms keep the extents positive under rotation and mirroring: hx 2, hy 1
  // turned by 90 degrees gives ex 1, ey 2.
  float ex = std::fabs(world.a) * std::fabs(hx) + std::fabs(world.c) * std::fabs(hy);
  float ey = std::fabs(world.b) * std::fabs(hx) + std::fabs(world.d) * std::fabs(hy);
  float scaleZ = node->LossyScale().z;
  float cz = node->WorldPosition().z + center.z * scaleZ;
  // The absolute value keeps min from passing max when the z scale is negative.
  float ez = std::fabs(size.z * scaleZ) * 0.5f;
  return {{c.x - ex, c.y - ey, cz - ez}, {c.x + ex, c.y + ey, cz + ez}};
}

void BoxCollider3D::Load(const nlohmann::json& j, SceneLoadContext&) {
  center = SceneLoadContext::ReadVec3(j, "center", center);
  size = SceneLoadContext::ReadVec3(j, "size", size);
}

NF_REGISTER_COMPONENT(BoxCollider3D);

}  // namespace nf
