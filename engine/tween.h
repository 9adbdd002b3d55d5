#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace nf {

class SceneNode;

enum class Ease { Linear, OutQuad, OutCubic };
float Evaluate(Ease ease, float t);

// One thing a step of a sequence does: animate a property, wait, or call.
// Every tweener of a step starts together: Start once when the step begins,
// then Advance every frame with the seconds since then, until it answers Done
// or Gone. The step ends once all of them have and its time has reached the
// longest Duration among those that did not answer Gone.
class Tweener {
 public:
  enum class Status { Running, Done, Gone };
  virtual ~Tweener() = default;
  // Seconds from the step's start to this tweener's end.
  virtual float Duration() const = 0;
  virtual void Start() {}
  // Gone: ended early, its target destroyed; it no longer holds the step.
  virtual Status Advance(float elapsed) = 0;
};

// Whether the running engine shows motion reduced (Engine::reducedMotion).
bool MotionReduced();

// How a move or a scale of a node shows while motion is reduced: never on
// its way, and never as a jump the player sees. In every case the tween
// takes its whole duration and calls its completion at the same moment as
// with motion shown; fades are linear, over the node's opacity
// (SceneNode::SetLocalOpacity), and end with the node opaque again.
enum class Still {
  // Fades out where it starts over the first half, and in at its end over
  // the second: a move from one place in sight to another.
  FadeOutIn,
  // Fades out where it starts; at its end it is at its end value: a move or
  // a scale that takes the node out of sight (gone, hidden, off screen).
  FadeOut,
  // At its end value from its start, fading in: one that brings a node
  // into sight.
  FadeIn,
  // Its start value until its end, then the end value: a node that nobody
  // sees meanwhile.
  Hold,
  // Never written: a squash or a spring that comes back to where it began.
  Bounce,
};

// The node a fade shows on: the object of the id, when it is a node.
void SetNodeOpacity(const Ref<Object>& node, float opacity);
Ref<Object> NodeRef(SceneNode* node);

// Animates one value of a target object from wherever it is when its step
// starts to `to`. Once the target is gone the tweener ends quietly, neither
// writing again nor calling its completion; the rest of its sequence goes on.
template <class V>
class PropertyTweener : public Tweener {
 public:
  PropertyTweener(Ref<Object> target, std::function<V()> get, std::function<void(V)> set, V to, float duration)
      : target_(target), get_(std::move(get)), set_(std::move(set)), to_(to), duration_(duration) {}

  float Duration() const override { return duration_; }
  void Start() override {
    if (Alive()) from_ = get_();
  }
  Status Advance(float elapsed) override {
    if (!Alive()) return Status::Gone;
    float progress = duration_ <= 0 ? 1 : elapsed / duration_;
    if (motion && MotionReduced()) {
      ShowStill(progress);
    } else {
      // Motion shown again after a fade began (the setting switched off).
      if (faded_) SetNodeOpacity(motionNode, 1);
      faded_ = false;
      set_(Lerp(from_, to_, Evaluate(ease, progress)));
    }
    // A fade ends opaque even when no frame fell inside it (one long frame)
    // and whatever its caller set before its start.
    if (progress >= 1 && motion && Fades()) SetNodeOpacity(motionNode, 1);
    if (progress < 1) return Status::Running;
    if (onComplete) onComplete();
    return Status::Done;
  }

  Ease ease = Ease::OutQuad;
  std::function<void()> onComplete;
  // A node's position or scale (or its picture's size): what reduced motion
  // never shows on its way, but as `still` says, on `motionNode`.
  bool motion = false;
  Still still = Still::FadeOutIn;
  Ref<Object> motionNode;

 private:
  bool Alive() const { return !target_.Id() || target_; }
  bool Fades() const { return still == Still::FadeOutIn || still == Still::FadeOut || still == Still::FadeIn; }
  void Fade(float opacity) {
    SetNodeOpacity(motionNode, opacity);
    faded_ = true;
  }
  void ShowStill(float progress) {
    if (progress >= 1) {
      if (still != Still::Bounce) set_(to_);
      if (faded_) SetNodeOpacity(motionNode, 1);
      faded_ = false;
      return;
    }
    switch (still) {
      case Still::FadeOutIn:
        if (progress >= 0.5f) SetEndOnce();
        Fade(progress < 0.5f ? 1 - 2 * progress : 2 * progress - 1);
        break;
      case Still::FadeOut: Fade(1 - progress); break;
      case Still::FadeIn:
        SetEndOnce();
        Fade(progress);
        break;
      case Still::Hold:
      case Still::Bounce: break;
    }
  }
  void SetEndOnce() {
    if (!atEnd_) set_(to_);
    atEnd_ = true;
  }
  Ref<Object> target_;
  std::function<V()> get_;
  std::function<void(V)> set_;
  V from_{};
  V to_;
  float duration_;
  bool faded_ = false;
  bool atEnd_ = false;
};

