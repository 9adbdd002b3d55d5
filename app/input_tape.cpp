/*
 * Records the input of each frame as a line of JSON, and feeds such a record back in place of live
 * input. The constructor reads and checks the whole replay up front. Frame then hands the next
 * recorded frame to the platform and the engine, runs the engine, and writes down what that frame
 * read. Since recording looks at the input after the frame has run, a replay can itself be
 * recorded. A malformed line is reported by throwing, and the constructor adds the file name and
 * line number.
 */
#include "app/input_tape.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/screen.h"
#include "engine/time.h"

namespace nf {
namespace {

// The same bounds as --window.
constexpr int MIN_SIDE = 64;
constexpr int MAX_SIDE = 8192;
// A frame longer than an hour is no recording of this program.
constexpr double MAX_STEP = 3600;

double FiniteNumber(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) throw std::runtime_error(std::string("\"") + key + "\" must be a number");
  double v = it->get<double>();
  if (!std::isfinite(v)) throw std::runtime_error(std::string("\"") + key + "\" must be finite");
  return v;
}

// The range is tested on 64 bits before narrowing: 4294967396 would otherwise wrap to 100 and pass
// for a valid side.
int Side(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer() || it->get<int64_t>() < MIN_SIDE || it->get<int64_t>() > MAX_SIDE)
    throw std::runtime_error(std::string("\"") + key + "\" must be a whole number of pixels, 64 to 8192");
  return static_cast<int>(it->get<int64_t>());
}

constexpr std::pair<uint8_t, const char*> MOD_NAMES[] = {
    {KeyMod::SHIFT, "shift"}, {KeyMod::CTRL, "ctrl"}, {KeyMod::ALT, "alt"}, {KeyMod::GUI, "gui"}};

// Names come out in table order, so shift and alt together give "shift+alt". A bit without a name
// in the table is not recorded.
std::string ModsText(uint8_t mods) {
  std::string out;
  for (auto [bit, name] : MOD_NAMES)
    if (mods & bit) out += (out.empty() ? "" : "+") + std::string(name);
  return out;
}

uint8_t ModsFromText(const std::string& text) {
  uint8_t mods = KeyMod::NONE;
  size_t start = 0;
  // The test includes the end of the text so that an empty part is seen and refused: both "" and
  // "shift+" yield one. After the last name `start` is one past the size, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('+', start);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + start, end - start);
    bool known = false;
    for (auto [bit, name] : MOD_NAMES)
      if (part == name) {
        mods |= bit;
        known = true;
      }
    if (!known) throw std::runtime_error("\"mods\" must be names from shift, ctrl, alt, gui joined by +");
    start = end + 1;
  }
  return mods;
}

// No field names the kind of event; EventFromJson tells it from which fields are present.
// Modifiers and repeat are written only when set, and the reader treats them as optional.
nlohmann::ordered_json EventToJson(const InputEvent& e) {
  nlohmann::ordered_json j;
  switch (e.kind) {
    case InputEvent::Kind::Key:
      j["key"] = KeyName(e.key);
      j["down"] = e.down;
      if (e.mods != KeyMod::NONE) j["mods"] = ModsText(e.mods);
      if (e.repeat) j["repeat"] = true;
      break;
    case InputEvent::Kind::PadButton:
      j["pad"] = e.pad;
      j["button"] = PadButtonName(e.button);
      j["down"] = e.down;
      break;
    case InputEvent::Kind::PadAxis:
      j["pad"] = e.pad;
      j["axis"] = PadAxisName(e.axis);
      j["value"] = e.value;
      break;
    case InputEvent::Kind::PadAdded:
    case InputEvent::Kind::PadRemoved:
      j["pad"] = e.pad;
      j["connected"] = e.kind == InputEvent::Kind::PadAdded;
      break;
  }
  return j;
}

