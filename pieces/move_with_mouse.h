#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_node.h"
#include "engine/task.h"

namespace nf {

class BlockGroup;

// The drag handler of a dealt piece: press on it, drag it over the board at
// full size, release it; a release with every block over a free cell places
// the piece and runs the whole move.
class MoveWithMouse : public Component {
 public:
  float offsetValue = 0.3f;
  Vec3 startPos{};
  bool isCanDrag = false;

  void Start() override;
  void Update() override;

  // True while any piece's drop sequence runs; presses are ignored then, so
  // two moves never interleave at their waits.
  static bool AnyDropRunning() { return dropsRunning > 0; }

 private:
  Task DropSequence();
  bool CheckThisChildIsAllInRange();
  void SetAllBlockToTargetParent();
  void RefreshTempBlockGroupData();
  Vec3 GetMouseWorldPos() const;
  void SetSortLayer(bool isUp);

  Ref<BlockGroup> blockGroupLogic;
  bool dropping_ = false;
  static inline int dropsRunning = 0;
};

}  // namespace nf
