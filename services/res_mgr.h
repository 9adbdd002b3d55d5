#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "engine/resources.h"
#include "startup/singleton.h"

namespace nf {

// Loads resources by path from the resource folder and warns when one is missing.
class ResMgr : public SceneSingleton<ResMgr> {
 public:
  void Init() {}
  // Kinds in use: NodeTemplate, AudioClip, TextAsset. Nothing after a warning
  // when the resource does not exist.
  template <class T>
  std::shared_ptr<T> LoadResAsset(std::string_view assetName) {
    auto asset = Resources::Load<T>(assetName);
    if (!asset) Log::Warning("加载资源不存在assetName=" + std::string(assetName));
    return asset;
  }
};

// Switches the platform to another scene by name ("scenes/" + name).
class SceneMgr : public SceneSingleton<SceneMgr> {
 public:
  void Init() {}
  void EnterScene(const std::string& sceneName);
};

}  // namespace nf
