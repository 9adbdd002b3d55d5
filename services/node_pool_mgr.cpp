/*
 * Keeps idle nodes as children of one inactive pool node per template path. After Init,
 * AddNodePool must register a path before Get or Recycle can use it; Get moves a node out to the
 * temporary root and Recycle moves it back. The scene tree itself is the record of what is idle,
 * so no separate list has to be kept in step.
 */
#include "services/node_pool_mgr.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "services/res_mgr.h"

namespace nf {

void NodePoolMgr::Init() {
  nodePoolMaps.emplace();
  SceneNode* root = Owner()->FindChild("NodePoolRoot");
  if (!root) {
    root = Owner()->CreateChild("NodePoolRoot");
    root->SetLocalPosition({0, 0, 0});
  }
  nodePoolRoot = root;
  root->SetActive(false);
  // Looked for under the manager's node, created under the pool root.
  SceneNode* temp = Owner()->FindChild("TempItemRoot");
  if (!temp) {
    temp = root->CreateChild("TempItemRoot");
    temp->SetLocalPosition({0, 0, 0});
  }
  tempItemRoot = temp;
  temp->SetActive(false);
}

SceneNode* NodePoolMgr::PoolNode(const std::string& assetPrefabPath) const {
  if (!nodePoolMaps) return nullptr;
  auto it = nodePoolMaps->find(assetPrefabPath);
  return it == nodePoolMaps->end() ? nullptr : it->second.Get();
}

SceneNode* NodePoolMgr::Instantiate(const std::string& assetPrefabPath) {
  auto tpl = ResMgr::Instance().LoadResAsset<NodeTemplate>(assetPrefabPath);
  return tpl ? SceneLoader::Instantiate(*tpl, Owner()) : nullptr;
}

void NodePoolMgr::AddNodePool(const std::string& assetPrefabPath, int count) {
  if (!nodePoolMaps || nodePoolMaps->count(assetPrefabPath)) return;
  SceneNode* pool = nodePoolRoot->CreateChild(assetPrefabPath);
  pool->SetActive(false);
  (*nodePoolMaps)[assetPrefabPath] = pool;
  // The path is registered by now, so after a count of 0 or a missing template Get still finds the
  // pool and tries to instantiate.
  if (count < 1) return;
  auto tpl = ResMgr::Instance().LoadResAsset<NodeTemplate>(assetPrefabPath);
  if (!tpl) return;
  for (int i = 0; i < count; ++i) {
    SceneNode* item = SceneLoader::Instantiate(*tpl, pool);
    item->SetLocalPosition({0, 0, 0});
  }
}

void NodePoolMgr::ClearNodePool(const std::string& assetPrefabPath, int residueCout) {
  SceneNode* pool = PoolNode(assetPrefabPath);
  if (!pool) return;
  // A negative residue counts as 0. With 5 children and a residue of 2, the first three are
  // destroyed.
  size_t keep = static_cast<size_t>(std::max(residueCout, 0));
  while (pool->ChildCount() > keep) Engine::Get().DestroyImmediate(pool->GetChild(0));
}

SceneNode* NodePoolMgr::Get(const std::string& assetPrefabPath) {
  SceneNode* pool = PoolNode(assetPrefabPath);
  if (!pool) return nullptr;
  SceneNode* item = pool->ChildCount() > 0 ? pool->GetChild(0) : Instantiate(assetPrefabPath);
  if (!item) return nullptr;
  // Leaving the pool node is what stops the next Get from handing out the same node.
  item->SetParent(tempItemRoot.Get(), false);
  item->SetLocalPosition({0, 0, 0});
  return item;
}

void NodePoolMgr::Recycle(const std::string& assetPrefabPath, SceneNode* obj) {
  SceneNode* pool = PoolNode(assetPrefabPath);
  if (!pool) {
    Log::Warning("obj not in " + assetPrefabPath + " Pool");
    return;
  }
  if (!obj) {
    Log::Warning("Recycle: no node to put back in the " + assetPrefabPath + " Pool");
    return;
  }
  // The pool is picked by path alone, so callers must pass the path they gave to Get.
  obj->SetParent(pool, false);
  obj->SetLocalPosition({0, 0, 0});
}

NF_REGISTER_COMPONENT(NodePoolMgr);

}  // namespace nf
