#pragma once

#include <vector>

#include "data/board.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_node.h"

namespace nf {

// One of the 81 board squares. Highlights while a dragged block hovers close
// enough to land on it; its child, if any, is the block standing on it.
class Cell : public Component {
 public:
  float width = 0, height = 0;  // sprite size, recorded before the first frame
  Vec3 thisPos{};               // world position, recorded before the first frame
  bool isTriggering = false;
  // Its board index, set once by the rules when they collect the board;
  // -1 before.
  int32_t boardIndex = -1;

  static constexpr Color HIGHLIGHT{0.6f, 0.6f, 0.6f, 1};

  void Start() override;
  void SetThisSpriteColor();
  // Back to white only from the highlight; any other colour stays.
  void InitThisSpriteColor();
  SceneNode* GetThisChild() const;
  // The board model of `cells` (by board index, the first 81 are read): a
  // square is occupied when its cell holds a node; a missing cell is free.
  // Built where a rule asks, it answers exactly what the scene shows at that
  // moment, a block destroyed this frame included.
  static Board BoardOf(const std::vector<Ref<Cell>>& cells);
  // What a landing meets: BoardOf, and the cells claimed by accepted drops
  // that wait for their turn (a block shrinking away still stands until it
  // is gone).
  static Board TakenOf(const std::vector<Ref<Cell>>& cells);
  // Its block is being cleared: it will be free once that block is gone.
  bool IsClearing() const;
  // Set while an accepted drop waits to run; see MoveWithMouse.
  bool claimed = false;
  // Removes every child at the end of the frame.
  void CheckAndClearThisChild();

  void OnTriggerStay2D(Collider2D& other) override;
  void OnTriggerExit2D(Collider2D* other) override;

 private:
  void RecoverThisStatus();
};

}  // namespace nf
