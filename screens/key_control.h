#pragma once

#include <optional>
#include <vector>

#include "engine/component.h"
#include "engine/input.h"
#include "engine/object.h"
#include "engine/ui/selectable.h"
#include "pieces/move_with_mouse.h"
#include "screens/ui_mgr.h"

namespace nf {

class SceneNode;

// What a key or a controller button asks for, whatever sent it. The pointer
// says the same things its own way (press on a piece, drag, release, click).
enum class Intent : uint8_t { Left, Right, Up, Down, Next, Previous, Confirm, Cancel, Menu, Slot1, Slot2, Slot3 };

struct IntentEvent {
  Intent intent;
  // A move that visits only the places where the held piece fits (Shift).
  bool fitsOnly = false;
};

// The keys and the game controllers, turned into intents and carried out:
//
// - Piece mode, on the game screen with no dialog open: 1/2/3 (or the
//   shoulders, which cycle) pick a piece up under the pointer's rules; the
//   arrows, the d-pad and the left stick move it over the board square by
//   square with the drag's landing preview (with Shift only where it fits);
//   Enter, Space or A let go of it, which is the pointer's release; Esc or B
//   put it back. With no piece held Esc presses the game screen's settings
//   button, and Start does so always.
// - Focus mode, everywhere else (home, every dialog): a ring marks the
//   focused button or toggle of the view in front (first its first button
//   other than the close button); Tab, Shift+Tab, the
//   shoulders, the arrows, the d-pad and the stick move it; Enter, Space or A
//   press it as a click does; Esc or B press the view's "closeBtn" where it
//   has one, and do nothing elsewhere (home, the game-over dialog, the
//   best-score banner).
//
// Keys held with Ctrl, Alt or the system key are left to others (Alt+Enter
// is no drop). A press of the pointer hides the ring; the next key shows it
// again. Attached to the UI canvas by start-up, after UIMgr.
class KeyControl : public Component {
 public:
  // Where the ring hangs: a child of the focused widget's node.
  static constexpr const char* RING_NODE = "focusRing";
  static constexpr const char* RING_SPRITE = "sprites/focus_ring";
  // How far the ring stands outside the widget's rect, canvas units.
  static constexpr float RING_MARGIN = 14;
  // A stick past this is a direction; it must fall back under RELEASE first
  // to give the next one.
  static constexpr float STICK_PRESS = 0.5f;
  static constexpr float STICK_RELEASE = 0.3f;
  // A direction held on the controller repeats after the delay, then at
  // the rate (seconds of game time).
  static constexpr float REPEAT_DELAY = 0.35f;
  static constexpr float REPEAT_EVERY = 0.1f;

  void Update() override;

  // The intents of one frame's events, in their order.
  static std::vector<IntentEvent> Translate(const std::vector<InputEvent>& events);

  // The piece the keys hold, or nullptr; its grid origin's square.
  MoveWithMouse* Held() const;
  int Anchor() const { return anchor_; }
  // The focused widget, or nullptr.
  Selectable* Focused() const { return focus_.Get(); }

 private:
  bool PieceMode() const;
  void PieceIntent(const IntentEvent& e);
  void FocusIntent(const IntentEvent& e);
  // Picks up the piece of `slot`, putting back the one held; false when it
  // may not be picked up (the held one then stays).
  bool Pick(int slot);
  // Picks the first piece after the held one (before it with `step` -1)
  // that may be picked up.
  void Cycle(int step);
  void PutBack();
  void MovePiece(int dRow, int dColumn, bool fitsOnly);
  void Hold();
  int StartAnchor() const;
  bool Fits(int anchor) const;
  // The anchors the held piece may hang over (its blocks on the board), as
  // a reading order: rows from the top, each from the left; or, with
  // `columns`, columns from the left, each from the top.
  std::vector<int> Anchors(bool columns) const;
  void PressGameSettings();
  void MoveFocus(const IntentEvent& e);
  std::vector<Selectable*> Focusables() const;
  void SetFocus(Selectable* widget);
  void ShowRing();
  void HideRing();
  // The controller's directions this frame: d-pad presses, the stick
  // crossing its threshold, and repeats of either while held.
  void PadDirections(std::vector<IntentEvent>& out);

  Ref<MoveWithMouse> held_;
  int heldSlot_ = -1;
  int anchor_ = 0;
  Ref<Selectable> focus_;
  Ref<UICtrl> focusView_;
  Ref<SceneNode> ring_;
  bool keysActive_ = false;  // the last input came from keys or a controller
  std::optional<Intent> padDirection_;
  float padHeldFor_ = 0;
  float padNextRepeat_ = 0;
};

}  // namespace nf
