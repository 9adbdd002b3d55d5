/*
 * Plays sequences of timed steps, frame by frame. TweenRunner::Update hands the frame's seconds to
 * each live SequenceState, which adds them up and passes the time since the step began to the
 * tweeners of its current Step. A Sequence shares that state with the runner, so steps added or a
 * Kill made through the handle act on what the runner plays. The runner lets go of a state once it
 * is killed or ended.
 */
#include "engine/tween.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/scene_node.h"

namespace nf {

float Evaluate(Ease ease, float t) {
  // A frame that overshoots the end gives t above 1; clamping lands the value exactly on its
  // target.
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear: return t;
    // Both Out curves start fast and slow down: at t = 0.5 this gives 0.75 and OutCubic 0.875.
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::OutCubic: return 1 - (1 - t) * (1 - t) * (1 - t);
  }
  return t;
}

namespace {

class IntervalTweener : public Tweener {
 public:
  explicit IntervalTweener(float seconds) : seconds_(seconds) {}
  float Duration() const override { return seconds_; }
  Status Advance(float elapsed) override { return elapsed >= seconds_ ? Status::Done : Status::Running; }

 private:
  float seconds_;
};

class CallbackTweener : public Tweener {
 public:
  explicit CallbackTweener(std::function<void()> callback) : callback_(std::move(callback)) {}
  // With no length of its own, a callback alone in its step passes all the leftover time on to the
  // next step.
  float Duration() const override { return 0; }
  Status Advance(float) override {
    callback_();
    return Status::Done;
  }

 private:
  std::function<void()> callback_;
};

class FadeTweener : public Tweener {
 public:
  FadeTweener(SceneNode* node, float from, float to, float duration)
      : node_(node), from_(from), to_(to), duration_(duration) {}
  float Duration() const override { return duration_; }
  Status Advance(float elapsed) override {
    SceneNode* node = node_.Get();
    if (!node) return Status::Gone;
    // A zero or negative duration counts as finished at once, which also avoids dividing by zero.
    float progress = duration_ <= 0 ? 1 : elapsed / duration_;
    bool show = progress < 1 && MotionReduced();
    // Opacity is written only while the fade shows, once when reduced motion is switched off
    // midway, and at the end; otherwise the node keeps the opacity it has. From 0.2 to 0.8 over 2
    // seconds, elapsed 0.5 gives progress 0.25 and opacity 0.35.
    if (show || faded_ || progress >= 1) node->SetLocalOpacity(show ? from_ + (to_ - from_) * progress : 1);
    faded_ = show;
    return progress < 1 ? Status::Running : Status::Done;
  }

 private:
  Ref<SceneNode> node_;
  float from_, to_, duration_;
  bool faded_ = false;
};

// A node property read through a getter and written through a setter.
Tween<Vec3> NodeTween(SceneNode* node, Vec3 (SceneNode::*get)() const, void (SceneNode::*set)(Vec3), Vec3 to,
                      float duration) {
  // Without a node the tween only takes its time.
  NF_CHECK_OR(node, "null node", TweenValue<Vec3>(nullptr, [] { return Vec3{}; }, [](Vec3) {}, to, duration));
  // The lambdas below dereference this Ref without a check; they rely on PropertyTweener testing
  // that its target is alive before it calls either one.
  Ref<SceneNode> ref(node);
  return TweenValue<Vec3>(
      node, [ref, get] { return (ref.Get()->*get)(); }, [ref, set](Vec3 v) { (ref.Get()->*set)(v); }, to, duration);
}

}  // namespace

bool MotionReduced() { return Engine::Exists() && Engine::Get().reducedMotion; }

Ref<Object> NodeRef(SceneNode* node) { return Ref<Object>(node); }

void SetNodeOpacity(const Ref<Object>& node, float opacity) {
  // Does nothing when the object is gone or is not a SceneNode.
  if (auto* n = dynamic_cast<SceneNode*>(node.Get())) n->SetLocalOpacity(opacity);
}

namespace Tweens {

Tween<Vec3> MoveWorld(SceneNode* node, Vec3 to, float duration) {
  return NodeTween(node, &SceneNode::WorldPosition, &SceneNode::SetWorldPosition, to, duration).AsMotion(node);
}

Tween<Vec3> MoveLocal(SceneNode* node, Vec3 to, float duration) {
  return NodeTween(node, &SceneNode::LocalPosition, &SceneNode::SetLocalPosition, to, duration).AsMotion(node);
}

Tween<Vec3> Scale(SceneNode* node, Vec3 to, float duration) {
  return NodeTween(node, &SceneNode::LocalScale, &SceneNode::SetLocalScale, to, duration).AsMotion(node);
}

std::shared_ptr<Tweener> FadeInstead(SceneNode* node, float from, float to, float duration) {
  return std::make_shared<FadeTweener>(node, from, to, duration);
}

Tween<float> Float(Object* target, std::function<float()> get, std::function<void(float)> set, float to,
                   float duration) {
  return TweenValue<float>(target, std::move(get), std::move(set), to, duration);
}

}  // namespace Tweens