// A property tweener as built by the factories below, to be refined
// (SetEase, OnComplete) and then handed to a Sequence.
template <class V>
class Tween {
 public:
  explicit Tween(std::shared_ptr<PropertyTweener<V>> tweener) : tweener_(std::move(tweener)) {}
  Tween& SetEase(Ease e) {
    tweener_->ease = e;
    return *this;
  }
  // Called once the value has reached its end (not when the target died first).
  Tween& OnComplete(std::function<void()> f) {
    tweener_->onComplete = std::move(f);
    return *this;
  }
  // Marks it as motion of `node` (its position or scale, or its picture's
  // size), which reduced motion shows as `still` says.
  Tween& AsMotion(SceneNode* node, Still still = Still::FadeOutIn) {
    tweener_->motion = true;
    tweener_->motionNode = NodeRef(node);
    tweener_->still = still;
    return *this;
  }
  // How a motion shows with motion reduced.
  Tween& WhenStill(Still still) {
    tweener_->still = still;
    return *this;
  }
  std::shared_ptr<Tweener> Get() const { return tweener_; }

 private:
  std::shared_ptr<PropertyTweener<V>> tweener_;
};

// Any value of `target` read through `get` and written through `set`.
template <class V>
Tween<V> TweenValue(Object* target, std::function<V()> get, std::function<void(V)> set, V to, float duration) {
  return Tween<V>(std::make_shared<PropertyTweener<V>>(Ref<Object>(target), std::move(get), std::move(set), to, duration));
}

// The node properties the game animates.
namespace Tweens {
Tween<Vec3> MoveWorld(SceneNode* node, Vec3 to, float duration);
Tween<Vec3> MoveLocal(SceneNode* node, Vec3 to, float duration);
Tween<Vec3> Scale(SceneNode* node, Vec3 to, float duration);
// With motion reduced, the node's opacity from `from` to `to`, in place of a
// motion that shows nothing then (a Still::Bounce); with motion shown it
// only takes its time. Opaque again at its end. For Sequence::AppendStep
// and JoinStep.
std::shared_ptr<Tweener> FadeInstead(SceneNode* node, float from, float to, float duration);
// A float read from `get` when the step starts and written through `set`.
Tween<float> Float(Object* target, std::function<float()> get, std::function<void(float)> set, float to,
                   float duration);
}  // namespace Tweens

struct SequenceState;
class TweenRunner;

// A handle on a list of steps, each a group of tweeners that run in parallel;
// the next step starts when the longest of them ends, and time left over in
// that frame carries into it (so zero-length steps run at once). A sequence
// starts counting time in the frame after it was built.
class Sequence {
 public:
  Sequence() = default;
  // Starts a new step with this tween.
  template <class V>
  Sequence& Append(const Tween<V>& tween) {
    return AppendStep(tween.Get());
  }
  // Adds this tween to the last step.
  template <class V>
  Sequence& Join(const Tween<V>& tween) {
    return JoinStep(tween.Get());
  }
  // A step that only waits.
  Sequence& AppendInterval(float seconds);
  // A step that only calls.
  Sequence& AppendCallback(std::function<void()> callback);
  Sequence& AppendStep(std::shared_ptr<Tweener> tweener);
  Sequence& JoinStep(std::shared_ptr<Tweener> tweener);
  // Called, in order, once the last step has ended (not after Kill).
  Sequence& OnComplete(std::function<void()> callback);
  // Stops at once; no further tweener advances and no callback runs.
  void Kill();
  // Not yet ended nor killed.
  bool IsActive() const;

 private:
  friend class TweenRunner;
  std::shared_ptr<SequenceState> state_;
};

// Advances the engine's live sequences once a frame, after the triggers and
// before the waits.
class TweenRunner {
 public:
  // `frameCount` is the engine's frame counter, read to hold new sequences
  // back until the frame after they were built.
  explicit TweenRunner(const uint64_t& frameCount) : frameCount_(frameCount) {}
  ~TweenRunner();
  Sequence NewSequence();
  void Update(float deltaTime);
  // Ends every sequence without callbacks.
  void Clear();
  size_t ActiveCount() const { return live_.size(); }

 private:
  const uint64_t& frameCount_;
  std::vector<std::shared_ptr<SequenceState>> live_;
};

// A new, empty sequence on the running engine that plays on its own.
Sequence MakeSequence();

}  // namespace nf
