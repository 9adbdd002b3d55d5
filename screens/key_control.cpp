/*
 * Lets the game be played by keyboard and gamepad. Each frame Update turns raw input into intents
 * and sends each to one of two modes. In piece mode the intents pick a piece from the hand, move
 * it from anchor to anchor and release it; in focus mode they move a ring between the widgets of
 * the view in front and click them. The held piece is described by held_, heldSlot_ and anchor_
 * together, the ring by focusView_, focus_ and ring_. PieceMode decides between the two, and a
 * held piece goes back to its slot when piece mode ends.
 */
#include "screens/key_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/board.h"
#include "engine/engine.h"
#include "engine/resources.h"
#include "engine/scene_loader.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "pieces/block_group.h"
#include "pieces/move_with_mouse.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"

namespace nf {
namespace {

constexpr Color RING_COLOR{1.0f, 0.757f, 0.271f, 1};  // amber, #FFC145

// Key presses with these modifiers are ignored, leaving such chords to the system or other
// shortcuts. Shift is not among them because it has a meaning here.
constexpr uint8_t OTHERS_MODS = KeyMod::CTRL | KeyMod::ALT | KeyMod::GUI;

bool IsDirection(Intent i) { return i == Intent::Left || i == Intent::Right || i == Intent::Up || i == Intent::Down; }

// Slot -1 stands for no slot, so the range test comes before the cast to an unsigned index.
BlockGroup* GroupOfSlot(int slot) {
  auto& groups = GameLogic::Instance().AllBlockGroups;
  if (slot < 0 || static_cast<size_t>(slot) >= groups.size()) return nullptr;
  return groups[static_cast<size_t>(slot)].Get();
}

// The piece of `slot` as the rules hold it (turned); none outside the hand.
const Shape* ShapeOfSlot(int slot) {
  const HandSlots& hand = GameLogic::Instance().GetHand();
  if (slot < 0 || static_cast<size_t>(slot) >= hand.size()) return nullptr;
  return &hand[static_cast<size_t>(slot)].shape;
}

MoveWithMouse* MoverOfSlot(int slot) {
  BlockGroup* group = GroupOfSlot(slot);
  return group ? group->Owner()->GetComponent<MoveWithMouse>() : nullptr;
}

// In screen coordinates, so that widgets under different parents can be compared.
Vec2 CentreOf(const Selectable* s) {
  Rect r = RectTransform::LayoutOf(s->Owner()).ScreenBounds();
  return {r.x + r.w / 2, r.y + r.h / 2};
}

// Walks the tree depth first, parents before children, and skips a hidden node with all that is
// below it. The resulting order is also the order of Next and Previous.
void CollectFocusables(SceneNode* node, std::vector<Selectable*>& out) {
  if (!node->ActiveSelf()) return;
  for (auto& c : node->Components())
    if (Selectable* s = c->AsSelectable(); s && s->IsInteractable()) out.push_back(s);
  for (auto& child : node->Children()) CollectFocusables(child.get(), out);
}

// Where the ring starts on a view: its first button, then its first widget
// of any kind, passing over the close button (Esc is its key).
Selectable* FirstFocus(const std::vector<Selectable*>& all) {
  auto isClose = [](const Selectable* s) { return s->Owner()->Name() == "closeBtn"; };
  for (Selectable* s : all)
    if (dynamic_cast<Button*>(s) && !isClose(s)) return s;
  for (Selectable* s : all)
    if (!isClose(s)) return s;
  return all.empty() ? nullptr : all.front();
}

}  // namespace

// Looks at presses alone. Directions and Tab also pass on the keyboard's own repeats, while the
// keys after the repeat test act once per press. Shift marks a direction as fitsOnly and turns Tab
// into Previous.
std::vector<IntentEvent> KeyControl::Translate(const std::vector<InputEvent>& events) {
  std::vector<IntentEvent> out;
  for (const InputEvent& e : events) {
    if (!e.down) continue;
    if (e.kind == InputEvent::Kind::Key) {
      if (e.mods & OTHERS_MODS) continue;
      const bool shift = (e.mods & KeyMod::SHIFT) != 0;
      switch (e.key) {
        case Key::Left: out.push_back({Intent::Left, shift}); break;
        case Key::Right: out.push_back({Intent::Right, shift}); break;
        case Key::Up: out.push_back({Intent::Up, shift}); break;
        case Key::Down: out.push_back({Intent::Down, shift}); break;
        case Key::Tab: out.push_back({shift ? Intent::Previous : Intent::Next}); break;
        default: break;
      }
      if (e.repeat) continue;  // a held key moves on; it does not press again
      switch (e.key) {
        case Key::Enter:
        case Key::Space: out.push_back({Intent::Confirm}); break;
        case Key::Escape: out.push_back({Intent::Cancel}); break;
        case Key::Num1: out.push_back({Intent::Slot1}); break;
        case Key::Num2: out.push_back({Intent::Slot2}); break;
        case Key::Num3: out.push_back({Intent::Slot3}); break;
        default: break;
      }
    } else if (e.kind == InputEvent::Kind::PadButton) {
      switch (e.button) {
        case PadButton::DPadLeft: out.push_back({Intent::Left}); break;
        case PadButton::DPadRight: out.push_back({Intent::Right}); break;
        case PadButton::DPadUp: out.push_back({Intent::Up}); break;
        case PadButton::DPadDown: out.push_back({Intent::Down}); break;
        case PadButton::A: out.push_back({Intent::Confirm}); break;
        case PadButton::B: out.push_back({Intent::Cancel}); break;
        case PadButton::Start: out.push_back({Intent::Menu}); break;
        case PadButton::LeftShoulder: out.push_back({Intent::Previous}); break;
        case PadButton::RightShoulder: out.push_back({Intent::Next}); break;
        default: break;
      }
    }
  }
  return out;
}

// Gives the stick a first direction event and both stick and d-pad their repeats, which pads do
// not send themselves. The d-pad wins over the stick. padDirection_ remembers the direction held,
// and the two timers restart whenever it changes.
void KeyControl::PadDirections(std::vector<IntentEvent>& out) {
  std::optional<Intent> dir;
  if (Input::PadHeld(PadButton::DPadLeft)) dir = Intent::Left;
  else if (Input::PadHeld(PadButton::DPadRight)) dir = Intent::Right;
  else if (Input::PadHeld(PadButton::DPadUp)) dir = Intent::Up;
  else if (Input::PadHeld(PadButton::DPadDown)) dir = Intent::Down;
  const bool dpadPressed = Input::PadPressed(PadButton::DPadLeft) || Input::PadPressed(PadButton::DPadRight) ||
                           Input::PadPressed(PadButton::DPadUp) || Input::PadPressed(PadButton::DPadDown);
  bool fromStick = false;
  if (!dir) {
    // The stick's y grows downwards. A direction given stays until its axis
    // falls back under the release threshold, so a wobble gives no second one.
    const float x = Input::PadAxisValue(PadAxis::LeftX), y = Input::PadAxisValue(PadAxis::LeftY);
    auto along = [&](Intent i) {
      switch (i) {
        case Intent::Left: return -x;
        case Intent::Right: return x;
        case Intent::Up: return -y;
        default: return y;
      }
    };
    // The current direction is kept while its own axis stays above the release threshold, even if
    // the other axis is now larger. A new one needs the higher press threshold, and an exact
    // diagonal counts as horizontal.
    if (padDirection_ && along(*padDirection_) > STICK_RELEASE) dir = padDirection_;
    else if (std::max(std::fabs(x), std::fabs(y)) > STICK_PRESS)
      dir = std::fabs(x) >= std::fabs(y) ? (x < 0 ? Intent::Left : Intent::Right) : (y < 0 ? Intent::Up : Intent::Down);
    fromStick = dir.has_value();
  }
  if (!dir) {
    padDirection_.reset();
    return;
  }
  // A d-pad press in the same direction also restarts the delay, so quick taps are not taken for
  // one long hold.
  if (dir != padDirection_ || dpadPressed) {
    // The d-pad's press was an event of its own; the stick's is this.
    if (dir != padDirection_ && fromStick) out.push_back({*dir});
    padDirection_ = dir;
    padHeldFor_ = 0;
    padNextRepeat_ = REPEAT_DELAY;
    return;
  }
  padHeldFor_ += Time::deltaTime();
  // A loop rather than a single test, so a long frame still yields every repeat that fell due in
  // it.
  while (padHeldFor_ >= padNextRepeat_) {
    out.push_back({*dir});
    padNextRepeat_ += REPEAT_EVERY;
  }
}

// The stored piece counts as held only while it still hangs without a pointer and is not dropping.
// Callers should use this instead of held_, which can lag behind until the next Update.
MoveWithMouse* KeyControl::Held() const {
  MoveWithMouse* m = held_.Get();
  return m && m->HeldWithoutPointer() && !m->Dropping() ? m : nullptr;
}

// True with the game panel open, the home panel closed and no dialog over them.
bool KeyControl::PieceMode() const {
  UIMgr& ui = UIMgr::Instance();
  return !ui.CheckCanvasViewIsHasChild() && ui.GetView("GamePanel") != nullptr && ui.GetView("HomePanel") == nullptr;
}

void KeyControl::Update() {
  // A pointer press hides the ring and hands over to the pointer. This comes before the intents,
  // so a key pressed in the same frame brings the keys back.
  if (Input::PointerPressed() && keysActive_) {
    keysActive_ = false;
    SetFocus(nullptr);
  }
  // The piece may have dropped or been taken over since the last frame; a stale slot would make
  // Cycle start from the wrong place.
  if (!Held()) {
    held_ = nullptr;
    heldSlot_ = -1;
  }
  std::vector<IntentEvent> intents = Translate(Input::Events());
  PadDirections(intents);
  if (!intents.empty()) keysActive_ = true;
  for (const IntentEvent& e : intents) {
    // Asked anew for each intent, since one may open or close a view and the next in the same
    // frame must then go to the other mode.
    if (PieceMode()) {
      PieceIntent(e);
    } else {
      if (Held()) PutBack();
      FocusIntent(e);
    }
  }
  if (Held()) {
    if (PieceMode()) Hold();  // as a drag does every frame: the board may have changed under it
    else PutBack();           // a dialog came up over it
  }
  // The ring follows the view in front while the keys are in use.
  UICtrl* top = UIMgr::Instance().TopView();
  if (PieceMode() || !keysActive_ || !top) {
    focusView_ = nullptr;
    SetFocus(nullptr);
    return;
  }
  std::vector<Selectable*> focusables = Focusables();
  bool stillThere = std::find(focusables.begin(), focusables.end(), focus_.Get()) != focusables.end();
  if (focusView_.Get() != top || !stillThere) {
    focusView_ = top;
    SetFocus(FirstFocus(focusables));
  }
  ShowRing();
}

// --- piece mode ------------------------------------------------------------

void KeyControl::PieceIntent(const IntentEvent& e) {
  MoveWithMouse* held = Held();
  switch (e.intent) {
    case Intent::Slot1:
    case Intent::Slot2:
    // Relies on Slot1, Slot2 and Slot3 being consecutive in the enum: Slot2 gives slot 1.
    case Intent::Slot3: Pick(static_cast<int>(e.intent) - static_cast<int>(Intent::Slot1)); return;
    case Intent::Next: Cycle(1); return;
    case Intent::Previous: Cycle(-1); return;
    case Intent::Confirm:
      if (!held) {
        Cycle(1);
        return;
      }
      // Cleared before Release, so that whatever the release sets off finds no piece held here.
      held_ = nullptr;
      heldSlot_ = -1;
      held->Release();  // the pointer's release, judged where the piece hangs
      return;
    case Intent::Cancel:
      if (held) PutBack();
      else PressGameSettings();
      return;
    case Intent::Menu:
      if (held) PutBack();
      PressGameSettings();
      return;
    default: break;
  }
  if (!IsDirection(e.intent)) return;
  if (!held) {
    Cycle(1);
    return;
  }
  switch (e.intent) {
    case Intent::Left: MovePiece(0, -1, e.fitsOnly); break;
    case Intent::Right: MovePiece(0, 1, e.fitsOnly); break;
    case Intent::Up: MovePiece(1, 0, e.fitsOnly); break;  // row 0 is the bottom row
    default: MovePiece(-1, 0, e.fitsOnly); break;
  }
}

// Returns whether the slot's piece is in hand afterwards. The new piece is picked up before the
// old one goes back, so a slot that is empty or refuses leaves the held piece as it was.
bool KeyControl::Pick(int slot) {
  MoveWithMouse* mover = MoverOfSlot(slot);
  MoveWithMouse* held = Held();
  if (!mover) return false;
  if (mover == held) return true;
  if (!mover->PickUpWithoutPointer()) return false;
  if (held) held->ReturnToSlot();
  held_ = mover;
  // Must be set before StartAnchor, which finds the shape through heldSlot_.
  heldSlot_ = slot;
  anchor_ = StartAnchor();
  Hold();
  return true;
}

void KeyControl::Cycle(int step) {
  const int slots = static_cast<int>(GameLogic::Instance().AllBlockGroups.size());
  if (slots == 0) return;
  // With nothing held the search starts just outside the row: from -1 forwards it tries 0, 1, 2,
  // and from 3 backwards it tries 2, 1, 0.
  const int from = Held() ? heldSlot_ : (step > 0 ? -1 : slots);
  for (int k = 1; k <= slots; ++k) {
    // The second addition keeps the index from going negative, as % keeps the sign in C++: from 0
    // one step back in three slots is -1, then 2.
    int slot = ((from + step * k) % slots + slots) % slots;
    if (slot == heldSlot_ && Held()) return;  // round to the held one: no other may be picked
    if (Pick(slot)) return;
  }
}

void KeyControl::PutBack() {
  if (MoveWithMouse* held = Held()) held->ReturnToSlot();
  held_ = nullptr;
  heldSlot_ = -1;
}

void KeyControl::Hold() {
  if (MoveWithMouse* held = Held()) held->HoldOverAnchor(anchor_);
}

// Lists the anchors at which the piece's whole box lies on the board, whether or not the squares
// are free. An anchor is the box's bottom-left square. The order is top row first, reading left to
// right, or with columns set, column by column from the top down. The result is empty without a
// held shape.
std::vector<int> KeyControl::Anchors(bool columns) const {
  std::vector<int> out;
  const Shape* shape = ShapeOfSlot(heldSlot_);
  if (!shape || shape->Size() == 0) return out;
  const int maxRow = Board::SIDE - shape->Rows(), maxColumn = Board::SIDE - shape->Columns();
  if (columns) {
    for (int c = 0; c <= maxColumn; ++c)
      for (int r = maxRow; r >= 0; --r) out.push_back(Board::Index(r, c));
  } else {
    for (int r = maxRow; r >= 0; --r)
      for (int c = 0; c <= maxColumn; ++c) out.push_back(Board::Index(r, c));
  }
  return out;
}

bool KeyControl::Fits(int anchor) const {
  const Shape* shape = ShapeOfSlot(heldSlot_);
  return shape && GameLogic::Instance().LandingBoard().Fits(*shape, anchor);
}

int KeyControl::StartAnchor() const {
  // Where it fits nearest the board's centre; the centre itself when it
  // fits nowhere.
  const Shape* shape = ShapeOfSlot(heldSlot_);
  std::vector<int> anchors = Anchors(false);
  if (!shape || anchors.empty()) return 0;
  auto distance = [&](int a) {
    // Offset of the box's middle from row 4, column 4. A 2 by 2 piece scores 0.5 at each of the
    // four anchors around the centre; on an empty board the first one met, row 4 and column 3,
    // wins because only a smaller distance replaces it.
    float r = static_cast<float>(Board::Row(a)) + static_cast<float>(shape->Rows() - 1) / 2 - 4;
    float c = static_cast<float>(Board::Column(a)) + static_cast<float>(shape->Columns() - 1) / 2 - 4;
    return r * r + c * c;
  };
  int best = -1, centre = anchors.front();
  for (int a : anchors) {
    if (distance(a) < distance(centre)) centre = a;
    if (Fits(a) && (best < 0 || distance(a) < distance(best))) best = a;
  }
  return best >= 0 ? best : centre;
}

// A plain move goes one square, even onto squares already taken, and stops at the edge. With
// fitsOnly the piece jumps to the next anchor where it can land, wrapping past the ends of the
// order, and stays put if there is no other.
void KeyControl::MovePiece(int dRow, int dColumn, bool fitsOnly) {
  const bool vertical = dRow != 0;
  std::vector<int> order = Anchors(vertical);
  if (order.empty()) return;
  if (!fitsOnly) {
    int r = Board::Row(anchor_) + dRow, c = Board::Column(anchor_) + dColumn;
    // Tested before Board::Index, so that only real rows and columns are turned into an index.
    if (r < 0 || c < 0 || r >= Board::SIDE || c >= Board::SIDE) return;
    int next = Board::Index(r, c);
    if (std::find(order.begin(), order.end(), next) == order.end()) return;  // off the board's edge
    anchor_ = next;
    Hold();
    return;
  }
  // Down the column order is down the screen; up the rows is back along it.
  const int step = vertical ? -dRow : dColumn;
  const int n = static_cast<int>(order.size());
  auto at = std::find(order.begin(), order.end(), anchor_);
  const int from = at == order.end() ? 0 : static_cast<int>(at - order.begin());
  // Starts at 1 and ends before n, so the current anchor is not offered as its own successor.
  for (int k = 1; k < n; ++k) {
    int candidate = order[static_cast<size_t>(((from + step * k) % n + n) % n)];
    if (Fits(candidate)) {
      anchor_ = candidate;
      Hold();
      return;
    }
  }
}

// Goes through the button's click, so its sound and its listener run as for a pointer, and a
// disabled button stays disabled for keys too.
void KeyControl::PressGameSettings() {
  UICtrl* game = UIMgr::Instance().GetView("GamePanel");
  if (!game) return;
  auto* button = game->View<Button>("top/setBtn");
  if (button && button->IsInteractable()) button->Click();
}

// --- focus mode ------------------------------------------------------------

std::vector<Selectable*> KeyControl::Focusables() const {
  std::vector<Selectable*> out;
  if (UICtrl* view = focusView_.Get()) CollectFocusables(view->Owner(), out);
  return out;
}

void KeyControl::FocusIntent(const IntentEvent& e) {
  UICtrl* top = UIMgr::Instance().TopView();
  if (!top) return;
  // Handled before the ring is looked at, so Cancel closes a dialog even when no widget has the
  // focus yet.
  if (e.intent == Intent::Cancel) {
    // Only a dialog's own way out; a view without one binds none.
    SceneNode* content = top->Node() ? top->Node() : top->Owner();
    SceneNode* close = content->Find("closeBtn");
    auto* button = close ? close->GetComponent<Button>() : nullptr;
    if (button && button->IsInteractable() && close->ActiveInHierarchy()) button->Click();
    return;
  }
  if (e.intent == Intent::Menu) return;
  std::vector<Selectable*> focusables;
  if (focusView_.Get() == top) focusables = Focusables();
  // The focus is unusable if it is empty, belongs to another view, or its widget has since been
  // hidden, disabled or removed.
  if (!focus_ || focusView_.Get() != top ||
      std::find(focusables.begin(), focusables.end(), focus_.Get()) == focusables.end()) {
    // The first key where no ring shows shows it, and does nothing else.
    focusView_ = top;
    SetFocus(FirstFocus(Focusables()));
    return;
  }
  if (e.intent == Intent::Confirm) {
    Selectable* target = focus_.Get();
    target->OnPointerClick();  // as a click: a button's listeners, a toggle's flip
    return;
  }
  MoveFocus(e);
}

void KeyControl::MoveFocus(const IntentEvent& e) {
  std::vector<Selectable*> all = Focusables();
  Selectable* current = focus_.Get();
  auto at = std::find(all.begin(), all.end(), current);
  if (all.empty() || at == all.end()) return;
  const int n = static_cast<int>(all.size());
  const int i = static_cast<int>(at - all.begin());
  if (e.intent == Intent::Next || e.intent == Intent::Previous) {
    // Adding n keeps the step back from the first widget positive: with three widgets, (0 - 1 + 3)
    // % 3 is 2, the last.
    SetFocus(all[static_cast<size_t>((i + (e.intent == Intent::Next ? 1 : -1) + n) % n)]);
    return;
  }
  // Towards the direction on screen (y down): the nearest widget ahead,
  // what lies off to the side counting double.
  Vec2 dir = e.intent == Intent::Left ? Vec2{-1, 0} : e.intent == Intent::Right ? Vec2{1, 0}
           : e.intent == Intent::Up   ? Vec2{0, -1} : Vec2{0, 1};
  Vec2 from = CentreOf(current);
  Selectable* best = nullptr;
  float bestScore = std::numeric_limits<float>::max();
  // Moving right from (0, 0), a widget at (100, 0) scores 100 and one at (60, 30) scores 60 + 2 *
  // 30 = 120, so the first is chosen. With none ahead the focus stays; directions do not wrap as
  // Next and Previous do.
  for (Selectable* s : all) {
    if (s == current) continue;
    Vec2 d = CentreOf(s) - from;
    float ahead = d.x * dir.x + d.y * dir.y;
    // Drops widgets level with the current one or behind it, with one unit of slack for rounding.
    if (ahead <= 1) continue;
    float aside = std::fabs(d.x * dir.y - d.y * dir.x);
    float score = ahead + 2 * aside;
    if (score < bestScore) {
      bestScore = score;
      best = s;
    }
  }
  if (best) SetFocus(best);
}

// Takes the ring off the old widget at once; the new one gets its ring from ShowRing at the end of
// Update.
void KeyControl::SetFocus(Selectable* widget) {
  if (focus_.Get() == widget) return;
  focus_ = widget;
  HideRing();
}

void KeyControl::ShowRing() {
  Selectable* focused = focus_.Get();
  if (!focused) {
    HideRing();
    return;
  }
  // Called every frame while the focus shows, so a ring already on the right widget is kept
  // instead of rebuilt.
  if (SceneNode* ring = ring_.Get(); ring && ring->Parent() == focused->Owner()) return;
  HideRing();
  // As a child of the widget the ring moves and hides along with it.
  SceneNode* ring = focused->Owner()->CreateChild(RING_NODE);
  ring->SetRuntimeOnly(true);
  auto* rect = ring->AddComponent<RectTransform>();
  rect->Stretch();
  // Twice the margin, because a stretched rect's sizeDelta is shared between its two opposite
  // sides.
  rect->sizeDelta = {2 * RING_MARGIN, 2 * RING_MARGIN};
  auto* image = ring->AddComponent<Image>();
  image->sprite = Resources::Load<Sprite>(RING_SPRITE);
  // The ring covers its widget and must not catch the pointer's clicks in its place.
  image->raycastTarget = false;
  image->color = RING_COLOR;
  ring_ = ring;
}

// Does no harm when there is no ring, so callers need not check; ring_ may also have emptied
// because its widget was destroyed.
void KeyControl::HideRing() {
  if (SceneNode* ring = ring_.Get()) Engine::Get().DestroyImmediate(ring);
  ring_ = nullptr;
}

NF_REGISTER_COMPONENT(KeyControl);

}  // namespace nf
