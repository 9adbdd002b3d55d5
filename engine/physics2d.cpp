#include "engine/physics2d.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {

void BoxCollider2D::WorldBounds(Vec2& min, Vec2& max) const {
  Affine2 m = Owner()->WorldMatrix();
  Vec2 h = size * 0.5f;
  Vec2 corners[4] = {offset + Vec2{-h.x, -h.y}, offset + Vec2{h.x, -h.y}, offset + Vec2{h.x, h.y},
                     offset + Vec2{-h.x, h.y}};
  min = max = m.Apply(corners[0]);
  for (int i = 1; i < 4; ++i) {
    Vec2 p = m.Apply(corners[i]);
    min = {std::min(min.x, p.x), std::min(min.y, p.y)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y)};
  }
}

void BoxCollider2D::Load(const nlohmann::json& j, SceneLoadContext&) {
  size = SceneLoadContext::ReadVec2(j, "size", size);
  offset = SceneLoadContext::ReadVec2(j, "offset", offset);
  if (j.contains("enabled")) SetEnabled(j["enabled"].get<bool>());
}

NF_REGISTER_COMPONENT(BoxCollider2D);

namespace {

void Collect(SceneNode& node, std::vector<Ref<Collider2D>>& out) {
  if (!node.ActiveSelf()) return;
  for (auto& c : node.Components())
    if (auto* col = c->AsCollider2D(); col && col->Enabled()) out.emplace_back(col);
  for (auto& child : node.Children()) Collect(*child, out);
}

uint64_t PairKey(const Collider2D* a, const Collider2D* b) {
  uint64_t x = (static_cast<uint64_t>(a->Id().index) << 32) | a->Id().generation;
  uint64_t y = (static_cast<uint64_t>(b->Id().index) << 32) | b->Id().generation;
  return x * 0x9E3779B97F4A7C15ull ^ y;
}

template <class F>
void Notify(Collider2D* self, F&& f) {
  // Copy the list: a handler may add or remove components. Handlers never
  // step the physics, so one buffer serves every call.
  static thread_local std::vector<Ref<Component>> targets;
  targets.clear();
  for (auto& c : self->Owner()->Components()) targets.emplace_back(c.get());
  for (auto& ref : targets)
    if (Component* c = ref.Get()) {
      try {
        f(*c);
      } catch (const std::exception& e) {
        Log::Error(std::string("trigger handler of ") + self->Owner()->Name() + " failed: " + e.what());
      }
    }
}

}  // namespace

void Physics2D::Step(SceneNode& root) {
  colliders_.clear();
  Collect(root, colliders_);
  struct Box {
    Collider2D* c;
    Vec2 min, max;
  };
  std::vector<Box> boxes;
  boxes.reserve(colliders_.size());
  for (auto& ref : colliders_) {
    Box b{ref.Get(), {}, {}};
    b.c->WorldBounds(b.min, b.max);
    boxes.push_back(b);
  }
  // Sweep along x so only boxes whose x ranges meet are compared.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.min.x < b.min.x; });
  std::vector<Pair> current;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size() && boxes[j].min.x < boxes[i].max.x; ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      if (a.min.y >= b.max.y || b.min.y >= a.max.y) continue;
      if (a.c->Owner() == b.c->Owner()) continue;
      // Order each pair by id so its key is stable across frames.
      Collider2D* first = a.c->Id().index < b.c->Id().index ? a.c : b.c;
      Collider2D* second = first == a.c ? b.c : a.c;
      current.push_back({first, second, PairKey(first, second)});
    }
  std::sort(current.begin(), current.end(), [](const Pair& x, const Pair& y) { return x.key < y.key; });

  // Ended overlaps: in the previous frame's list but not in this one.
  std::vector<Pair> previous = std::move(pairs_);
  pairs_ = current;
  for (const Pair& p : previous) {
    bool still = std::binary_search(current.begin(), current.end(), p,
                                    [](const Pair& x, const Pair& y) { return x.key < y.key; });
    if (still) continue;
    Collider2D* a = p.a.Get();
    Collider2D* b = p.b.Get();
    if (a) Notify(a, [&](Component& c) { c.OnTriggerExit2D(b); });
    if (b) Notify(b, [&](Component& c) { c.OnTriggerExit2D(a); });
  }
  for (const Pair& p : current) {
    Collider2D* a = p.a.Get();
    Collider2D* b = p.b.Get();
    if (a && b) Notify(a, [&](Component& c) { c.OnTriggerStay2D(*b); });
    a = p.a.Get();
    b = p.b.Get();
    if (a && b) Notify(b, [&](Component& c) { c.OnTriggerStay2D(*a); });
  }
}

}  // namespace nf
