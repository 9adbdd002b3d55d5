#include "pieces/move_with_mouse.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "data/board.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "pieces/block.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "pieces/landing_ghost.h"
#include "pieces/piece_rules.h"
#include "player/player_config.h"
#include "services/debugger.h"
#include "services/haptics.h"
#include "services/sound_mgr.h"

namespace nf {

void MoveWithMouse::Start() {
  Input::SetMultiTouchEnabled(false);
  startPos = Owner()->WorldPosition();
  blockGroupLogic = Owner()->GetComponent<BlockGroup>();
}

void MoveWithMouse::Update() {
  BlockGroup* group = blockGroupLogic.Get();
  if (!group || dropping_) return;
  if (!group->ThisIsCanClick()) {
    // Dimmed while held (a move that ended meanwhile left it no room).
    if (isCanDrag) ReturnToSlot();
    return;
  }
  if (Input::PointerPressed()) {
    if (HeldWithoutPointer()) ReturnToSlot();
    PieceRules& rules = PieceRules::Get();
    if (!rules.MayPickUp()) return;
    if (rules.ViewOpen()) {
      Debugger::Log("是VIEW");
      return;
    }
    if (Input::PointerOverUI()) {
      Debugger::Log("是UI");
      return;
    }
    isCanDrag = IsPickedBy(GetMouseWorldPos());
    if (isCanDrag) {
      SetSortLayer(true);
      SoundMgr::Instance().PlayOneShot("pick_up", false);
    }
  }
  if (Input::PointerHeld() && isCanDrag && !heldWithoutPointer_) {
    FollowPointer(GetMouseWorldPos());
    RefreshGhost();
  }
  // The system took the touch away: the piece goes back, as if never lifted.
  if (Input::PointerCancelled() && isCanDrag && !heldWithoutPointer_) {
    ReturnToSlot();
    return;
  }
  if (Input::PointerReleased() && isCanDrag && !heldWithoutPointer_) Release();
}

bool MoveWithMouse::PickUpWithoutPointer() {
  if (isCanDrag || Input::PointerHeld() || !MayBePicked() || !blockGroupLogic) return false;
  bool hasBlock = false;
  for (size_t i = 0; i < Owner()->ChildCount() && !hasBlock; ++i)
    hasBlock = Owner()->GetChild(i)->Name() != "obj" && Owner()->GetChild(i)->GetComponent<Block>();
  PieceRules& rules = PieceRules::Get();
  if (!hasBlock || !rules.MayPickUp() || rules.ViewOpen()) return false;
  isCanDrag = true;
  heldWithoutPointer_ = true;
  SetSortLayer(true);
  SoundMgr::Instance().PlayOneShot("pick_up", false);
  return true;
}

Vec3 MoveWithMouse::CentreOver(int anchor) const {
  SceneNode* piece = Owner();
  SceneNode* block = nullptr;
  for (size_t i = 0; i < piece->ChildCount() && !block; ++i)
    if (piece->GetChild(i)->Name() != "obj" && piece->GetChild(i)->GetComponent<Block>()) block = piece->GetChild(i);
  if (!block) throw std::logic_error("a piece without blocks has no place on the board");
  auto pos = block->GetComponent<Block>()->GetThisInGroupPos();
  const auto& cells = PieceRules::Get().CellArr();
  int square = Board::Landing(anchor, {pos[0], pos[1]});
  if (square < 0 || static_cast<size_t>(square) >= cells.size() || !cells[static_cast<size_t>(square)])
    throw std::out_of_range("no board square " + std::to_string(square));
  Vec3 target = cells[static_cast<size_t>(square)]->Owner()->WorldPosition();
  // At full size the block sits at its local position turned about the
  // piece's centre.
  Vec3 q = block->LocalPosition();
  float rad = piece->LocalRotation() * 3.14159265358979f / 180.0f;
  Vec2 turned{q.x * std::cos(rad) - q.y * std::sin(rad), q.x * std::sin(rad) + q.y * std::cos(rad)};
  return {target.x - turned.x, target.y - turned.y, 0};
}

void MoveWithMouse::HoldOverAnchor(int anchor) {
  if (!isCanDrag || dropping_) return;
  Vec3 centre = CentreOver(anchor);
  Owner()->SetWorldPosition({centre.x, centre.y + HOLD_LIFT, 0});
  Owner()->SetLocalScale({1, 1, 1});
  RefreshGhost();
}

void MoveWithMouse::OnDestroy() {
  HideGhost();
  ReleaseClaims();
}

bool MoveWithMouse::MayBePicked() const {
  const BlockGroup* group = blockGroupLogic.Get();
  // While a move runs, a piece without blocks stays put: the move may deal
  // new blocks into it.
  bool empty = Owner()->ChildCount() == 0;
  return group && group->ThisIsCanClick() && !dropping_ && Enabled() && Owner()->ActiveInHierarchy() &&
         !(empty && PieceRules::Get().MoveRunning());
}

bool MoveWithMouse::AreaHolds(Vec3 m) const {
  // At a press every piece that may be picked up rests at startPos. Measured
  // from there, the answer stays the same for every handler of the press
  // frame, also after an earlier one has lifted its piece towards the pointer.
  const BlockGroup* group = blockGroupLogic.Get();
  return std::fabs(m.x - startPos.x) <= group->GetThisWidth() + offsetValue &&
         std::fabs(m.y - startPos.y) <= group->GetThisHeight() + offsetValue;
}

bool MoveWithMouse::IsPickedBy(Vec3 m) const {
  // The pressed piece obeys the rule its siblings are measured by.
  if (!MayBePicked() || !AreaHolds(m)) return false;
  // The areas of long pieces in neighbouring slots overlap.
  float mine = Distance(startPos, m);
  bool ahead = true;  // the sibling looked at comes before this piece
  SceneNode* parent = Owner()->Parent();
  for (size_t i = 0; parent && i < parent->ChildCount(); ++i) {
    SceneNode* node = parent->GetChild(i);
    if (node == Owner()) {
      ahead = false;
      continue;
    }
    const auto* other = node->GetComponent<MoveWithMouse>();
    if (!other || !other->MayBePicked() || !other->AreaHolds(m)) continue;
    float theirs = Distance(other->startPos, m);
    if (theirs < mine || (theirs == mine && ahead)) return false;
  }
  return true;
}

void MoveWithMouse::FollowPointer(Vec3 m) {
  const BlockGroup* group = blockGroupLogic.Get();
  float h = group ? group->GetThisHeight() : 0;
  Owner()->SetWorldPosition({m.x, m.y + 2 * h + offsetValue, 0});
  Owner()->SetLocalScale({1, 1, 1});
}

void MoveWithMouse::Release() {
  if (dropping_) return;
  HideGhost();
  PieceRules& rules = PieceRules::Get();
  std::optional<std::vector<Cell*>> cells = LandingCells();
  if (!cells && rules.MoveRunning()) {
    SoundMgr::Instance().PlayOneShot("reject", false);
    ReturnToSlot();
    return;
  }
  if (cells) {
    for (Cell* cell : *cells) {
      cell->claimed = true;
      claims_.emplace_back(cell);
    }
    if (!cells->empty()) {
      SettleOnto(*cells);
      // Heard as it lands, even when its rules wait for a running move.
      SoundMgr::Instance().PlayOneShot("place", false);
      Haptics::Placed();
    }
  }
  dropping_ = true;
  rules.QueueDrop(*this);
}

void MoveWithMouse::SettleOnto(const std::vector<Cell*>& cells) {
  // LandingCells lists the cells in the order of the blocks; the blocks
  // stand on the board's step, so one move of the piece puts them all there.
  SceneNode* piece = Owner();
  for (size_t i = 0; i < piece->ChildCount(); ++i) {
    SceneNode* child = piece->GetChild(i);
    if (child->Name() == "obj" || !child->GetComponent<Block>()) continue;
    Vec3 delta = cells.front()->thisPos - child->WorldPosition();
    Vec3 at = piece->WorldPosition();
    piece->SetWorldPosition({at.x + delta.x, at.y + delta.y, at.z});
    return;
  }
}

std::optional<std::vector<Cell*>> MoveWithMouse::LandingCells() const {
  std::vector<Cell*> cells;
  SceneNode* piece = Owner();
  for (size_t i = 0; i < piece->ChildCount(); ++i) {
    SceneNode* child = piece->GetChild(i);
    if (child->Name() == "obj") continue;
    auto* block = child->GetComponent<Block>();
    Cell* cell = block ? block->LandingCell() : nullptr;
    // Two blocks over one cell (never in a laid-out piece) cannot both land.
    if (!cell || std::find(cells.begin(), cells.end(), cell) != cells.end()) return std::nullopt;
    cells.push_back(cell);
  }
  return cells;
}

void MoveWithMouse::ReleaseClaims() {
  for (auto& cell : claims_)
    if (cell) cell->claimed = false;
  claims_.clear();
}

void MoveWithMouse::RefreshGhost() {
  LandingGhost* ghost = LandingGhost::Find();
  if (!ghost) return;
  std::optional<std::vector<Cell*>> cells = LandingCells();
  if (!cells || cells->empty()) {
    HideGhost();
    return;
  }
  // The board the drop will meet when it runs: blocks that stand or are
  // claimed stay, blocks shrinking away will be gone.
  const auto& all = PieceRules::Get().CellArr();
  Board before;
  for (size_t x = 0; x < all.size(); ++x) {
    const Cell* cell = all[x].Get();
    if (cell && ((cell->GetThisChild() && !cell->IsClearing()) || cell->claimed)) before.Set(static_cast<int>(x), true);
  }
  Board after = before;
  std::vector<Vec3> squares;
  for (Cell* cell : *cells) {
    squares.push_back(cell->thisPos);
    if (cell->boardIndex >= 0) after.Set(cell->boardIndex, true);
  }
  std::vector<Vec3> glow;
  for (int x : Board::SquaresOf(after.FullGroups() & ~before.FullGroups()))
    if (const Cell* cell = all[static_cast<size_t>(x)].Get()) glow.push_back(cell->thisPos);
  std::shared_ptr<Sprite> sprite;
  for (size_t i = 0; i < Owner()->ChildCount() && !sprite; ++i)
    if (Owner()->GetChild(i)->Name() != "obj")
      if (auto* r = Owner()->GetChild(i)->GetComponent<SpriteRenderer>()) sprite = r->sprite;
  ghost->Show(squares, sprite, glow);
  shownGhost_ = ghost;
}

void MoveWithMouse::HideGhost() {
  // Through the handle: at the end of the run the scene is already going.
  if (LandingGhost* ghost = shownGhost_.Get()) ghost->Hide();
  shownGhost_ = nullptr;
}

void MoveWithMouse::ReturnToSlot() {
  HideGhost();
  ReleaseClaims();
  SetSortLayer(false);
  Owner()->SetWorldPosition(startPos);
  isCanDrag = false;
  heldWithoutPointer_ = false;
  Owner()->SetLocalScale({0.5f, 0.5f, 0.5f});
  dropping_ = false;
}

bool MoveWithMouse::CheckThisChildIsAllInRange() {
  size_t count = 0;
  SceneNode* piece = Owner();
  for (size_t i = 0; i < piece->ChildCount(); ++i) {
    SceneNode* child = piece->GetChild(i);
    if (child->Name() == "obj") {
      ++count;
      continue;
    }
    auto* block = child->GetComponent<Block>();
    if (block && block->CheckThisIsInRange()) ++count;  // every block is tested: each records its target
  }
  return count >= piece->ChildCount();
}

void MoveWithMouse::SetAllBlockToTargetParent() {
  SceneNode* piece = Owner();
  size_t n = piece->ChildCount();
  for (size_t i = 0; i < n && piece->ChildCount() > 0; ++i) {
    SceneNode* first = piece->GetChild(0);
    if (first->Name() == "obj") {
      Engine::Get().DestroyImmediate(first);
      continue;
    }
    Log::Info("curNode:" + first->Name());
    auto* block = first->GetComponent<Block>();
    SceneNode* before = first->Parent();
    if (block) block->SetToTargetParent();
    // A block whose target was taken stays; it must not be visited again.
    if (first->Parent() == before) first->SetParent(piece, true);
  }
}

void MoveWithMouse::RefreshTempBlockGroupData() {
  SceneNode* piece = Owner();
  if (piece->ChildCount() == 0) {
    const std::string& name = piece->Name();
    size_t underscore = name.find('_');
    size_t slot = static_cast<size_t>(std::stoi(name.substr(underscore + 1)));
    auto& record = *PlayerConfig::Instance().playerData;
    if (record.TempBlockGroupData && slot < record.TempBlockGroupData->size()) (*record.TempBlockGroupData)[slot] = {};
    if (record.TempBlockGroupDataColor && slot < 3) (*record.TempBlockGroupDataColor)[slot] = 0;
    if (record.TempBlockGroupRotateData && slot < record.TempBlockGroupRotateData->size())
      (*record.TempBlockGroupRotateData)[slot] = 0;
  }
  PlayerConfig::Instance().SavePlayerData();
}

Vec3 MoveWithMouse::GetMouseWorldPos() const {
  Camera* camera = Camera::Main();
  if (!camera) throw std::runtime_error("no main camera");
  Vec2 p = Input::PointerPosition();
  return camera->ScreenToWorldPoint({p.x, p.y, camera->nearClipPlane});
}

void MoveWithMouse::SetSortLayer(bool isUp) {
  SceneNode* piece = Owner();
  for (size_t i = 0; i < piece->ChildCount(); ++i)
    if (auto* sprite = piece->GetChild(i)->GetComponent<SpriteRenderer>())
      sprite->sortingLayer = isUp ? SortingLayer::UI : SortingLayer::Element;
}

NF_REGISTER_COMPONENT(MoveWithMouse);

}  // namespace nf
