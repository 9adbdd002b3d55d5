#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace nf {

// A node of the scene graph. Owns its children and components; everything
// else refers to it through Ref<SceneNode>. Transforms are 2D (rotation about
// the screen axis in degrees, counter-clockwise); z is carried as an offset.
class SceneNode : public Object {
 public:
  explicit SceneNode(std::string name = "Node");
  ~SceneNode() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }

  // Hierarchy.
  SceneNode* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  SceneNode* GetChild(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  SceneNode* FindChild(std::string_view name) const;
  // Follows a path of child names joined by "/"; nullptr when a step is missing.
  SceneNode* Find(std::string_view path) const;
  // Creates a new child at the end of the child list.
  SceneNode* CreateChild(std::string name = "Node");
  SceneNode* AddChild(std::unique_ptr<SceneNode> child);
  // Moves this node (ownership included) to the end of `parent`'s children.
  // keepWorld keeps its world position, rotation and scale; otherwise the
  // local values stay as they are. A null parent means the scene root.
  void SetParent(SceneNode* parent, bool keepWorld = true);
  int SiblingIndex() const;
  bool IsAncestorOf(const SceneNode* node) const;

  // Local transform. Setting a value that differs marks this subtree's world
  // transforms for recomputation.
  Vec3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p) {
    if (SameBits(p, localPosition_)) return;
    localPosition_ = p;
    InvalidateWorld();
  }
  Vec3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vec3 s) {
    if (SameBits(s, localScale_)) return;
    localScale_ = s;
    InvalidateWorld();
  }
  float LocalRotation() const { return localRotation_; }
  void SetLocalRotation(float degrees) {
    if (SameBits(degrees, localRotation_)) return;
    localRotation_ = degrees;
    InvalidateWorld();
  }

  // World transform: computed from the ancestors when first asked after a
  // change of this node, an ancestor or the parent, and cached until the next.
  Affine2 WorldMatrix() const {
    if (worldDirty_) UpdateWorld();
    return world_.matrix;
  }
  Vec3 WorldPosition() const;
  void SetWorldPosition(Vec3 p);
  float WorldRotation() const {
    if (worldDirty_) UpdateWorld();
    return world_.rotation;
  }
  Vec3 LossyScale() const {
    if (worldDirty_) UpdateWorld();
    return world_.scale;
  }
  // Changes whenever this node's world transform was recomputed after an
  // invalidation, so a cache of something derived from it (a collider's
  // bounds) can tell whether it is still current. Asking for it brings the
  // transform up to date.
  uint64_t WorldStamp() const {
    if (worldDirty_) UpdateWorld();
    return world_.stamp;
  }

  // How opaque what this node and its subtree draw is, 0 to 1: every
  // renderer multiplies its colour's alpha by the product over its node and
  // the node's ancestors (Opacity). 1 on creation; not saved in scene files.
  float LocalOpacity() const { return localOpacity_; }
  void SetLocalOpacity(float opacity) { localOpacity_ = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity; }
  float Opacity() const;

  // Activity. ActiveInHierarchy is kept up to date as activeSelf or the
  // parent changes, so asking costs nothing.
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // Kept when another scene is loaded.
  bool SurvivesSceneLoad() const { return survivesSceneLoad_; }
  void SetSurvivesSceneLoad(bool keep) { survivesSceneLoad_ = keep; }
  // Created at run time; never saved and never released as unused.
  bool RuntimeOnly() const { return runtimeOnly_; }
  void SetRuntimeOnly(bool runtimeOnly) { runtimeOnly_ = runtimeOnly; }

  // Components. AddComponent runs Awake before it returns.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AttachComponent(std::move(c), true);
    return raw;
  }
  // Attaches without Awake; the loader awakes a whole file at once.
  Component* AttachComponent(std::unique_ptr<Component> component, bool awake);

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = Component::Cast<std::remove_const_t<T>>(c.get())) return t;
    return nullptr;
  }
  // Depth first, this node first; inactive nodes are skipped unless asked for.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& child : children_)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  const std::vector<std::unique_ptr<SceneNode>>& Children() const { return children_; }

  // Removes a component at once, after its OnDestroy.
  void RemoveComponent(Component* component);

  // Changes whenever any node anywhere gains or loses a child or a
  // component, changes activeSelf, or a component changes Enabled: a list of
  // the active components or colliders made while it stood still is still
  // exactly what a new walk would give, and every pointer in it is alive.
  static uint64_t StructureVersion() { return structureVersion_; }

 private:
  friend class Engine;
  friend class Component;
  static void StructureChanged() { ++structureVersion_; }
  static inline uint64_t structureVersion_ = 0;
  std::unique_ptr<SceneNode> DetachChild(SceneNode* child);
  void NotifyDestroy();
  // Marks this node and every descendant for recomputation. A dirty node's
  // descendants are all dirty (a clean node's ancestors are all clean, as
  // computing a node computes its ancestors first), so the walk stops at the
  // first node already marked.
  void InvalidateWorld();
  // Bitwise, so -0 replaces 0 and a NaN is stored again, as a plain
  // assignment would.
  template <class T>
  static bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
  void UpdateWorld() const;
  // Recomputes activeInHierarchy_ for this subtree from the parent's.
  void RefreshActiveInHierarchy();

  // The cached world transform; valid while worldDirty_ is false.
  struct WorldCache {
    Affine2 matrix;
    Vec3 scale{1, 1, 1};
    float z = 0;
    float rotation = 0;
    uint64_t stamp = 0;
  };

  std::string name_;
  std::string tag_ = "Untagged";
  SceneNode* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneNode>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_{};
  Vec3 localScale_{1, 1, 1};
  float localRotation_ = 0;
  float localOpacity_ = 1;
  mutable WorldCache world_;
  mutable bool worldDirty_ = true;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool survivesSceneLoad_ = false;
  bool runtimeOnly_ = false;
  bool destroyNotified_ = false;
};

}  // namespace nf
