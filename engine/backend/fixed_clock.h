#pragma once

namespace nf {

// The clock of reproducible runs, the one rule for every platform that does
// not follow real time: each frame's PollEvents advances it by the step, so a
// frame sees the time of the frames before it plus its own step, and a step
// set before a frame is that frame's. Never reads the wall clock.
class FixedClock {
 public:
  static constexpr double DEFAULT_STEP = 1.0 / 60.0;  // seconds

  explicit FixedClock(double step = DEFAULT_STEP) : step_(step) {}
  // Once per frame, from PollEvents.
  void Advance() { now_ += step_; }
  double Now() const { return now_; }
  // Seconds a frame; 0 holds time still.
  void SetStep(double seconds) { step_ = seconds; }
  double Step() const { return step_; }

 private:
  double step_;
  double now_ = 0;
};

}  // namespace nf
