/*
 * Holds the state of one board square and answers which squares are free. Occupancy is not stored:
 * BoardOf reads it from the child nodes on each call, and TakenOf adds the claimed flags. The
 * trigger callbacks only maintain isTriggering and undo the highlight, while landing is decided
 * from thisPos, which Start has to record first.
 */
#include "pieces/cell.h"

#include "engine/engine.h"
#include "engine/physics2d.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "pieces/block.h"

namespace nf {

void Cell::Start() {
  if (auto* sprite = Owner()->GetComponent<SpriteRenderer>()) {
    Vec2 s = sprite->DrawnSize();
    width = s.x;
    height = s.y;
  }
  thisPos = Owner()->WorldPosition();
}

void Cell::SetThisSpriteColor() {
  if (auto* sprite = Owner()->GetComponent<SpriteRenderer>()) sprite->color = HIGHLIGHT;
}

void Cell::InitThisSpriteColor() {
  auto* sprite = Owner()->GetComponent<SpriteRenderer>();
  if (!sprite) return;
  const Color& c = sprite->color;
  float dr = c.r - HIGHLIGHT.r, dg = c.g - HIGHLIGHT.g, db = c.b - HIGHLIGHT.b, da = c.a - HIGHLIGHT.a;
  // A squared distance under 1e-10 means the colours differ by less than 0.00001, so float
  // rounding does not hide a match.
  if (dr * dr + dg * dg + db * db + da * da < 1e-10f) sprite->color = Color::White();
}

// Callers read a null result as an empty square.
SceneNode* Cell::GetThisChild() const { return Owner()->GetChild(0); }

Board Cell::BoardOf(const std::vector<Ref<Cell>>& cells) {
  Board board;
  for (size_t x = 0; x < cells.size() && x < static_cast<size_t>(Board::SQUARES); ++x) {
    const Cell* cell = cells[x].Get();
    if (cell && cell->GetThisChild()) board.Set(static_cast<int>(x), true);
  }
  return board;
}

Board Cell::TakenOf(const std::vector<Ref<Cell>>& cells) {
  Board board = BoardOf(cells);
  for (size_t x = 0; x < cells.size() && x < static_cast<size_t>(Board::SQUARES); ++x) {
    const Cell* cell = cells[x].Get();
    // With a block on square 5 and a claim on empty square 6, BoardOf marks only 5 and this marks
    // both.
    if (cell && cell->claimed) board.Set(static_cast<int>(x), true);
  }
  return board;
}

bool Cell::IsClearing() const {
  SceneNode* child = GetThisChild();
  const Block* block = child ? child->GetComponent<Block>() : nullptr;
  return block && block->clearing;
}

void Cell::CheckAndClearThisChild() {
  // Destroy takes effect at the end of the frame, so the children keep their indices during this
  // loop and none is skipped.
  for (size_t i = 0; i < Owner()->ChildCount(); ++i) Engine::Get().Destroy(Owner()->GetChild(i));
}

void Cell::RecoverThisStatus() {
  isTriggering = false;
  InitThisSpriteColor();
}

void Cell::OnTriggerStay2D(Collider2D& other) {
  if (!other.Owner()->CompareTag("Block") || GetThisChild()) {
    RecoverThisStatus();
    return;
  }
  // At 0.20 the flag is set, at 0.30 it is cleared, and at 0.40 it keeps its last value until the
  // collider comes nearer or leaves.
  float d = Distance(Owner()->WorldPosition(), other.Owner()->WorldPosition());
  if (d > 0.35f) return;  // nearer to a neighbouring cell: leave this one as it is
  if (d <= 0.25f) {
    // The cell no longer greys itself: the overlap is measured from the
    // colliders, not by the drop's own search, and misled the player. The
    // landing preview (LandingGhost) shows where the piece would land.
    isTriggering = true;
  } else {
    RecoverThisStatus();
  }
}

void Cell::OnTriggerExit2D(Collider2D*) { RecoverThisStatus(); }

NF_REGISTER_COMPONENT(Cell);

}  // namespace nf
