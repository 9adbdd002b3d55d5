#include "util/scene_utils.h"

#include "engine/engine.h"

namespace nf {

void SceneUtils::DestroyAllChildren(SceneNode* parent) {
  while (parent->ChildCount() > 0) Engine::Get().DestroyImmediate(parent->GetChild(0));
}

}  // namespace nf