bool Flag(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

std::string Name(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a name");
  return it->get<std::string>();
}

// The first field found decides the kind: "key", then for a pad "button", "axis" and "connected".
// Names the key and button tables do not know are refused, not skipped, since a replay that
// dropped an event would drift from its recording.
InputEvent EventFromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("an event must be a JSON object");
  if (j.contains("key")) {
    std::string name = Name(j, "key");
    auto key = KeyFromName(name);
    if (!key) throw std::runtime_error("no key is named \"" + name + "\"");
    // Starts as a press, and the recorded "down" then turns it into a release where needed.
    InputEvent e = InputEvent::KeyDown(*key);
    e.down = Flag(j, "down");
    if (j.contains("mods")) e.mods = ModsFromText(Name(j, "mods"));
    if (j.contains("repeat")) e.repeat = Flag(j, "repeat");
    return e;
  }
  auto pad = j.find("pad");
  if (pad == j.end() || !pad->is_number_integer() || pad->get<int64_t>() < INT32_MIN || pad->get<int64_t>() > INT32_MAX)
    throw std::runtime_error("an event must name a \"key\" or a \"pad\" (a whole number)");
  int id = static_cast<int>(pad->get<int64_t>());
  if (j.contains("button")) {
    std::string name = Name(j, "button");
    auto button = PadButtonFromName(name);
    if (!button) throw std::runtime_error("no controller button is named \"" + name + "\"");
    return InputEvent::Button(id, *button, Flag(j, "down"));
  }
  if (j.contains("axis")) {
    std::string name = Name(j, "axis");
    auto axis = PadAxisFromName(name);
    if (!axis) throw std::runtime_error("no controller axis is named \"" + name + "\"");
    double v = FiniteNumber(j, "value");
    if (v < -1 || v > 1) throw std::runtime_error("\"value\" must be -1 to 1");
    return InputEvent::Axis(id, *axis, static_cast<float>(v));
  }
  if (j.contains("connected")) return InputEvent::Connected(id, Flag(j, "connected"));
  throw std::runtime_error("a controller event must have a \"button\", an \"axis\" or \"connected\"");
}

}  // namespace

// The ordered JSON type keeps the fields in the order they are set here. Numbers are written with
// enough digits to read back as the same value, so a replayed step matches the recorded one.
std::string InputFrameToJson(int frame, const InputFrame& input) {
  nlohmann::ordered_json j;
  j["frame"] = frame;
  j["dt"] = input.dt;
  j["down"] = input.pointer.down;
  j["x"] = input.pointer.position.x;
  j["y"] = input.pointer.position.y;
  j["wheel"] = input.pointer.wheel;
  j["width"] = input.width;
  j["height"] = input.height;
  // Left out when nothing happened, which keeps most lines short; the reader takes a line without
  // it as a frame with no events.
  if (!input.events.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const InputEvent& e : input.events) list.push_back(EventToJson(e));
    j["events"] = std::move(list);
  }
  return j.dump();
}

InputFrame InputFrameFromJson(std::string_view line) {
  // Parsing with exceptions off returns a discarded value for broken text, so that and a valid
  // value of another type get the same message. The "frame" number is not read: frames play in the
  // order of their lines.
  nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::runtime_error("not a JSON object");
  InputFrame f;
  f.dt = FiniteNumber(j, "dt");
  if (f.dt < 0 || f.dt > MAX_STEP) throw std::runtime_error("\"dt\" must be 0 to 3600 seconds");
  auto down = j.find("down");
  if (down == j.end() || !down->is_boolean()) throw std::runtime_error("\"down\" must be true or false");
  f.pointer.down = down->get<bool>();
  f.pointer.position = {static_cast<float>(FiniteNumber(j, "x")), static_cast<float>(FiniteNumber(j, "y"))};
  f.pointer.wheel = static_cast<float>(FiniteNumber(j, "wheel"));
  f.width = Side(j, "width");
  f.height = Side(j, "height");
  if (auto events = j.find("events"); events != j.end()) {
    if (!events->is_array()) throw std::runtime_error("\"events\" must be a list");
    for (const auto& e : *events) f.events.push_back(EventFromJson(e));
  }
  return f;
}

