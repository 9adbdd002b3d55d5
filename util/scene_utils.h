#pragma once

#include <string_view>

#include "engine/math.h"

namespace nf {

class SceneNode;
class BoxCollider3D;

// Geometry tests and scene helpers without state. The scene helpers run on
// the main loop only.
class SceneUtils {
 public:
  // Whether `point` lies in or on the sphere of squared radius `sqrR` around
  // `center`, in float32; any NaN gives false.
  static bool SphereContant(Vec3 center, float sqrR, Vec3 point);
  // Whether `point` lies in or on the world-space bounding box of `c`.
  // Throws std::invalid_argument when `c` is null.
  static bool BoundContant(const BoxCollider3D* c, Vec3 point);
  // Destroys every child of `parent`, with everything below it, at once.
  static void DestroyAllChildren(SceneNode* parent);
  // Parses "x,y,z" (each a float32 with optional white space around it).
  // Not exactly three parts: `defaultValue`. A part that does not parse is
  // logged and ends the parse: the components before it are set, the rest
  // keep `defaultValue`'s. The const char* form throws
  // std::invalid_argument for a null text.
  static Vec3 StringToVector3(std::string_view vecStr, Vec3 defaultValue);
  static Vec3 StringToVector3(const char* vecStr, Vec3 defaultValue);
};

}  // namespace nf
