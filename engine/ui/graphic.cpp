/*
 * Loads the fields graphics share; an absent raycastTarget keeps the subclass's default.
 */
#include "engine/ui/graphic.h"

#include "engine/scene_loader.h"

namespace nf {

void Graphic::LoadGraphic(const nlohmann::json& j) {
  color = SceneLoadContext::ReadColor(j, "color", color);
  raycastTarget = j.value("raycastTarget", raycastTarget);
}

}  // namespace nf
