/*
 * Translates keys, pad buttons and axes to names and back, and folds each frame's events into
 * lasting state. FeedEvents replaces the event list, then applies it in order to the held keys,
 * the pads and the axes. KeyPressed and PadPressed search that list, so they answer for one frame,
 * while PadHeld reads state that carries over. An enum's value is its index in the name tables,
 * bitsets and axes.
 */
#include "engine/input.h"

#include <algorithm>
#include <array>
#include <string>

namespace nf {
namespace {

constexpr size_t KEY_COUNT = static_cast<size_t>(Key::COUNT);

const std::array<std::string, KEY_COUNT>& KeyNames() {
  static const std::array<std::string, KEY_COUNT> names = [] {
    std::array<std::string, KEY_COUNT> n;
    // Filled in the order of Key: A is 0, Num0 26, F1 36, Escape 48, Gui 66. A key added to one
    // place must go in the same position in the other.
    size_t i = 0;
    for (char c = 'A'; c <= 'Z'; ++c) n[i++] = std::string(1, c);
    for (char c = '0'; c <= '9'; ++c) n[i++] = std::string(1, c);
    for (int f = 1; f <= 12; ++f) n[i++] = "F" + std::to_string(f);
    for (const char* s : {"Escape", "Enter", "Space", "Tab", "Backspace", "Delete", "Insert", "Left", "Right", "Up",
                          "Down", "Home", "End", "PageUp", "PageDown", "Shift", "Ctrl", "Alt", "Gui"})
      n[i++] = s;
    return n;
  }();
  return names;
}

constexpr std::array<std::string_view, static_cast<size_t>(PadButton::COUNT)> BUTTON_NAMES{
    "A", "B", "X", "Y", "Back", "Guide", "Start", "LeftStick", "RightStick", "LeftShoulder", "RightShoulder",
    "DPadUp", "DPadDown", "DPadLeft", "DPadRight"};
constexpr std::array<std::string_view, static_cast<size_t>(PadAxis::COUNT)> AXIS_NAMES{
    "LeftX", "LeftY", "RightX", "RightY", "TriggerLeft", "TriggerRight"};

template <class E, class Names>
std::optional<E> FromName(const Names& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

// at() throws for Key::COUNT or beyond. The view stays valid, as the table is static.
std::string_view KeyName(Key key) { return KeyNames().at(static_cast<size_t>(key)); }
std::optional<Key> KeyFromName(std::string_view name) { return FromName<Key>(KeyNames(), name); }
std::string_view PadButtonName(PadButton button) { return BUTTON_NAMES.at(static_cast<size_t>(button)); }
std::optional<PadButton> PadButtonFromName(std::string_view name) { return FromName<PadButton>(BUTTON_NAMES, name); }
std::string_view PadAxisName(PadAxis axis) { return AXIS_NAMES.at(static_cast<size_t>(axis)); }
std::optional<PadAxis> PadAxisFromName(std::string_view name) { return FromName<PadAxis>(AXIS_NAMES, name); }

bool InputState::KeyPressed(Key key, bool repeats) const {
  // A key that went down and up within the frame still counts, though it is no longer held.
  return std::any_of(events_.begin(), events_.end(), [&](const InputEvent& e) {
    return e.kind == InputEvent::Kind::Key && e.key == key && e.down && (repeats || !e.repeat);
  });
}

bool InputState::PadPressed(PadButton button) const {
  return std::any_of(events_.begin(), events_.end(), [&](const InputEvent& e) {
    return e.kind == InputEvent::Kind::PadButton && e.button == button && e.down;
  });
}

bool InputState::PadHeld(PadButton button) const {
  return std::any_of(pads_.begin(), pads_.end(),
                     [&](const Pad& p) { return p.buttons.test(static_cast<size_t>(button)); });
}

// The pointer holds only until pads_ next grows or shrinks.
InputState::Pad* InputState::FindPad(int id) {
  auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
  return it == pads_.end() ? nullptr : &*it;
}

void InputState::FeedEvents(std::vector<InputEvent> events) {
  events_ = std::move(events);
  for (const InputEvent& e : events_) {
    switch (e.kind) {
      case InputEvent::Kind::Key:
        // bitset::set throws on an index out of range, hence the check.
        if (e.key < Key::COUNT) keys_.set(static_cast<size_t>(e.key), e.down);
        mods_ = e.mods;
        break;
      case InputEvent::Kind::PadAdded:
        // A second arrival of a known id keeps the buttons it already holds.
        if (!FindPad(e.pad)) pads_.push_back({e.pad, {}});
        break;
      case InputEvent::Kind::PadRemoved:
        std::erase_if(pads_, [&](const Pad& p) { return p.id == e.pad; });
        // axes_ is one set for all pads and does not record whose value it holds, so it is cleared
        // once the last pad leaves.
        if (pads_.empty()) std::fill(std::begin(axes_), std::end(axes_), 0.0f);
        break;
      case InputEvent::Kind::PadButton: {
        // A controller heard before its arrival (a replay, a test) counts as connected.
        Pad* p = FindPad(e.pad);
        if (!p) p = &pads_.emplace_back(Pad{e.pad, {}});
        if (e.button < PadButton::COUNT) p->buttons.set(static_cast<size_t>(e.button), e.down);
        break;
      }
      case InputEvent::Kind::PadAxis:
        if (!FindPad(e.pad)) pads_.push_back({e.pad, {}});
        if (e.axis < PadAxis::COUNT) axes_[static_cast<size_t>(e.axis)] = e.value;
        break;
    }
  }
}

}  // namespace nf
