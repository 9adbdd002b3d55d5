/*
 * Tests points against spheres and collider bounds, empties scene nodes and parses vectors from
 * text. The functions share no state; the vector parser leans on ParseFloat32 for each component.
 */
#include "util/scene_utils.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/box_collider_3d.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "util/number_text.h"

namespace nf {

bool SceneUtils::SphereContant(Vec3 center, float sqrR, Vec3 point) {
  float dx = point.x - center.x, dy = point.y - center.y, dz = point.z - center.z;
  float sum = dx * dx + dy * dy;
  sum = sum + dz * dz;
  return sum <= sqrR;
}

bool SceneUtils::BoundContant(const BoxCollider3D* c, Vec3 point) {
  if (!c) throw std::invalid_argument("BoundContant: no collider");
  return c->Bounds().Contains(point);
}

// Child 0 is taken again each round, so the loop ends only because DestroyImmediate has detached
// the child by the time it returns; a deferred destroy would spin here forever.
void SceneUtils::DestroyAllChildren(SceneNode* parent) {
  while (parent->ChildCount() > 0) Engine::Get().DestroyImmediate(parent->GetChild(0));
}

Vec3 SceneUtils::StringToVector3(std::string_view vecStr, Vec3 defaultValue) {
  std::vector<std::string_view> parts;
  // Each comma closes a part, even an empty one: "1,2,3," makes four parts and gives
  // `defaultValue`, while "1,,3" makes three and stops at the empty second, keeping x = 1.
  for (std::string_view rest = vecStr;;) {
    size_t comma = rest.find(',');
    parts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (parts.size() != 3) return defaultValue;
  Vec3 result = defaultValue;
  float* components[3] = {&result.x, &result.y, &result.z};
  for (size_t i = 0; i < 3; ++i) {
    std::optional<float> value = ParseFloat32(parts[i]);
    if (!value) {
      Log::Error(fmt::format("StringToVector3: FormatException: component {} \"{}\" of \"{}\" is not a number", i,
                             parts[i], vecStr));
      return result;
    }
    *components[i] = *value;
  }
  return result;
}

Vec3 SceneUtils::StringToVector3(const char* vecStr, Vec3 defaultValue) {
  // Checked first because building a string_view from a null pointer is undefined.
  if (!vecStr) throw std::invalid_argument("StringToVector3: vecStr is absent");
  return StringToVector3(std::string_view(vecStr), defaultValue);
}

}  // namespace nf
