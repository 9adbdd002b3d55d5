#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace nf {

// What a backend reports about the primary pointer once a frame: the mouse's
// left button, or the first touch. Screen pixels, origin top-left, y down.
struct PointerSample {
  bool down = false;
  Vec2 position{};
  float wheel = 0;
};

// The keys the engine reports, by their meaning on a US layout; left and
// right modifier keys are one key each. No text input: a key is a key.
enum class Key : uint8_t {
  // clang-format off
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Escape, Enter, Space, Tab, Backspace, Delete, Insert,
  Left, Right, Up, Down, Home, End, PageUp, PageDown,
  Shift, Ctrl, Alt, Gui,
  // clang-format on
  COUNT
};

// Modifier bits of a key event: the modifiers held when it happened.
namespace KeyMod {
constexpr uint8_t NONE = 0;
constexpr uint8_t SHIFT = 1;
constexpr uint8_t CTRL = 2;
constexpr uint8_t ALT = 4;
constexpr uint8_t GUI = 8;
}  // namespace KeyMod

// A game controller's buttons and axes in the standard layout (A at the
// bottom of the right-hand cluster, B to its right).
enum class PadButton : uint8_t {
  A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DPadUp, DPadDown, DPadLeft, DPadRight,
  COUNT
};
enum class PadAxis : uint8_t { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, COUNT };

// One thing that happened on the keyboard or a game controller, in the order
// the platform saw them. Controllers are told apart by `pad`, an id that
// stays the controller's while it is connected and is never reused in a run.
struct InputEvent {
  enum class Kind : uint8_t { Key, PadButton, PadAxis, PadAdded, PadRemoved };
  Kind kind = Kind::Key;
  Key key = Key::A;                   // Kind::Key
  uint8_t mods = KeyMod::NONE;        // Kind::Key
  bool repeat = false;                // Kind::Key: the key's auto-repeat
  bool down = false;                  // Kind::Key and Kind::PadButton
  PadButton button = PadButton::A;    // Kind::PadButton
  PadAxis axis = PadAxis::LeftX;      // Kind::PadAxis
  float value = 0;                    // Kind::PadAxis: sticks -1..1 (y down), triggers 0..1
  int pad = 0;                        // every Pad kind

  static InputEvent KeyDown(Key k, uint8_t mods = KeyMod::NONE, bool repeat = false) {
    InputEvent e;
    e.kind = Kind::Key;
    e.key = k;
    e.mods = mods;
    e.repeat = repeat;
    e.down = true;
    return e;
  }
  static InputEvent KeyUp(Key k, uint8_t mods = KeyMod::NONE) {
    InputEvent e = KeyDown(k, mods);
    e.down = false;
    return e;
  }
  static InputEvent Button(int pad, PadButton b, bool down) {
    InputEvent e;
    e.kind = Kind::PadButton;
    e.pad = pad;
    e.button = b;
    e.down = down;
    return e;
  }
  static InputEvent Axis(int pad, PadAxis a, float value) {
    InputEvent e;
    e.kind = Kind::PadAxis;
    e.pad = pad;
    e.axis = a;
    e.value = value;
    return e;
  }
  static InputEvent Connected(int pad, bool added) {
    InputEvent e;
    e.kind = added ? Kind::PadAdded : Kind::PadRemoved;
    e.pad = pad;
    return e;
  }
  bool operator==(const InputEvent&) const = default;
};

// Stable names, as input records write them: "A".."Z", "0".."9", "F1".."F12",
// "Escape", "Enter", "Space", "Tab", "Backspace", "Delete", "Insert", "Left",
// "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown", "Shift",
// "Ctrl", "Alt", "Gui"; buttons "A", "B", "X", "Y", "Back", "Guide", "Start",
// "LeftStick", "RightStick", "LeftShoulder", "RightShoulder", "DPadUp",
// "DPadDown", "DPadLeft", "DPadRight"; axes "LeftX", "LeftY", "RightX",
// "RightY", "TriggerLeft", "TriggerRight".
std::string_view KeyName(Key key);
std::optional<Key> KeyFromName(std::string_view name);
std::string_view PadButtonName(PadButton button);
std::optional<PadButton> PadButtonFromName(std::string_view name);
std::string_view PadAxisName(PadAxis axis);
std::optional<PadAxis> PadAxisFromName(std::string_view name);

