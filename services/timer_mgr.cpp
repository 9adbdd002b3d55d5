#include "services/timer_mgr.h"

#include <algorithm>
#include <limits>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/time.h"

namespace nf {

TimerMgr::~TimerMgr() {
  if (!pass_) return;
  // Destroyed from a callback: that callback belongs to one of the nodes.
  pass_->alive = false;
  if (timerNodes) pass_->retired.push_back(std::move(*timerNodes));
}

void TimerMgr::Init() {
  ++generation_;
  // A running callback belongs to one of these nodes: it must outlive the call.
  if (pass_ && timerNodes) pass_->retired.push_back(std::move(*timerNodes));
  timerNodes.emplace();
  removeTimerQueue.clear();
  autoTimerID = 1;
}

int32_t TimerMgr::Schedule(TimerHandler OnTimer, std::any param, int32_t repeat, float interval, float delay) {
  // Written so that not-a-number fails the tests too.
  if (!OnTimer || !(interval >= 0) || !(delay >= 0) || !timerNodes) return 0;
  // 32-bit wrap-around that skips 0, without signed overflow.
  auto next = [](int32_t id) {
    id = id == std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::min() : id + 1;
    return id == 0 ? 1 : id;
  };
  // Once the sequence has come all the way round it may reach timers that
  // still wait: those identifiers are passed over. The table holds fewer
  // than 2^32 - 1 timers, so one is free.
  int32_t id = autoTimerID;
  while (timerNodes->count(id)) id = next(id);
  autoTimerID = next(id);
  auto node = std::make_unique<TimerNode>();
  node->OnTimer = std::move(OnTimer);
  node->param = std::move(param);
  node->interval = interval;
  node->curTime = 0;
  node->nextTriggerTime = delay;
  node->timerID = id;
  node->repeat = repeat <= 0 ? -1 : repeat;
  node->isCancel = false;
  (*timerNodes)[id] = std::move(node);
  // Its first pass is the next frame's, which then knows when it is due.
  if (Engine::Exists()) Engine::Get().WakeWithin(0);
  return id;
}

int32_t TimerMgr::Schedule(TimerHandler OnTimer, int32_t repeat, float interval, float delay) {
  return Schedule(std::move(OnTimer), std::any{}, repeat, interval, delay);
}

int32_t TimerMgr::ScheduleOnce(TimerHandler OnTimer, std::any param, float delay) {
  return Schedule(std::move(OnTimer), std::move(param), 1, 0, delay);
}

int32_t TimerMgr::ScheduleOnce(TimerHandler OnTimer, float delay) {
  return Schedule(std::move(OnTimer), std::any{}, 1, 0, delay);
}

void TimerMgr::UnShedule(int32_t timerID) {
  if (!timerNodes) return;
  auto it = timerNodes->find(timerID);
  if (it == timerNodes->end()) return;
  it->second->isCancel = true;
  removeTimerQueue.push_back(timerID);
}

void TimerMgr::Update() {
  if (!timerNodes || pass_) return;
  Pass pass;
  pass_ = &pass;
  struct PassEnd {
    TimerMgr* mgr;
    Pass& pass;
    ~PassEnd() {
      if (pass.alive) mgr->pass_ = nullptr;
    }
  } passEnd{this, pass};
  uint64_t generation = generation_;
  // The walk covers the timers that existed when the pass began.
  walk_.clear();
  for (auto& [id, node] : *timerNodes) walk_.push_back(id);
  for (int32_t id : walk_) {
    auto it = timerNodes->find(id);
    if (it == timerNodes->end()) continue;
    TimerNode& node = *it->second;
    if (node.isCancel) continue;
    node.curTime += Time::deltaTime();
    if (node.curTime < node.nextTriggerTime) continue;
    // The handler may schedule or cancel timers; `node` stays valid because
    // removal waits for the end of the pass.
    node.OnTimer(node.param);
    if (!pass.alive) return;  // the scheduler is gone: touch nothing of it
    if (generation_ != generation) return;  // Init ran: `node` and the walk are stale
    node.nextTriggerTime = node.interval;
    node.curTime = 0;
    if (node.repeat == -1) continue;
    if (--node.repeat == 0) UnShedule(id);
  }
  for (int32_t id : removeTimerQueue) timerNodes->erase(id);
  removeTimerQueue.clear();
  // A loop that waits while nothing moves wakes for the next timer.
  double next = -1;
  for (auto& [id, node] : *timerNodes)
    if (!node->isCancel) {
      double left = std::max(0.0f, node->nextTriggerTime - node->curTime);
      if (next < 0 || left < next) next = left;
    }
  if (next >= 0 && Time::timeScale() > 0) Engine::Get().WakeWithin(next / Time::timeScale());
}

NF_REGISTER_COMPONENT(TimerMgr);

}  // namespace nf
