#pragma once

namespace nf {

class SceneNode;

// Geometry tests and scene helpers without state.
class SceneUtils {
 public:
  // Destroys every child of `parent`, with everything below it, at once.
  static void DestroyAllChildren(SceneNode* parent);
};

}  // namespace nf
