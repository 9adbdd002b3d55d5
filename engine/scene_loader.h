#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/resources.h"
#include "engine/scene_node.h"

namespace nf {

// Creates components from their class names, as written in scene and
// template files (the view controllers too).
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  static bool Register(std::string name, Factory factory);
  // nullptr when no class of that name is registered.
  static std::unique_ptr<Component> Create(std::string_view name);
  static bool Has(std::string_view name);
};

#define NF_REGISTER_COMPONENT(Type)                                                              \
  static const bool nf_registered_##Type [[maybe_unused]] =                                      \
      ::nf::ComponentRegistry::Register(#Type, [] { return std::make_unique<Type>(); })

// What a component sees while its fields are read from a file: node
// references are paths from the file's root, resolved once the whole file is
// built.
class SceneLoadContext {
 public:
  explicit SceneLoadContext(SceneNode* root) : root_(root) {}
  SceneNode* Root() const { return root_; }
  // Calls `assign` with the node at `path` (or nullptr) after the file is built.
  void ResolveNode(std::string path, std::function<void(SceneNode*)> assign);
  void Finish();

  static Vec3 ReadVec3(const nlohmann::json& j, const char* key, Vec3 fallback);
  static Vec2 ReadVec2(const nlohmann::json& j, const char* key, Vec2 fallback);
  static Color ReadColor(const nlohmann::json& j, const char* key, Color fallback);

 private:
  SceneNode* root_;
  std::vector<std::pair<std::string, std::function<void(SceneNode*)>>> pending_;
};

class SceneLoader {
 public:
  // Builds the template's node tree under `parent` (the scene root when null)
  // and returns its root node, named as the template says. Awake runs for
  // every new component, in tree order, once all references are resolved.
  static SceneNode* Instantiate(const NodeTemplate& tpl, SceneNode* parent = nullptr);
  // Builds every top-level node of a scene file under the scene root.
  static bool LoadSceneInto(const NodeTemplate& scene, SceneNode& root);

 private:
  static SceneNode* Build(const nlohmann::json& j, SceneNode* parent, SceneLoadContext& ctx,
                          std::vector<Component*>& created);
  static void BuildContent(SceneNode* node, const nlohmann::json& j, SceneLoadContext& ctx,
                           std::vector<Component*>& created);
};

}  // namespace nf
