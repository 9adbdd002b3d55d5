#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <type_traits>

#include "engine/object.h"

namespace nf {

class SceneNode;
class Collider2D;
class Renderer;
class Graphic;
class Selectable;
class Canvas;
class RectTransform;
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
  void SetEnabled(bool enabled);
  // Enabled and on a node that is active in the hierarchy.
  bool IsActiveAndEnabled() const;
  bool Started() const { return started_; }

  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGui() {}
  // True for a kind whose OnGui draws: a frame with no such component active
  // runs no GUI pass at all (OnGui is then called on none).
  virtual bool DrawsGui() const { return false; }
  virtual void OnDestroy() {}
  virtual void OnTriggerStay2D(Collider2D& /*other*/) {}
  // `other` is null when the other collider was destroyed.
  virtual void OnTriggerExit2D(Collider2D* /*other*/) {}

  // The engine's per-frame passes ask these instead of casting every component.
  // The hit test and the layout look up the UI kinds on every node they
  // pass, so these are virtual calls too, not dynamic_cast.
  virtual Renderer* AsRenderer() { return nullptr; }
  virtual Collider2D* AsCollider2D() { return nullptr; }
  virtual Graphic* AsGraphic() { return nullptr; }
  virtual Selectable* AsSelectable() { return nullptr; }
  virtual Canvas* AsCanvas() { return nullptr; }
  virtual RectTransform* AsRectTransform() { return nullptr; }

  // `c` as a T, through the As* above for the kinds that have one, through
  // dynamic_cast for every other; null when it is not one.
  template <class T>
  static T* Cast(Component* c);

  // Reads the component's fields from its entry in a scene or template file.
  virtual void Load(const nlohmann::json& /*fields*/, SceneLoadContext& /*ctx*/) {}

 private:
  friend class SceneNode;
  friend class Engine;
  SceneNode* node_ = nullptr;
  bool enabled_ = true;
  bool started_ = false;
};

template <class T>
T* Component::Cast(Component* c) {
  if constexpr (std::is_same_v<T, Renderer>) return c->AsRenderer();
  else if constexpr (std::is_same_v<T, Collider2D>) return c->AsCollider2D();
  else if constexpr (std::is_same_v<T, Graphic>) return c->AsGraphic();
  else if constexpr (std::is_same_v<T, Selectable>) return c->AsSelectable();
  else if constexpr (std::is_same_v<T, Canvas>) return c->AsCanvas();
  else if constexpr (std::is_same_v<T, RectTransform>) return c->AsRectTransform();
  else return dynamic_cast<T*>(c);
}

}  // namespace nf
