#include "pieces/move_with_mouse.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "pieces/block.h"
#include "pieces/block_group.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"
#include "services/debugger.h"

namespace nf {

void MoveWithMouse::Start() {
  Input::multiTouchEnabled = false;
  startPos = Owner()->WorldPosition();
  blockGroupLogic = Owner()->GetComponent<BlockGroup>();
}

void MoveWithMouse::Update() {
  BlockGroup* group = blockGroupLogic.Get();
  if (!group || dropping_) return;
  if (!group->ThisIsCanClick()) return;
  if (Input::PointerPressed()) {
    if (AnyDropRunning()) return;
    if (UIMgr::Instance().CheckCanvasViewIsHasChild()) {
      Debugger::Log("是VIEW");
      return;
    }
    if (Input::PointerOverUI()) {
      Debugger::Log("是UI");
      return;
    }
    Vec3 m = GetMouseWorldPos();
    Vec3 at = Owner()->WorldPosition();
    if (std::fabs(m.x - at.x) <= group->GetThisWidth() + offsetValue &&
        std::fabs(m.y - at.y) <= group->GetThisHeight() + offsetValue) {
      isCanDrag = true;
      SetSortLayer(true);
    } else {
      isCanDrag = false;
    }
  }
  if (Input::PointerHeld() && isCanDrag) {
    Vec3 m = GetMouseWorldPos();
    Owner()->SetWorldPosition({m.x, m.y + 2 * group->GetThisHeight() + offsetValue, 0});
    Owner()->SetLocalScale({1, 1, 1});
  }
  if (Input::PointerReleased() && isCanDrag) Engine::Get().Tasks().Spawn(DropSequence(), this);
}

Task MoveWithMouse::DropSequence() {
  // Marks this move as running for its whole length, also when it is cancelled.
  struct Running {
    MoveWithMouse* self;
    explicit Running(MoveWithMouse* s) : self(s) {
      self->dropping_ = true;
      ++dropsRunning;
    }
    ~Running() {
      self->dropping_ = false;
      --dropsRunning;
    }
  } running(this);

  GameLogic& rules = GameLogic::Instance();
  if (CheckThisChildIsAllInRange()) {
    rules.ComputeAddScore(static_cast<int32_t>(Owner()->ChildCount()));
    SetAllBlockToTargetParent();
    RefreshTempBlockGroupData();
    rules.RefreshBoardBlockData();
    co_await rules.CheckBoardCellIsConnectAndClearLogic();
    if (rules.CheckBoardAllGroupIsClear()) co_await rules.StartCreateBlockGroup();
  }
  if (!rules.CheckBoardBlockGroupStatus()) rules.ShowRewardLogic();
  SetSortLayer(false);
  Owner()->SetWorldPosition(startPos);
  isCanDrag = false;
  Owner()->SetLocalScale({0.5f, 0.5f, 0.5f});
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
