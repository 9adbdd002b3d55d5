#pragma once

#include <functional>

#include "engine/math.h"
#include "engine/tween.h"

namespace nf {

class SceneNode;

// The reusable animations of the screens. Each call builds its own sequence,
// which plays at once on the main loop.
class TweenEffectUtils {
 public:
  // Squashes the height and springs back: 0.4 s in all.
  static void ShowSpringEffect(SceneNode* node, std::function<void()> callBack = nullptr);
  // Places `node` at startPos, then moves it to endPos in `delay` seconds;
  // with motion reduced that move shows as `still` says.
  static void ShowMoveToTargetEffect(SceneNode* node, Vec3 startPos, Vec3 endPos, float delay, bool isLocal = false,
                                     Ease easeType = Ease::Linear, std::function<void()> callBack = nullptr,
                                     Still still = Still::FadeOutIn);
  // The closing animation of a view: its content root shrinks to 0.3 in
  // 0.2 s, then the view's root node is destroyed.
  static void ShowCloseEffect(SceneNode* content, SceneNode* viewRoot);
};

}  // namespace nf
