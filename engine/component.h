#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/object.h"

namespace nf {

class SceneNode;
class Collider2D;
class Renderer;
class SceneLoadContext;

// Behaviour attached to a node. The node owns it. Lifecycle, all on the main
// loop: Awake inside AddComponent (for loaded files: once the whole file is
// built and its references resolved), Start before the first Update, Update
// once a frame while enabled and the node is active in the hierarchy, OnGui
// once per GUI pass under the same condition, OnDestroy just before deletion.
class Component : public Object {
 public:
  ~Component() override = default;

  SceneNode* Owner() const { return node_; }  // the node this component is attached to
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Enabled and on a node that is active in the hierarchy.
  bool IsActiveAndEnabled() const;
  bool Started() const { return started_; }

  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGui() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerStay2D(Collider2D& /*other*/) {}
  // `other` is null when the other collider was destroyed.
  virtual void OnTriggerExit2D(Collider2D* /*other*/) {}

  // The engine's per-frame passes ask these instead of casting every component.
  virtual Renderer* AsRenderer() { return nullptr; }
  virtual Collider2D* AsCollider2D() { return nullptr; }

  // Reads the component's fields from its entry in a scene or template file.
  virtual void Load(const nlohmann::json& /*fields*/, SceneLoadContext& /*ctx*/) {}

 private:
  friend class SceneNode;
  friend class Engine;
  SceneNode* node_ = nullptr;
  bool enabled_ = true;
  bool started_ = false;
};

}  // namespace nf
