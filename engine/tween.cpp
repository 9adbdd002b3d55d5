#include "engine/tween.h"

#include <algorithm>

#include "engine/scene_node.h"
#include "engine/time.h"

namespace nf {

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::OutCubic: return 1 - (1 - t) * (1 - t) * (1 - t);
  }
  return t;
}

namespace Tweens {
namespace {
TweenSpec Make(Ref<Object> target, float duration, std::function<std::function<void(float)>()> begin) {
  TweenSpec tween;
  tween.target = target;
  tween.duration = duration;
  tween.begin = std::move(begin);
  return tween;
}
}  // namespace

TweenSpec MoveWorld(SceneNode* node, Vec3 to, float duration) {
  Ref<SceneNode> ref(node);
  return Make(ref.Get(), duration, [ref, to] {
            Vec3 from = ref->WorldPosition();
            return std::function<void(float)>([ref, from, to](float t) { ref->SetWorldPosition(Lerp(from, to, t)); });
          });
}

TweenSpec MoveLocal(SceneNode* node, Vec3 to, float duration) {
  Ref<SceneNode> ref(node);
  return Make(ref.Get(), duration, [ref, to] {
            Vec3 from = ref->LocalPosition();
            return std::function<void(float)>([ref, from, to](float t) { ref->SetLocalPosition(Lerp(from, to, t)); });
          });
}

TweenSpec Scale(SceneNode* node, Vec3 to, float duration) {
  Ref<SceneNode> ref(node);
  return Make(ref.Get(), duration, [ref, to] {
            Vec3 from = ref->LocalScale();
            return std::function<void(float)>([ref, from, to](float t) { ref->SetLocalScale(Lerp(from, to, t)); });
          });
}

TweenSpec Float(Object* target, std::function<float()> get, std::function<void(float)> set, float to, float duration) {
  return Make(target, duration, [get, set, to] {
            float from = get();
            return std::function<void(float)>([set, from, to](float t) { set(from + (to - from) * t); });
          });
}

}  // namespace Tweens

struct Group {
  std::vector<TweenSpec> tweens;
  std::vector<std::function<void()>> callbacks;
  float Duration() const {
    float d = 0;
    for (auto& t : tweens) d = std::max(d, t.duration);
    return d;
  }
};

struct SequenceState {
  std::vector<Group> groups;
  std::vector<std::function<void()>> onComplete;
  size_t current = 0;
  float elapsed = 0;
  bool started = false;  // the current group's tweens have captured their start
  std::vector<std::function<void(float)>> appliers;
  std::vector<bool> finished;
  bool killed = false;
  uint64_t createdFrame = 0;
};

namespace {
std::vector<std::shared_ptr<SequenceState>>& live() {
  static std::vector<std::shared_ptr<SequenceState>> l;
  return l;
}

bool TargetsAlive(const Group& g) {
  for (auto& t : g.tweens)
    if (t.target.Id() && !t.target) return false;
  return true;
}

// Advances one sequence by dt; false when it has ended (finished or stopped).
bool Advance(SequenceState& s, float dt) {
  while (!s.killed && s.current < s.groups.size()) {
    Group& g = s.groups[s.current];
    if (!TargetsAlive(g)) return false;
    if (!s.started) {
      s.appliers.clear();
      s.finished.assign(g.tweens.size(), false);
      for (auto& t : g.tweens) s.appliers.push_back(t.begin());
      s.started = true;
    }
    s.elapsed += dt;
    dt = 0;
    for (size_t i = 0; i < g.tweens.size(); ++i) {
      if (s.finished[i]) continue;
      TweenSpec& t = g.tweens[i];
      float progress = t.duration <= 0 ? 1 : s.elapsed / t.duration;
      s.appliers[i](Evaluate(t.ease, progress));
      if (progress >= 1) {
        s.finished[i] = true;
        if (t.onComplete) t.onComplete();
        if (s.killed || !TargetsAlive(g)) return false;
      }
    }
    float duration = g.Duration();
    if (s.elapsed < duration) return true;
    for (auto& cb : g.callbacks) {
      cb();
      if (s.killed) return false;
    }
    // Time left over carries into the next step, so zero-length steps run at once.
    dt = s.elapsed - duration;
    s.elapsed = 0;
    s.started = false;
    ++s.current;
  }
  if (s.killed) return false;
  for (auto& cb : s.onComplete) cb();
  return false;
}

}  // namespace

Sequence& Sequence::Append(TweenSpec tween) {
  state_->groups.push_back({});
  state_->groups.back().tweens.push_back(std::move(tween));
  return *this;
}

Sequence& Sequence::Join(TweenSpec tween) {
  if (state_->groups.empty()) return Append(std::move(tween));
  state_->groups.back().tweens.push_back(std::move(tween));
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
  TweenSpec wait;
  wait.duration = seconds;
  wait.begin = [] { return std::function<void(float)>([](float) {}); };
  return Append(std::move(wait));
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
  state_->groups.push_back({});
  state_->groups.back().callbacks.push_back(std::move(callback));
  return *this;
}

Sequence& Sequence::OnComplete(std::function<void()> callback) {
  state_->onComplete.push_back(std::move(callback));
  return *this;
}

void Sequence::Kill() {
  if (state_) state_->killed = true;
}

bool Sequence::IsActive() const {
  if (!state_ || state_->killed) return false;
  auto& l = live();
  return std::find(l.begin(), l.end(), state_) != l.end();
}

Sequence TweenRunner::NewSequence() {
  Sequence s;
  s.state_ = std::make_shared<SequenceState>();
  s.state_->createdFrame = Time::frameCount;
  live().push_back(s.state_);
  return s;
}

void TweenRunner::Update(float deltaTime) {
  // Sequences built by callbacks during this pass wait for the next frame.
  auto current = live();
  std::vector<SequenceState*> ended;
  for (auto& s : current) {
    if (s->createdFrame == Time::frameCount && !s->killed) continue;
    if (!Advance(*s, deltaTime)) ended.push_back(s.get());
  }
  auto& l = live();
  std::erase_if(l, [&](const std::shared_ptr<SequenceState>& s) {
    return s->killed || std::find(ended.begin(), ended.end(), s.get()) != ended.end();
  });
}

void TweenRunner::Clear() { live().clear(); }

size_t TweenRunner::ActiveCount() { return live().size(); }

}  // namespace nf