// The primary pointer, the keyboard and the game controllers during one
// frame; the engine owns one and feeds it the backend's input at the start
// of every frame.
class InputState {
 public:
  bool PointerPressed() const { return down_ && !wasDown_; }
  bool PointerHeld() const { return down_; }
  bool PointerReleased() const { return !down_ && wasDown_; }
  // Released this frame because the system took the pointer away, not the
  // player: whatever the press held goes back, nothing is clicked or dropped.
  bool PointerCancelled() const { return PointerReleased() && cancelled_; }
  Vec2 PointerPosition() const { return position_; }
  float Wheel() const { return wheel_; }
  // Whether further touches may act as pointers; the game turns this off.
  bool multiTouchEnabled = true;

  // This frame's key and controller events, in order.
  const std::vector<InputEvent>& Events() const { return events_; }
  // A down event of `key` this frame (an auto-repeat counts unless
  // `repeats` is false).
  bool KeyPressed(Key key, bool repeats = true) const;
  // Held as of the frame's last event.
  bool KeyHeld(Key key) const { return keys_.test(static_cast<size_t>(key)); }
  // The modifiers held as of the frame's last key event.
  uint8_t Modifiers() const { return mods_; }
  // A down event of `button` on any controller this frame.
  bool PadPressed(PadButton button) const;
  // Held on any controller.
  bool PadHeld(PadButton button) const;
  // The axis of the controller that moved it last; 0 when none did.
  float PadAxisValue(PadAxis axis) const { return axes_[static_cast<size_t>(axis)]; }
  // Controllers connected as of the frame's last event.
  int PadCount() const { return static_cast<int>(pads_.size()); }

  // `cancelled`: a release in this sample is a cancel (Platform::PointerCancelled).
  void Feed(const PointerSample& sample, bool cancelled = false) {
    wasDown_ = down_;
    down_ = sample.down;
    position_ = sample.position;
    wheel_ = sample.wheel;
    cancelled_ = cancelled;
  }
  // Replaces the frame's events and brings the held state up to date.
  void FeedEvents(std::vector<InputEvent> events);

 private:
  struct Pad {
    int id;
    std::bitset<static_cast<size_t>(PadButton::COUNT)> buttons;
  };
  Pad* FindPad(int id);

  bool down_ = false, wasDown_ = false, cancelled_ = false;
  Vec2 position_{};
  float wheel_ = 0;
  std::vector<InputEvent> events_;
  std::bitset<static_cast<size_t>(Key::COUNT)> keys_;
  uint8_t mods_ = KeyMod::NONE;
  std::vector<Pad> pads_;
  float axes_[static_cast<size_t>(PadAxis::COUNT)] = {};
};

// The running engine's pointer, keyboard and controllers, for game code.
// With no engine running the pointer is up, at the origin, and over
// nothing, and no key is pressed.
class Input {
 public:
  static bool PointerPressed();
  static bool PointerHeld();
  static bool PointerReleased();
  static bool PointerCancelled();
  static Vec2 PointerPosition();
  static float Wheel();
  // Whether the pointer is over a raycast target of an active canvas (see
  // EventSystem); false while no canvas exists.
  static bool PointerOverUI();
  static void SetMultiTouchEnabled(bool enabled);
  static const std::vector<InputEvent>& Events();
  static bool KeyPressed(Key key, bool repeats = true);
  static bool KeyHeld(Key key);
  static uint8_t Modifiers();
  static bool PadPressed(PadButton button);
  static bool PadHeld(PadButton button);
  static float PadAxisValue(PadAxis axis);
  static int PadCount();
};

}  // namespace nf
