/*
 * Keeps a tree in which a parent owns its children through unique_ptr, and each node caches its
 * world transform and its effective activity. Changes travel down: moving or switching a node
 * bumps the shared structure version, then marks descendants dirty or refreshes their active flag.
 * World values are pulled the other way, as a getter on a dirty node first brings its ancestors up
 * to date. Reparenting is a detach followed by an add, with the world values read beforehand if
 * they are to be kept.
 */
#include "engine/scene_node.h"

#include <algorithm>

#include "engine/engine.h"

namespace nf {

bool Component::IsActiveAndEnabled() const { return enabled_ && node_ && node_->ActiveInHierarchy(); }

void Component::SetEnabled(bool enabled) {
  // An unchanged value leaves the structure version alone, so component lists cached against it
  // stay valid.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  SceneNode::StructureChanged();
}

SceneNode::SceneNode(std::string name) : name_(std::move(name)) {}

SceneNode::~SceneNode() {
  // The whole subtree hears OnDestroy before any of it is freed, so a component's handler can
  // still reach the nodes and components below.
  NotifyDestroy();
  components_.clear();
  children_.clear();
}

void SceneNode::NotifyDestroy() {
  if (destroyNotified_) return;
  // Set before the loops, so a second call, such as the one from each child's own destructor, does
  // nothing.
  destroyNotified_ = true;
  // Indexing rereads the size on every pass, so the loop survives a handler that appends to the
  // list and reallocates it.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->NotifyDestroy();
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->OnDestroy();
}

SceneNode* SceneNode::FindChild(std::string_view name) const {
  for (auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

SceneNode* SceneNode::Find(std::string_view path) const {
  const SceneNode* node = this;
  while (node && !path.empty()) {
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    node = node->FindChild(step);
    // For "a/b" the first pass takes "a" and leaves "b"; the second finds no slash and empties the
    // path, ending the loop. An empty path yields this node itself.
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<SceneNode*>(node);
}

SceneNode* SceneNode::CreateChild(std::string name) {
  return AddChild(std::make_unique<SceneNode>(std::move(name)));
}

SceneNode* SceneNode::AddChild(std::unique_ptr<SceneNode> child) {
  NF_CHECK_OR(child, name_ + ": null child", nullptr);
  StructureChanged();
  // The parent link comes first because RefreshActiveInHierarchy reads the active flag through it.
  child->parent_ = this;
  child->InvalidateWorld();
  child->RefreshActiveInHierarchy();
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::unique_ptr<SceneNode> SceneNode::DetachChild(SceneNode* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  StructureChanged();
  // Ownership must leave the slot before the erase, which would otherwise destroy the node.
  std::unique_ptr<SceneNode> owned = std::move(*it);
  children_.erase(it);
  owned->parent_ = nullptr;
  owned->InvalidateWorld();
  owned->RefreshActiveInHierarchy();
  return owned;
}

void SceneNode::SetParent(SceneNode* parent, bool keepWorld) {
  if (!parent) parent = &Engine::Get().Root();
  NF_CHECK(parent_, name_ + ": only a node in a tree moves (this is a root)");
  NF_CHECK(parent != this && !IsAncestorOf(parent), name_ + ": cannot move under itself or its own child " + parent->Name());
  // Read before the detach, which cuts the parent link these values are computed through.
  Vec3 worldPos = WorldPosition();
  float worldRot = WorldRotation();
  Vec3 worldScale = LossyScale();
  std::unique_ptr<SceneNode> self = parent_->DetachChild(this);
  parent->AddChild(std::move(self));
  if (!keepWorld) return;
  Vec3 ps = parent->LossyScale();
  // A zero parent scale has no inverse, so the world value is then used as the local one.
  // Otherwise world 6 under parent 2 gives local 3.
  auto safeDiv = [](float a, float b) { return b == 0 ? a : a / b; };
  SetLocalScale({safeDiv(worldScale.x, ps.x), safeDiv(worldScale.y, ps.y), safeDiv(worldScale.z, ps.z)});
  SetLocalRotation(worldRot - parent->WorldRotation());
  SetWorldPosition(worldPos);
}

int SceneNode::SiblingIndex() const {
  if (!parent_) return 0;
  for (size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i].get() == this) return static_cast<int>(i);
  return -1;
}

bool SceneNode::IsAncestorOf(const SceneNode* node) const {
  // Starts at the parent, so a node is not its own ancestor, and null gives false.
  for (const SceneNode* n = node ? node->parent_ : nullptr; n; n = n->parent_)
    if (n == this) return true;
  return false;
}

namespace {
// Source of world stamps; never reused, so an old stamp never matches again.
uint64_t nextWorldStamp = 0;
}  // namespace

void SceneNode::InvalidateWorld() {
  if (worldDirty_) return;
  worldDirty_ = true;
  for (auto& child : children_) child->InvalidateWorld();
}

void SceneNode::UpdateWorld() const {
  // The same arithmetic, in the same order, as composing from the root on
  // every call: results are bit for bit those of an uncached transform.
  Affine2 local = Affine2::Trs({localPosition_.x, localPosition_.y}, localRotation_, {localScale_.x, localScale_.y});
  if (parent_) {
    // A dirty parent is computed first, recursing up to the nearest clean ancestor or the root.
    const WorldCache& p = parent_->worldDirty_ ? (parent_->UpdateWorld(), parent_->world_) : parent_->world_;
    world_.matrix = p.matrix * local;
    // Scale multiplies per axis and ignores rotation: parent (2, 1, 1) with local (3, 4, 1) gives
    // (6, 4, 1).
    world_.scale = {p.scale.x * localScale_.x, p.scale.y * localScale_.y, p.scale.z * localScale_.z};
    world_.z = p.z + localPosition_.z;
    world_.rotation = p.rotation + localRotation_;
  } else {
    world_.matrix = local;
    world_.scale = localScale_;
    world_.z = localPosition_.z;
    world_.rotation = localRotation_;
  }
  // Incremented before use, so stamps start at 1 and the initial 0 means never computed.
  world_.stamp = ++nextWorldStamp;
  worldDirty_ = false;
}

float SceneNode::Opacity() const {
  float opacity = 1;
  for (const SceneNode* n = this; n && opacity > 0; n = n->parent_) opacity *= n->localOpacity_;
  return opacity;
}

Vec3 SceneNode::WorldPosition() const {
  // A root's local position is its world position, so this answers without touching the cache,
  // which may stay dirty.
  if (!parent_) return localPosition_;
  if (worldDirty_) UpdateWorld();
  return {world_.matrix.tx, world_.matrix.ty, world_.z};
}

void SceneNode::SetWorldPosition(Vec3 p) {
  if (!parent_) {
    SetLocalPosition(p);
    return;
  }
  // Undoes the parent's matrix for x and y; z is a plain offset, so world 7 under a parent at 5
  // becomes local 2.
  Vec2 local = parent_->WorldMatrix().Inverse().Apply({p.x, p.y});
  SetLocalPosition({local.x, local.y, p.z - parent_->WorldPosition().z});
}

void SceneNode::SetActive(bool active) {
  if (active == activeSelf_) return;
  StructureChanged();
  activeSelf_ = active;
  RefreshActiveInHierarchy();
}

void SceneNode::RefreshActiveInHierarchy() {
  // Looks only one level up, so the parent's flag must already be current; the recursion therefore
  // sets this node before its children.
  bool now = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
  if (now == activeInHierarchy_) return;  // the subtree below already agrees
  activeInHierarchy_ = now;
  for (auto& child : children_) child->RefreshActiveInHierarchy();
}

Component* SceneNode::AttachComponent(std::unique_ptr<Component> component, bool awake) {
  NF_CHECK_OR(component, name_ + ": null component", nullptr);
  StructureChanged();
  Component* raw = component.get();
  // The component is linked and owned before Awake runs, so Awake can use its node and find itself
  // there.
  raw->node_ = this;
  components_.push_back(std::move(component));
  if (awake) {
    raw->Awake();
  }
  return raw;
}

void SceneNode::RemoveComponent(Component* component) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& c) { return c.get() == component; });
  NF_CHECK(it != components_.end(), name_ + ": the component to remove is not on this node");
  component->OnDestroy();
  StructureChanged();
  components_.erase(it);
}

}  // namespace nf
