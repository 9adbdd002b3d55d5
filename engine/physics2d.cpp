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

bool SameBounds(Vec2 aMin, Vec2 aMax, Vec2 bMin, Vec2 bMax) {
  return aMin == bMin && aMax == bMax;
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

void Physics2D::Step(const std::vector<Component*>& active, uint64_t version) {
  ++step_;
  // Filtered again only when the list is a new one, so the pointers kept
  // are alive.
  if (!collected_ || collectedVersion_ != version) {
    colliders_.clear();
    for (Component* comp : active)
      if (Collider2D* c = comp->AsCollider2D()) colliders_.push_back(c);
    collected_ = true;
    collectedVersion_ = version;
  }
  boxes_.clear();
  bool anyMoved = false;
  // The bounds come from the nodes' cached world transforms.
  for (Collider2D* c : colliders_) {
    Box b{c, c->Owner(), {}, {}, false};
    c->WorldBounds(b.min, b.max);
    b.moved = c->seenStep_ != step_ - 1 || !SameBounds(b.min, b.max, c->seenMin_, c->seenMax_);
    anyMoved |= b.moved;
    c->seenStep_ = step_;
    c->seenMoved_ = b.moved;
    c->seenMin_ = b.min;
    c->seenMax_ = b.max;
    boxes_.push_back(b);
  }

  auto byKey = [](const Pair& x, const Pair& y) { return x.key < y.key; };
  // A pair of two colliders that both took part in the last step and in this
  // one with the same bounds overlaps now exactly when it did then.
  current_.clear();
  for (const Pair& p : pairs_) {
    Collider2D* a = p.a.Get();
    Collider2D* b = p.b.Get();
    if (a && b && a->seenStep_ == step_ && b->seenStep_ == step_ && !a->seenMoved_ && !b->seenMoved_)
      current_.push_back(p);
  }
  lastTests_ = 0;
  if (anyMoved) {
    // Sweep along x so only boxes whose x ranges meet are compared, and of
    // those only the pairs with a changed member.
    std::sort(boxes_.begin(), boxes_.end(), [](const Box& a, const Box& b) { return a.min.x < b.min.x; });
    for (size_t i = 0; i < boxes_.size(); ++i)
      for (size_t j = i + 1; j < boxes_.size() && boxes_[j].min.x < boxes_[i].max.x; ++j) {
        const Box &a = boxes_[i], &b = boxes_[j];
        if (!a.moved && !b.moved) continue;
        ++lastTests_;
        if (a.min.y >= b.max.y || b.min.y >= a.max.y) continue;
        if (a.owner == b.owner) continue;
        // Order each pair by id so its key is stable across frames.
        Collider2D* first = a.c->Id().index < b.c->Id().index ? a.c : b.c;
        Collider2D* second = first == a.c ? b.c : a.c;
        current_.push_back({first, second, PairKey(first, second)});
      }
  }
  std::sort(current_.begin(), current_.end(), byKey);

  // Ended overlaps: in the previous step's list but not in this one.
  previous_.swap(pairs_);
  pairs_ = current_;
  for (const Pair& p : previous_) {
    if (std::binary_search(current_.begin(), current_.end(), p, byKey)) continue;
    Collider2D* a = p.a.Get();
    Collider2D* b = p.b.Get();
    if (a) Notify(a, [&](Component& c) { c.OnTriggerExit2D(b); });
    if (b) Notify(b, [&](Component& c) { c.OnTriggerExit2D(a); });
  }
  for (const Pair& p : current_) {
    Collider2D* a = p.a.Get();
    Collider2D* b = p.b.Get();
    if (a && b) Notify(a, [&](Component& c) { c.OnTriggerStay2D(*b); });
    a = p.a.Get();
    b = p.b.Get();
    if (a && b) Notify(b, [&](Component& c) { c.OnTriggerStay2D(*a); });
  }
}

}  // namespace nf
