#pragma once

#include <cstdint>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace nf {

class SceneNode;

// A 2D trigger collider. Overlaps are reported to every component on both
// nodes: OnTriggerStay2D in every frame of an overlap, OnTriggerExit2D once
// when it ends, also when a collider is disabled, its node goes inactive, or
// it is destroyed.
class Collider2D : public Component {
 public:
  // World-space axis-aligned bounds (min, max).
  virtual void WorldBounds(Vec2& min, Vec2& max) const = 0;
  Collider2D* AsCollider2D() final { return this; }
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{1, 1};  // local units
  Vec2 offset{};

  void WorldBounds(Vec2& min, Vec2& max) const override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

// Finds the overlapping pairs among active colliders once a frame and
// reports them (engine side).
class Physics2D {
 public:
  void Step(SceneNode& root);
  size_t OverlapCount() const { return pairs_.size(); }

 private:
  struct Pair {
    Ref<Collider2D> a, b;
    uint64_t key;
  };
  std::vector<Pair> pairs_;
  std::vector<Ref<Collider2D>> colliders_;
};

}  // namespace nf
