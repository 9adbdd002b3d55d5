/*
 * Coroutines that co_await Wait are parked in a map by token, and ResumeDue resumes them once the
 * time it is given reaches their due time. Tasks handed to Spawn sit in a separate list, swept
 * before and after those resumptions. Destroying a task's frame destroys its WaitAwaiter, which
 * calls back into Unpark, so both containers can change while tasks are resumed or destroyed.
 */
#include "engine/task.h"

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"

namespace nf {

TaskScheduler::~TaskScheduler() { Clear(); }

void TaskScheduler::Clear() {
  // Destroying spawned tasks unparks their waits through the awaiters.
  std::vector<SpawnedTask> spawned = std::move(spawned_);
  spawned_.clear();
  spawned.clear();
  // Waits still here belong to coroutines this scheduler does not own; a later Unpark of their
  // tokens erases nothing.
  parked_.clear();
}

uint64_t TaskScheduler::Park(double due, std::coroutine_handle<> handle) {
  uint64_t token = nextToken_++;
  parked_.emplace(token, Parked{due, handle});
  return token;
}

void TaskScheduler::Unpark(uint64_t token) { parked_.erase(token); }

std::optional<double> TaskScheduler::NextDue() const {
  std::optional<double> due;
  for (const auto& [token, parked] : parked_)
    if (!due || parked.due < *due) due = parked.due;
  return due;
}

void TaskScheduler::ResumeDue(double now) {
  // Set before any resumption, so a Wait(500) started at now = 2 falls due at 2.5.
  now_ = now;
  SweepSpawned();
  // Holds tokens, not handles, because one resumption may destroy a coroutine due later in this
  // pass.
  std::vector<std::pair<double, uint64_t>> due;
  for (auto& [token, p] : parked_)
    if (p.due <= now) due.emplace_back(p.due, token);
  // Ties resume in parking order, by token.
  std::sort(due.begin(), due.end());
  for (auto& [when, token] : due) {
    auto it = parked_.find(token);
    if (it == parked_.end()) continue;  // cancelled by an earlier resumption
    std::coroutine_handle<> h = it->second.handle;
    // Erased here because await_resume zeroes the token, after which the awaiter's destructor no
    // longer unparks it.
    parked_.erase(it);
    ++resumed_;
    h.resume();
  }
  SweepSpawned();
}

void LogTaskFailure(const std::exception_ptr& failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& ex) {
    Log::Error(std::string("task failed: ") + ex.what());
  } catch (...) {
    Log::Error("task failed");
  }
}

void TaskScheduler::Spawn(Task task, Ref<Object> owner) {
  if (task.Done()) {
    LogTaskFailure(task.Exception());
    return;
  }
  // Remembered now, because later an empty Ref alone cannot tell a destroyed owner from none
  // given.
  bool hasOwner = static_cast<bool>(owner.Id());
  spawned_.push_back({std::move(task), owner, hasOwner});
}

void TaskScheduler::SweepSpawned() {
  // Pull finished and orphaned tasks out before destroying any of them:
  // destroying a frame may destroy objects whose tasks sit in this list.
  std::vector<SpawnedTask> finished;
  for (size_t i = 0; i < spawned_.size();) {
    SpawnedTask& s = spawned_[i];
    if (s.task.Done() || (s.hasOwner && !s.owner)) {
      finished.push_back(std::move(s));
      spawned_.erase(spawned_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  for (auto& s : finished)
    if (s.task.Done()) LogTaskFailure(s.task.Exception());
}

void WaitAwaiter::await_suspend(std::coroutine_handle<> h) {
  token = scheduler->Park(scheduler->Now() + ms / 1000.0, h);
}

WaitAwaiter Wait(double milliseconds) { return WaitAwaiter(milliseconds, &Engine::Get().Tasks()); }

}  // namespace nf
