#include "screens/tween_effect_utils.h"

#include "engine/engine.h"
#include "engine/scene_node.h"

namespace nf {
namespace {

// Ends the sequence with `callBack`; being the last step, the sequence stops
// and is discarded right after it.
void FinishWith(Sequence& seq, std::function<void()> callBack) {
  if (callBack) seq.AppendCallback(std::move(callBack));
}

}  // namespace

void TweenEffectUtils::ShowSpringEffect(SceneNode* node, std::function<void()> callBack) {
  Sequence seq = MakeSequence();
  // With motion reduced the spring is not shown: the view fades in instead,
  // clear already in this frame, before the sequence's first.
  if (MotionReduced() && node) node->SetLocalOpacity(0);
  seq.Append(Tweens::Scale(node, {1, 0.95f, 1}, 0.2f).WhenStill(Still::Bounce))
      .JoinStep(Tweens::FadeInstead(node, 0, 1, 0.2f))
      .Append(Tweens::Scale(node, {1, 1, 1}, 0.05f).WhenStill(Still::Bounce))
      .Append(Tweens::Scale(node, {1, 0.98f, 1}, 0.1f).WhenStill(Still::Bounce))
      .Append(Tweens::Scale(node, {1, 1, 1}, 0.05f).WhenStill(Still::Bounce));
  FinishWith(seq, std::move(callBack));
}

void TweenEffectUtils::ShowMoveToTargetEffect(SceneNode* node, Vec3 startPos, Vec3 endPos, float delay, bool isLocal,
                                              Ease easeType, std::function<void()> callBack, Still still) {
  Sequence seq = MakeSequence();
  auto move = [&](Vec3 to, float duration) { return isLocal ? Tweens::MoveLocal(node, to, duration) : Tweens::MoveWorld(node, to, duration); };
  seq.Append(move(startPos, 0)).Append(move(endPos, delay).SetEase(easeType).WhenStill(still));
  FinishWith(seq, std::move(callBack));
}

void TweenEffectUtils::ShowCloseEffect(SceneNode* content, SceneNode* viewRoot) {
  Ref<SceneNode> root(viewRoot);
  Sequence seq = MakeSequence();
  seq.Append(Tweens::Scale(content, {0.3f, 0.3f, 1}, 0.2f).WhenStill(Still::FadeOut));
  FinishWith(seq, [root] {
    if (root) Engine::Get().Destroy(root.Get());
  });
}

}  // namespace nf
