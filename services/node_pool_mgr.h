#pragma once

#include <map>
#include <optional>
#include <string>

#include "startup/singleton.h"

namespace nf {

// Ready-made instances of node templates, one pool per template path, under
// an inactive root. Pooled nodes are the pool node's children, reused first
// in, first out.
class NodePoolMgr : public SceneSingleton<NodePoolMgr> {
 public:
  void Init();
  void AddNodePool(const std::string& assetPrefabPath, int count);
  void ClearNodePool(const std::string& assetPrefabPath, int residueCout);
  // A pooled instance (or a new one when the pool is empty), parked on the
  // inactive "TempItemRoot"; nullptr for an unregistered path.
  SceneNode* Get(const std::string& assetPrefabPath);
  void Recycle(const std::string& assetPrefabPath, SceneNode* obj);

  SceneNode* PoolNode(const std::string& assetPrefabPath) const;
  SceneNode* NodePoolRoot() const { return nodePoolRoot.Get(); }
  SceneNode* TempItemRoot() const { return tempItemRoot.Get(); }

 private:
  SceneNode* Instantiate(const std::string& assetPrefabPath);

  Ref<SceneNode> nodePoolRoot;
  std::optional<std::map<std::string, Ref<SceneNode>>> nodePoolMaps;
  Ref<SceneNode> tempItemRoot;
};

}  // namespace nf
