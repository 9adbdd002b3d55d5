#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace nf {

class SceneNode;

enum class Ease { Linear, OutQuad, OutCubic };
float Evaluate(Ease ease, float t);

// One animated property. `begin` runs when its step starts, reads the start
// value and returns the function that applies eased progress 0..1.
struct TweenSpec {
  Ref<Object> target;  // the tween (and its sequence) stops quietly once this is gone
  float duration = 0;
  Ease ease = Ease::OutQuad;
  std::function<std::function<void(float)>()> begin;
  std::function<void()> onComplete;

  TweenSpec& SetEase(Ease e) {
    ease = e;
    return *this;
  }
  TweenSpec& OnComplete(std::function<void()> f) {
    onComplete = std::move(f);
    return *this;
  }
};

// Factories of the property tweens.
namespace Tweens {
TweenSpec MoveWorld(SceneNode* node, Vec3 to, float duration);
TweenSpec MoveLocal(SceneNode* node, Vec3 to, float duration);
TweenSpec Scale(SceneNode* node, Vec3 to, float duration);
// A float read from `get` when the step starts and written through `set`.
TweenSpec Float(Object* target, std::function<float()> get, std::function<void(float)> set, float to, float duration);
}  // namespace Tweens

struct SequenceState;

// A sequence of steps; each step is a group of tweens and callbacks that run
// in parallel, and the next step starts when the longest of them ends. It
// starts counting time in the frame after it was built.
class Sequence {
 public:
  Sequence() = default;
  // Starts a new step with this tween.
  Sequence& Append(TweenSpec tween);
  // Adds this tween to the last step.
  Sequence& Join(TweenSpec tween);
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> callback);
  Sequence& OnComplete(std::function<void()> callback);
  // Stops at once; no further callbacks.
  void Kill();
  bool IsActive() const;

 private:
  friend class TweenRunner;
  std::shared_ptr<SequenceState> state_;
};

// Advances every live sequence once a frame (engine side).
class TweenRunner {
 public:
  static Sequence NewSequence();
  static void Update(float deltaTime);
  static void Clear();
  static size_t ActiveCount();
};

// Shorthand used by game code: a new, empty sequence that plays on its own.
inline Sequence MakeSequence() { return TweenRunner::NewSequence(); }

}  // namespace nf
