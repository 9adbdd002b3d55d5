#include "engine/log.h"
#include "pieces/block.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"
#include "services/debugger.h"

namespace nf {

bool GameLogic::CheckBoardBlockGroupStatus() {
  int count = 0;
  for (auto& ref : AllBlockGroups) {
    BlockGroup* group = ref.Get();
    if (!group || group->Owner()->ChildCount() == 0) continue;
    bool fits = false;
    CheckCurGroupData(group, group->Owner()->ChildCount(), 0, [&fits](bool answer) { fits = answer; });
    if (fits) {
      group->SetThisIsCanClick(true);
      Log::Info("当前组数据可以被消除");
      ++count;
    } else {
      Log::Info("当前组数据不能消除，并且置灰");
      group->SetThisIsCanClick(false);
    }
  }
  return count > 0;
}

bool GameLogic::FitsAt(BlockGroup* curGroup, size_t childCount, int32_t anchor) const {
  size_t sum = 0;
  SceneNode* piece = curGroup->Owner();
  for (size_t i = 0; i < piece->ChildCount() && i < childCount; ++i) {
    SceneNode* child = piece->GetChild(i);
    if (child->Name() == "obj") continue;
    auto* block = child->GetComponent<Block>();
    if (!block) continue;
    auto [r, c] = block->GetThisInGroupPos();
    int32_t x = anchor + 9 * r + c;
    if (x > 80 || x / 9 - anchor / 9 > r || (x / 9 > anchor / 9 && r == 0)) return false;
    if (!cellArr[static_cast<size_t>(x)]->GetThisChild()) ++sum;
  }
  return sum >= childCount;
}

void GameLogic::CheckCurGroupData(BlockGroup* curGroup, size_t childCount, int32_t cellArrIndex,
                                  const std::function<void(bool)>& callBack) {
  // Anchors are tried in increasing order; the first that fits answers.
  if (cellArrIndex == 0) CallBack = callBack;
  for (int32_t a = cellArrIndex;; ++a) {
    if (a > 80) {
      CallBack(false);  // reachable only with a zero-width shape
      return;
    }
    if (FitsAt(curGroup, childCount, a)) {
      CallBack(true);
      return;
    }
    if (a + curGroup->ThisDataWidthCount() >= 81) {
      CallBack(false);
      return;
    }
  }
}

bool GameLogic::CheckBoardAllGroupIsClear() const {
  size_t empty = 0;
  for (auto& ref : AllBlockGroups)
    if (!ref || ref->Owner()->ChildCount() == 0) ++empty;
  return empty >= AllBlockGroups.size();
}

void GameLogic::ShowRewardLogic() {
  Debugger::Log("游戏结束");
  UIMgr::Instance().ShowView("RewardView", std::nullopt, true);
}

}  // namespace nf
