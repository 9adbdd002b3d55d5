/*
 * Loads scenes by name from "scenes/" and registers both managers as components; a failed load
 * logs a warning.
 */
#include "services/res_mgr.h"

#include "engine/scene_loader.h"

namespace nf {

void SceneMgr::EnterScene(const std::string& sceneName) {
  if (!Engine::Get().LoadScene("scenes/" + sceneName)) Log::Warning("加载资源不存在assetName=scenes/" + sceneName);
}

NF_REGISTER_COMPONENT(ResMgr);
NF_REGISTER_COMPONENT(SceneMgr);

}  // namespace nf
