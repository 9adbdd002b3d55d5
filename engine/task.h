#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/object.h"

namespace nf {

class TaskScheduler;

// An eager coroutine: runs at once up to its first suspension and returns to
// its caller there. The Task object owns the coroutine frame; destroying it
// (or the object holding it) cancels the coroutine wherever it is parked and
// takes it out of the scheduler. Awaiting a Task resumes the awaiter when the
// task finishes; an exception escaping the task is rethrown in the awaiter.
// Fire-and-forget: hand the Task to TaskScheduler::Spawn.
class [[nodiscard]] Task {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    bool done = false;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          h.promise().done = true;
          auto next = h.promise().continuation;
          return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return FinalAwaiter{};
    }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }
  };

  Task() = default;
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, nullptr);
    }
    return *this;
  }
  ~Task() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.promise().done; }
  // The exception that ended the task, if any.
  std::exception_ptr Exception() const { return handle_ ? handle_.promise().exception : nullptr; }
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
  }

  bool await_ready() const noexcept { return Done(); }
  void await_suspend(std::coroutine_handle<> awaiter) noexcept { handle_.promise().continuation = awaiter; }
  void await_resume() const {
    if (handle_ && handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

// Parks coroutines until a due time on the game clock and resumes them from
// the main loop; also keeps spawned fire-and-forget tasks alive until they end
// or their owner object is destroyed.
// Logs what a task that nobody awaits ended with ("task failed: ..."); no-op
// for a task that ended cleanly.
void LogTaskFailure(const std::exception_ptr& failure);

class TaskScheduler {
 public:
  ~TaskScheduler();

  // Resumes every wait whose due time is at or before `now` (seconds of game
  // time), in due order; waits parked while this runs are left for later frames.
  void ResumeDue(double now);
  // Keeps `task` alive until it ends; drops it (cancelling it) once `owner`
  // is destroyed, if an owner is given. Exceptions are logged.
  void Spawn(Task task, Ref<Object> owner = {});
  size_t ParkedCount() const { return parked_.size(); }
  // Waits resumed since the scheduler was made.
  uint64_t ResumedCount() const { return resumed_; }
  size_t SpawnedCount() const { return spawned_.size(); }
  double Now() const { return now_; }
  // The earliest due time of a parked wait, seconds of game time; none when
  // nothing is parked.
  std::optional<double> NextDue() const;
  void SetNow(double now) { now_ = now; }
  // Ends every spawned task and forgets every parked wait.
  void Clear();

  // Registration used by the wait awaiter.
  uint64_t Park(double due, std::coroutine_handle<> handle);
  void Unpark(uint64_t token);

 private:
  void SweepSpawned();
  struct Parked {
    double due;
    std::coroutine_handle<> handle;
  };
  struct SpawnedTask {
    Task task;
    Ref<Object> owner;
    bool hasOwner;
  };
  std::map<uint64_t, Parked> parked_;
  std::vector<SpawnedTask> spawned_;
  uint64_t nextToken_ = 1;
  uint64_t resumed_ = 0;
  double now_ = 0;
};

// co_await Wait(ms): resumes on the first frame whose game time is at or past
// now + ms. Uses the current engine's scheduler.
struct WaitAwaiter {
  double ms;
  TaskScheduler* scheduler = nullptr;
  uint64_t token = 0;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() noexcept { token = 0; }
  WaitAwaiter(double ms_, TaskScheduler* s) : ms(ms_), scheduler(s) {}
  WaitAwaiter(const WaitAwaiter&) = delete;
  WaitAwaiter& operator=(const WaitAwaiter&) = delete;
  ~WaitAwaiter() {
    if (token && scheduler) scheduler->Unpark(token);
  }
};

WaitAwaiter Wait(double milliseconds);

}  // namespace nf
