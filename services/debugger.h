#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace nf {

// The program's log call and the optional on-screen log overlay.
class Debugger : public Component {
 public:
  // Writes `message` to the platform log and, when the overlay exists, keeps
  // it for display. Safe from any thread: lines from other threads reach the
  // overlay on the main loop.
  static void Log(std::string_view message);
  // An absent message throws std::invalid_argument, whether it comes as a
  // null pointer or as nullptr itself.
  static void Log(const char* message);
  // A `char*` would otherwise pick the template below and format the pointer.
  static void Log(char* message) { Log(static_cast<const char*>(message)); }
  static void Log(std::nullptr_t);
  static void Log(const std::string& message) { Log(std::string_view(message)); }
  template <class T>
  static void Log(const T& value) {
    Log(std::string_view(fmt::format("{}", value)));
  }
  static Debugger* Instance();

  // The overlay keeps the newest lines only, so a long session does not grow it.
  static constexpr size_t MAX_LINES = 2000;

  void Init();
  void Update() override;
  void OnGui() override;
  bool DrawsGui() const override { return true; }
  void OnDestroy() override;
  // The lines in the order the log window lists them, newest first.
  std::vector<std::string_view> WindowLines() const;

  // Oldest first; the window lists them newest first (WindowLines).
  std::deque<std::string> lines;  // oldest first; a deque so trimming the front is cheap
  bool isDebugWindowShow = false;
  float timeDelta = 0.5f;
  double prevComputeTime = 0;
  int iFrameCount = 0;
  float fps = 0;
  Vec2 errorInfoPos{};

 private:
  void DrainOtherThreads();
  void Keep(std::string line);
  void DebugErrorWindow(int id);
};

}  // namespace nf
