/*
 * Decides which pieces on screen can still be placed, and announces the end of a game. Each piece
 * is tried on the board model anchor by anchor, and the answer comes back through a callback that
 * settles whether the piece can be clicked. The end of a game opens a different view for a daily
 * game than for an ordinary one.
 */
#include "data/board.h"
#include "engine/log.h"
#include "pieces/block_group.h"
#include "rules/daily_proof.h"
#include "rules/game_logic.h"
#include "services/debugger.h"

namespace nf {

bool GameLogic::CheckBoardBlockGroupStatus() {
  int count = 0;
  for (auto& ref : AllBlockGroups) {
    BlockGroup* group = ref.Get();
    if (!group || group->Owner()->ChildCount() == 0) continue;
    bool fits = false;
    // The scan is a plain loop that calls back before it returns, so `fits` is settled when read
    // below and capturing it by reference holds.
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

void GameLogic::CheckCurGroupData(BlockGroup* curGroup, size_t childCount, int32_t cellArrIndex,
                                  const std::function<void(bool)>& callBack) {
  // Anchors are tried in increasing order; the first that fits answers.
  if (cellArrIndex == 0) CallBack = callBack;
  const int slot = SlotOf(curGroup);
  static const Shape NONE;
  const Shape& shape = slot >= 0 ? hand_[static_cast<size_t>(slot)].shape : NONE;
  // Every one of the `childCount` children must be a block that lands: a
  // piece still holding its layout marker fits nowhere.
  const bool whole = static_cast<size_t>(shape.Size()) >= childCount;
  for (int32_t a = cellArrIndex;; ++a) {
    if (a >= Board::SQUARES) {
      CallBack(false);  // reachable only with a zero-width shape
      return;
    }
    if (whole && board_.Fits(shape, a)) {
      CallBack(true);
      return;
    }
    // Stops after the last anchor that leaves room for the width: with N squares and a width of 3,
    // that is N - 3.
    if (a + curGroup->ThisDataWidthCount() >= Board::SQUARES) {
      CallBack(false);
      return;
    }
  }
}

bool GameLogic::CheckBoardAllGroupIsClear() const {
  size_t empty = 0;
  for (auto& ref : AllBlockGroups)
    if (!ref || ref->Owner()->ChildCount() == 0) ++empty;
  // With no groups at all this compares 0 with 0 and answers true.
  return empty >= AllBlockGroups.size();
}

void GameLogic::ShowRewardLogic() {
  Debugger::Log("游戏结束");
  CountFinishedGame();
  if (daily_) {
    const PlayerData& record = Record();
    const DailyDate day = DailyDate::Parse(dailyState_.date).value_or(DailyDate::Today());
    GameViews::Get().DailyOver(GameViews::DailyOutcome{dailyState_.date, record.Score, dailyState_.moveCount,
                                                       DailyShareLine(day, record.Score, dailyState_.moveCount)});
    return;
  }
  GameViews::Get().GameOver();
}

}  // namespace nf
