#pragma once

#include <optional>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_node.h"

namespace nf {

class BlockGroup;
class Cell;
class LandingGhost;

// The drag handler of a dealt piece: press on it, drag it over the board at
// full size, release it. The release hands the drop to the game rules, which
// own the move's sequence and call the drop steps below in their order; a
// release with every block over a free cell places the piece.
class MoveWithMouse : public Component {
 public:
  float offsetValue = 0.3f;
  Vec3 startPos{};
  bool isCanDrag = false;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Hangs the piece at full size centred above the world point `m`, its
  // bottom edge `offsetValue` above it, as while it is dragged.
  void FollowPointer(Vec3 m);
  // The release of the held piece, judged at once against the board as
  // shown (what the landing preview showed): accepted, its cells are claimed
  // and its drop is queued with the game rules, to run once the running
  // sequence has ended; the piece hangs where it was let go and takes no
  // input until it is back in its slot. Rejected while a sequence runs, the
  // piece goes back to its slot at once; rejected otherwise, its drop runs
  // as a failed one (the game-over check included).
  void Release();
  // The cells every block would land on if released now, in child order; an
  // empty list for a piece without blocks; nothing when one block has none.
  std::optional<std::vector<Cell*>> LandingCells() const;
  // Gives back the cells claimed at an accepted release (the move's owner
  // calls it when the drop's turn comes).
  void ReleaseClaims();
  // The cells claimed at its accepted release and not given back yet.
  const std::vector<Ref<Cell>>& Claims() const { return claims_; }
  // True from the release until the drop's sequence has sent it back.
  bool Dropping() const { return dropping_; }

  // Held without the pointer (keys, a game controller): picked up by the
  // rules of a press (not dimmed, no dialog open, no flow running, not while
  // the pointer is held); false, and nothing changes, when it may not be.
  // A press of the pointer later puts it back first. A piece without
  // blocks is not picked up this way: there is nothing to move.
  bool PickUpWithoutPointer();
  bool HeldWithoutPointer() const { return isCanDrag && heldWithoutPointer_; }
  // Hangs the held piece at full size over the squares it would fill with
  // its grid origin on board square `anchor`, lifted by HOLD_LIFT (within
  // the landing reach, so a release there lands there), and shows the
  // landing preview as a drag does.
  void HoldOverAnchor(int anchor);
  // The world point of the piece's centre, at full size, when its grid
  // origin's block lies on board square `anchor`; needs a block.
  Vec3 CentreOver(int anchor) const;
  static constexpr float HOLD_LIFT = 0.15f;

  // Steps of the drop, in this order, run by the move's owner.
  bool CheckThisChildIsAllInRange();
  void SetAllBlockToTargetParent();
  void RefreshTempBlockGroupData();
  // Back to the slot at resting size, no longer held.
  void ReturnToSlot();
  // Moves the piece so that its blocks stand exactly over `cells` (those
  // LandingCells gave, in its blocks' order), blocks still its children.
  void SettleOnto(const std::vector<Cell*>& cells);

 private:
  // Whether this piece is the one a press at `m` picks up: of the pieces that
  // may be picked up and whose area holds `m`, the one whose centre is
  // nearest, the first in slot order on a tie.
  bool IsPickedBy(Vec3 m) const;
  bool MayBePicked() const;
  bool AreaHolds(Vec3 m) const;
  Vec3 GetMouseWorldPos() const;
  void SetSortLayer(bool isUp);
  // Shows the landing preview for the piece as it hangs now, or hides it.
  void RefreshGhost();
  void HideGhost();

  Ref<BlockGroup> blockGroupLogic;
  std::vector<Ref<Cell>> claims_;
  // The preview this piece shows, if any.
  Ref<LandingGhost> shownGhost_;
  bool dropping_ = false;
  bool heldWithoutPointer_ = false;
};

}  // namespace nf
