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

 private:
  friend class Physics2D;
  // The physics step's memory of this collider: the step that last saw it
  // taking part, its bounds then, and whether they differed from the step's
  // before (or it had not taken part in that one).
  uint64_t seenStep_ = 0;
  Vec2 seenMin_{}, seenMax_{};
  bool seenMoved_ = true;
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{1, 1};  // local units
  Vec2 offset{};

  void WorldBounds(Vec2& min, Vec2& max) const override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

// Finds the overlapping pairs among active colliders once a frame and
// reports them (engine side). Only colliders whose bounds changed since the
// previous step, or that just joined, are tested; a pair of two unchanged
// colliders keeps last step's answer.
class Physics2D {
 public:
  // `active`: the enabled components on active nodes in tree order, as of
  // SceneNode::StructureVersion() == `version` (the engine's frame list).
  void Step(const std::vector<Component*>& active, uint64_t version);
  size_t OverlapCount() const { return pairs_.size(); }
  // Pair tests made by the last step (for tests and benchmarks).
  size_t LastTestCount() const { return lastTests_; }

 private:
  struct Pair {
    Ref<Collider2D> a, b;
    uint64_t key;
  };
  struct Box {
    Collider2D* c;
    SceneNode* owner;
    Vec2 min, max;
    bool moved;
  };
  std::vector<Pair> pairs_;
  // The active, enabled colliders in tree order, as of collectedVersion_.
  std::vector<Collider2D*> colliders_;
  bool collected_ = false;
  uint64_t collectedVersion_ = 0;
  // Scratch, kept to spare the allocations; valid within one step only.
  std::vector<Box> boxes_;
  std::vector<Pair> current_;
  std::vector<Pair> previous_;
  uint64_t step_ = 1;  // a collider never seen holds step 0, never "the last one"
  size_t lastTests_ = 0;
};

}  // namespace nf
