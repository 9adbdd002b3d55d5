#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"

namespace nf {

class Engine;
class NullPlatform;

// What one frame took from outside: the primary pointer it read, its key
// and game-controller events, the screen size it ran at and how far its
// clock advanced. One line of an input record:
//   {"frame":12,"dt":0.016666666666666666,"down":true,"x":361.5,"y":940.0,
//    "wheel":0.0,"width":720,"height":1280}
// "frame" counts from 1 and is there for the reader; a replay ignores it.
// A frame with key or controller events adds "events", a list in order:
//   {"key":"Left","down":true,"mods":"shift+ctrl","repeat":true}
//   {"pad":3,"button":"A","down":true}   {"pad":3,"axis":"LeftX","value":-0.5}
//   {"pad":3,"connected":true}
// ("mods" and "repeat" only when there are any). A line without "events" is
// a frame without them, so records made before there were keys replay as
// they did.
struct InputFrame {
  double dt = 0;  // seconds, 0 to 3600
  PointerSample pointer;
  int width = 0;  // pixels
  int height = 0;
  std::vector<InputEvent> events;
};

// One line, without the newline. Numbers round-trip exactly.
std::string InputFrameToJson(int frame, const InputFrame& input);
// Throws std::runtime_error saying what is wrong with `line`.
InputFrame InputFrameFromJson(std::string_view line);

// Records every frame of a run to a file of JSON lines, and/or feeds a
// recorded file back: each frame gets the recorded pointer through the
// engine's pointer override and steps the clock by the recorded time, so a
// headless run with the same seed and the same starting store (drawn
// offscreen or not: both are on the null platform's clock) is reproduced
// frame for frame.
class InputTape {
 public:
  // Either path may be empty. Throws std::runtime_error when the record
  // cannot be created or the replay is unreadable, malformed (FILE:LINE) or
  // empty.
  InputTape(const std::string& recordPath, const std::string& replayPath);
  ~InputTape();
  InputTape(const InputTape&) = delete;
  InputTape& operator=(const InputTape&) = delete;

  // The screen size of the replay's first frame: the run must start at it.
  std::optional<std::pair<int, int>> StartSize() const;
  bool Replaying() const { return !replay_.empty(); }

  // One engine frame with the tape around it. `headless` (may be null) is the
  // platform whose screen size a replay sets. False once the engine wants to
  // stop, the replay has played its last frame or the record cannot be
  // written (the engine then ends with exit code 1).
  bool Frame(Engine& engine, NullPlatform* headless);

 private:
  // False (after one error line) when the line could not be written.
  bool Record(const InputFrame& input);

  std::FILE* record_ = nullptr;
  std::string recordPath_;
  int recorded_ = 0;
  std::vector<InputFrame> replay_;
  size_t next_ = 0;
  bool sizeWarned_ = false;
};

}  // namespace nf