InputTape::InputTape(const std::string& recordPath, const std::string& replayPath) : recordPath_(recordPath) {
  if (!replayPath.empty()) {
    std::ifstream in(replayPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the input record " + replayPath);
    std::string line;
    // Blank lines are skipped but still counted, so the number in an error matches the line in an
    // editor.
    for (int number = 1; std::getline(in, line); ++number) {
      // The file is opened in binary, so a line that ends in CR LF still carries its CR.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      try {
        replay_.push_back(InputFrameFromJson(line));
      } catch (const std::exception& e) {
        throw std::runtime_error(replayPath + ":" + std::to_string(number) + ": " + e.what());
      }
    }
    if (in.bad()) throw std::runtime_error("cannot read the input record " + replayPath);
    // An empty replay_ means live input everywhere else, so a record without frames must not get
    // through as one.
    if (replay_.empty()) throw std::runtime_error("the input record " + replayPath + " holds no frame");
  }
  if (!recordPath.empty()) {
    // Opened only after the replay has been read in full. Opening empties the file, so a bad
    // replay leaves an earlier record alone, and both paths may name the same file.
    record_ = std::fopen(recordPath.c_str(), "wb");
    if (!record_) throw std::runtime_error("cannot write the input record " + recordPath + ": " + std::strerror(errno));
  }
}

InputTape::~InputTape() {
  if (record_) std::fclose(record_);
}

// The size of the first recorded frame, or nothing when there is no replay.
std::optional<std::pair<int, int>> InputTape::StartSize() const {
  if (replay_.empty()) return std::nullopt;
  return std::pair{replay_.front().width, replay_.front().height};
}

// Runs one frame and returns whether to go on. Step, size, pointer and events must be set before
// the engine's frame, which is what uses them.
bool InputTape::Frame(Engine& engine, NullPlatform* headless) {
  Platform& platform = engine.GetPlatform();
  if (next_ < replay_.size()) {
    // next_ moves on here, so further down it is the frame's number counted from 1, as the message
    // about the size needs.
    const InputFrame& f = replay_[next_++];
    platform.SetStep(f.dt);
    Vec2 size{static_cast<float>(f.width), static_cast<float>(f.height)};
    if (headless) {
      headless->SetScreenSize(size);
    } else if (platform.ScreenSize() != size && !sizeWarned_) {
      // Said once; otherwise it could repeat on each remaining frame.
      sizeWarned_ = true;
      Log::Error("the input record changes the screen size at frame " + std::to_string(next_) +
                 "; this platform keeps its own, so the replay may differ from here on");
    }
    engine.OverridePointer(f.pointer);
    engine.OverrideEvents(f.events);
  }
  // The frame's own advance, read as the frame read it: a replay on the
  // FixedClock gives each frame its recorded step, so a run on real time
  // must record the step that frame took, not the time up to the next one.
  double before = Time::realtimeSinceStartup();
  bool running = engine.Frame();
  if (record_) {
    InputFrame f;
    f.dt = Time::realtimeSinceStartup() - before;
    // Read back from what the frame saw and not from the tape, so live and replayed runs are
    // recorded the same way.
    f.pointer = {Input::PointerHeld(), Input::PointerPosition(), Input::Wheel()};
    f.width = Screen::width();
    f.height = Screen::height();
    f.events = Input::Events();
    if (!Record(f)) {
      engine.RequestQuit(1);  // a record was asked for: a run that cannot keep it fails
      return false;
    }
  }
  // Tested after the frame, so the last recorded one is still played in full: with three frames
  // the third call runs and then returns false, before live input could take over.
  if (Replaying() && next_ >= replay_.size()) return false;
  return running;
}

bool InputTape::Record(const InputFrame& input) {
  std::string line = InputFrameToJson(++recorded_, input) + "\n";
  // Flushed every frame: a run that crashes keeps every frame it finished.
  if (std::fwrite(line.data(), 1, line.size(), record_) != line.size() || std::fflush(record_) != 0) {
    // Logged before the close, which could change errno.
    Log::Error("cannot write the input record " + recordPath_ + ": " + std::strerror(errno));
    std::fclose(record_);
    // Cleared so that the destructor does not close the file a second time and a later Frame does
    // not write to it.
    record_ = nullptr;
    return false;
  }
  return true;
}

}  // namespace nf
