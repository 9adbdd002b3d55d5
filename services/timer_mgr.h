#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "startup/singleton.h"

namespace nf {

using TimerHandler = std::function<void(const std::any& param)>;

// Runs callbacks after a delay, once or repeatedly, in game time, from its
// per-frame pass on the main loop.
class TimerMgr : public SceneSingleton<TimerMgr> {
 public:
  class TimerNode {
   public:
    int32_t timerID = 0;
    TimerHandler OnTimer;
    std::any param;
    int32_t repeat = 0;
    float nextTriggerTime = 0;
    float curTime = 0;
    float interval = 0;
    bool isCancel = false;
  };

  // Forgets every timer. From a callback the pass ends after that callback;
  // the timers it forgot, its own included, are freed once the pass is over.
  void Init();
  // Returns the timer's identifier, or 0 when refused (no callback, an
  // interval or delay that is negative or not a number). repeat <= 0 fires
  // until cancelled. Identifiers follow the wrapping sequence, skipping 0 and
  // any that still name a live timer.
  int32_t Schedule(TimerHandler OnTimer, std::any param, int32_t repeat, float interval, float delay);
  int32_t Schedule(TimerHandler OnTimer, int32_t repeat, float interval, float delay);
  int32_t ScheduleOnce(TimerHandler OnTimer, std::any param, float delay);
  int32_t ScheduleOnce(TimerHandler OnTimer, float delay);
  void UnShedule(int32_t timerID);

  // The per-frame pass. Timers scheduled from a callback first take part in
  // the next frame's pass. A callback may destroy the scheduler (its node
  // included): the pass then ends after that callback.
  void Update() override;
  ~TimerMgr() override;

  // For tests and tools.
  bool Has(int32_t timerID) const { return timerNodes && timerNodes->count(timerID) > 0; }
  size_t Count() const { return timerNodes ? timerNodes->size() : 0; }
  void SetNextIdForTesting(int32_t id) { autoTimerID = id; }

 private:
  std::optional<std::map<int32_t, std::unique_ptr<TimerNode>>> timerNodes;
  int32_t autoTimerID = 1;
  std::vector<int32_t> removeTimerQueue;
  std::vector<int32_t> walk_;
  // Bumped by Init, so a pass sees that its timers were replaced.
  uint64_t generation_ = 0;
  // What a running pass needs to outlive the scheduler: the timers that Init
  // or destruction took away while a callback of theirs ran, and whether the
  // scheduler still exists. Held by the pass; null between passes.
  struct Pass {
    bool alive = true;
    std::vector<std::map<int32_t, std::unique_ptr<TimerNode>>> retired;
  };
  Pass* pass_ = nullptr;
};

}  // namespace nf
