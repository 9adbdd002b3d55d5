/*
 * Builds node trees from JSON templates and scenes, creating components by registered name. Build
 * makes a node and applies its fields; BuildContent attaches and loads its components, then calls
 * Build for the children, and both gather the new components in `created`. Node references wait in
 * a SceneLoadContext until Finish looks them up under its root. Awake runs last, over the whole
 * list, when the tree stands and its references are assigned.
 */
#include "engine/scene_loader.h"

#include <map>

#include "engine/engine.h"
#include "engine/log.h"

namespace nf {
namespace {

// A function-local static is built on first use, which matters because components register from
// static initializers in other source files, whose order is not fixed. std::less<> lets find take
// a string_view directly.
std::map<std::string, ComponentRegistry::Factory, std::less<>>& factories() {
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> f;
  return f;
}

// `refs` must be made from `created` before the first Awake: once a component is destroyed its raw
// pointer dangles, and only the matching Ref tells.
void AwakeAll(const std::vector<Component*>& created, const std::vector<Ref<Component>>& refs) {
  for (size_t i = 0; i < created.size(); ++i) {
    if (!refs[i]) continue;  // destroyed by an earlier Awake
    created[i]->Awake();
  }
}

}  // namespace

bool ComponentRegistry::Register(std::string name, Factory factory) {
  // Registering a name again replaces its earlier factory.
  factories()[std::move(name)] = std::move(factory);
  return true;
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) {
  auto it = factories().find(name);
  return it == factories().end() ? nullptr : it->second();
}

bool ComponentRegistry::Has(std::string_view name) { return factories().find(name) != factories().end(); }

void SceneLoadContext::ResolveNode(std::string path, std::function<void(SceneNode*)> assign) {
  pending_.emplace_back(std::move(path), std::move(assign));
}

void SceneLoadContext::Finish() {
  // `assign` runs for every queued path: an empty one gives nullptr silently, one not found gives
  // nullptr with a warning. It must not call ResolveNode on this context, which would grow the
  // vector being walked.
  for (auto& [path, assign] : pending_) {
    SceneNode* node = path.empty() ? nullptr : root_->Find(path);
    if (!node && !path.empty()) Log::Warning("unresolved node reference " + path);
    assign(node);
  }
  pending_.clear();
}

Vec3 SceneLoadContext::ReadVec3(const nlohmann::json& j, const char* key, Vec3 fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (it->is_number()) {
    float v = it->get<float>();
    return {v, v, v};
  }
  if (!it->is_array() || it->size() < 2) return fallback;
  // Two elements keep the fallback's z: [3, 4] over {0, 0, 1} gives {3, 4, 1}.
  return {(*it)[0].get<float>(), (*it)[1].get<float>(), it->size() > 2 ? (*it)[2].get<float>() : fallback.z};
}

Vec2 SceneLoadContext::ReadVec2(const nlohmann::json& j, const char* key, Vec2 fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array() || it->size() < 2) return fallback;
  return {(*it)[0].get<float>(), (*it)[1].get<float>()};
}

Color SceneLoadContext::ReadColor(const nlohmann::json& j, const char* key, Color fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (it->is_string()) {
    // "#RRGGBB" or "#RRGGBBAA"
    std::string s = it->get<std::string>();
    if (s.size() != 7 && s.size() != 9) return fallback;
    // Two hex digits at offset `o`, scaled to 0..1: in "#FF8000", byte(3) reads "80" and gives 128
    // / 255, about 0.5.
    auto byte = [&](size_t o) { return std::stoi(s.substr(o, 2), nullptr, 16) / 255.0f; };
    return {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
  }
  if (!it->is_array() || it->size() < 3) return fallback;
  return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
          it->size() > 3 ? (*it)[3].get<float>() : 1.0f};
}

namespace {

// Node fields present in `j` override what the node has.
void ApplyNodeFields(SceneNode* node, const nlohmann::json& j) {
  if (j.contains("name")) node->SetName(j["name"].get<std::string>());
  if (j.contains("tag")) node->SetTag(j["tag"].get<std::string>());
  if (j.contains("active")) node->SetActive(j["active"].get<bool>());
  node->SetLocalPosition(SceneLoadContext::ReadVec3(j, "position", node->LocalPosition()));
  node->SetLocalScale(SceneLoadContext::ReadVec3(j, "scale", node->LocalScale()));
  if (j.contains("rotation")) node->SetLocalRotation(j["rotation"].get<float>());
}

}  // namespace

void SceneLoader::BuildContent(SceneNode* node, const nlohmann::json& j, SceneLoadContext& ctx,
                               std::vector<Component*>& created) {
  if (j.contains("components"))
    for (auto& cj : j["components"]) {
      std::string type = cj.value("type", "");
      auto c = ComponentRegistry::Create(type);
      if (!c) {
        Log::Error("unknown component " + type);
        continue;
      }
      Component* raw = node->AttachComponent(std::move(c), false);
      // The node's children do not exist yet, so Load queues node references through `ctx` instead
      // of looking them up.
      raw->Load(cj, ctx);
      created.push_back(raw);
    }
  if (j.contains("children"))
    for (auto& child : j["children"]) Build(child, node, ctx, created);
}

SceneNode* SceneLoader::Build(const nlohmann::json& j, SceneNode* parent, SceneLoadContext& ctx,
                              std::vector<Component*>& created) {
  // An entry that names a template contributes only its node fields; components and children come
  // from the template's data.
  if (!j.contains("template")) {
    SceneNode* node = parent->CreateChild(j.value("name", "Node"));
    ApplyNodeFields(node, j);
    BuildContent(node, j, ctx, created);
    return node;
  }
  // A nested template keeps its own path root; this entry's fields override its root's.
  std::string path = j["template"].get<std::string>();
  auto tpl = Resources::Load<NodeTemplate>(path);
  if (!tpl) {
    Log::Error("missing template " + path);
    return nullptr;
  }
  SceneNode* node = parent->CreateChild(tpl->data.value("name", "Node"));
  // Paths in the template's file start at its own root node, wherever it is placed. `created` is
  // still the caller's list, so Awake waits for the outermost file.
  SceneLoadContext nested(node);
  ApplyNodeFields(node, tpl->data);
  BuildContent(node, tpl->data, nested, created);
  nested.Finish();
  ApplyNodeFields(node, j);
  return node;
}

SceneNode* SceneLoader::Instantiate(const NodeTemplate& tpl, SceneNode* parent) {
  if (!parent) parent = &Engine::Get().Root();
  std::vector<Component*> created;
  SceneNode* node = parent->CreateChild(tpl.data.value("name", "Node"));
  SceneLoadContext ctx(node);
  ApplyNodeFields(node, tpl.data);
  BuildContent(node, tpl.data, ctx, created);
  ctx.Finish();
  std::vector<Ref<Component>> refs(created.begin(), created.end());
  // An Awake may destroy the new node; the Ref then makes this return nullptr instead of a
  // dangling pointer.
  Ref<SceneNode> nodeRef(node);
  AwakeAll(created, refs);
  return nodeRef.Get();
}

bool SceneLoader::LoadSceneInto(const NodeTemplate& scene, SceneNode& root) {
  if (!scene.data.contains("nodes")) return false;
  std::vector<Component*> created;
  SceneLoadContext ctx(&root);
  // One context serves the top-level nodes together, so a reference may point to a node listed
  // later.
  for (auto& n : scene.data["nodes"]) Build(n, &root, ctx, created);
  ctx.Finish();
  std::vector<Ref<Component>> refs(created.begin(), created.end());
  AwakeAll(created, refs);
  return true;
}

}  // namespace nf