struct Step {
  std::vector<std::shared_ptr<Tweener>> tweeners;
  std::vector<Tweener::Status> status;
  // The longest tweener that did not end early.
  float Duration() const {
    float d = 0;
    // Reads status by tweener index, so it needs the statuses that Advance assigns when the step
    // starts.
    for (size_t i = 0; i < tweeners.size(); ++i)
      if (status[i] != Tweener::Status::Gone) d = std::max(d, tweeners[i]->Duration());
    return d;
  }
};

struct SequenceState {
  std::vector<Step> steps;
  std::vector<std::function<void()>> onComplete;
  size_t current = 0;
  float elapsed = 0;
  bool stepStarted = false;
  bool killed = false;
  bool ended = false;
  uint64_t createdFrame = 0;

  // Advances by dt; false once the sequence has ended (finished or killed).
  bool Advance(float dt) {
    // One long frame can run through several steps. With steps of 0.1 seconds, a callback and 0.5
    // seconds, a dt of 0.25 ends the first with 0.15 left over, runs the callback, and starts the
    // third at elapsed 0.15.
    while (!killed && current < steps.size()) {
      Step& step = steps[current];
      if (!stepStarted) {
        step.status.assign(step.tweeners.size(), Tweener::Status::Running);
        for (auto& t : step.tweeners) t->Start();
        stepStarted = true;
      }
      elapsed += dt;
      bool allEnded = true;
      for (size_t i = 0; i < step.tweeners.size(); ++i) {
        if (step.status[i] != Tweener::Status::Running) continue;
        step.status[i] = step.tweeners[i]->Advance(elapsed);
        // A callback run by that tweener may have killed the sequence, so the tweeners after it
        // must not advance.
        if (killed) return false;
        allEnded = allEnded && step.status[i] != Tweener::Status::Running;
      }
      float duration = step.Duration();
      // A tweener that answers Done early still holds the step for its full Duration, so the time
      // carried over below cannot be negative.
      if (!allEnded || elapsed < duration) return true;
      // Time left over carries into the next step.
      dt = elapsed - duration;
      elapsed = 0;
      stepStarted = false;
      ++current;
    }
    if (killed) return false;
    // A sequence with no steps gets here on its first Advance and completes at once.
    for (auto& cb : onComplete) cb();
    return false;
  }
};

Sequence& Sequence::AppendStep(std::shared_ptr<Tweener> tweener) {
  NF_CHECK_OR(state_, "a sequence not made by MakeSequence", *this);
  NF_CHECK_OR(tweener, "null tweener", *this);
  state_->steps.push_back({});
  state_->steps.back().tweeners.push_back(std::move(tweener));
  return *this;
}

Sequence& Sequence::JoinStep(std::shared_ptr<Tweener> tweener) {
  NF_CHECK_OR(state_, "a sequence not made by MakeSequence", *this);
  NF_CHECK_OR(tweener, "null tweener", *this);
  // With no step to join, the tweener opens the first one.
  if (state_->steps.empty()) return AppendStep(std::move(tweener));
  state_->steps.back().tweeners.push_back(std::move(tweener));
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) { return AppendStep(std::make_shared<IntervalTweener>(seconds)); }

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
  return AppendStep(std::make_shared<CallbackTweener>(std::move(callback)));
}

Sequence& Sequence::OnComplete(std::function<void()> callback) {
  NF_CHECK_OR(state_, "a sequence not made by MakeSequence", *this);
  state_->onComplete.push_back(std::move(callback));
  return *this;
}

void Sequence::Kill() {
  // Only sets a flag, so it can be called from a callback while the sequence is advancing; the
  // runner drops the state in Update.
  if (state_) state_->killed = true;
}

bool Sequence::IsActive() const { return state_ && !state_->killed && !state_->ended; }

TweenRunner::~TweenRunner() { Clear(); }

Sequence TweenRunner::NewSequence() {
  Sequence s;
  s.state_ = std::make_shared<SequenceState>();
  s.state_->createdFrame = frameCount_;
  live_.push_back(s.state_);
  return s;
}

void TweenRunner::Update(float deltaTime) {
  // Sequences built by callbacks during this pass wait for the next frame.
  auto current = live_;
  // Walks a copy of the list, because a callback that makes a sequence grows live_ and would
  // invalidate iterators into it.
  for (auto& s : current) {
    // A sequence made while the counter reads 10 is skipped until it reads something else, so the
    // frame that built it takes no time from it.
    if (s->killed || s->createdFrame == frameCount_) continue;
    if (!s->Advance(deltaTime)) s->ended = true;
  }
  std::erase_if(live_, [](const std::shared_ptr<SequenceState>& s) { return s->killed || s->ended; });
}

void TweenRunner::Clear() {
  // Handles outside may outlive the list; the flag makes their IsActive answer false.
  for (auto& s : live_) s->ended = true;
  live_.clear();
}

Sequence MakeSequence() { return Engine::Get().Tweens().NewSequence(); }

}  // namespace nf
