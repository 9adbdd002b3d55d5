#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "screens/game_panel_ui_ctrl.h"
#include "screens/ui_mgr.h"
#include "services/debugger.h"
#include "services/res_mgr.h"
#include "services/sound_mgr.h"

namespace nf {
namespace {

// Marks a game-flow coroutine as running for its whole life, also when it is cancelled.
struct FlowGuard {
  bool& flag;
  explicit FlowGuard(bool& f) : flag(f) { flag = true; }
  ~FlowGuard() { flag = false; }
};

}  // namespace

void GameLogic::Load(const nlohmann::json& j, SceneLoadContext& ctx) {
  auto bind = [&](const char* key, Ref<SceneNode>& field) {
    if (j.contains(key)) ctx.ResolveNode(j[key], [&field](SceneNode* n) { field = n; });
  };
  bind("Combo", Combo);
  bind("lizi", lizi);
  bind("cellParent", cellParent);
  bind("blockPanent", blockPanent);
  bind("gameNode", gameNode);
}

PlayerData& GameLogic::Record() const {
  auto& record = PlayerConfig::Instance().playerData;
  if (!record) throw std::logic_error("the player record is not loaded");
  return *record;
}

void GameLogic::InitGame(const std::function<void()>& callBack) {
  Debugger::Log("InitGame");
  if (!blockPb) blockPb = ResMgr::Instance().LoadResAsset<NodeTemplate>("prefabs/game/Block");
  if (!cellParent) throw std::runtime_error("the scene has no board (cellParent)");
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= 9; ++j) {
      std::string path = fmt::format("cellNode{}/cell{}", i, j);
      SceneNode* square = cellParent->Find(path);
      Cell* cell = square ? square->GetComponent<Cell>() : nullptr;
      if (!cell) throw std::runtime_error("the board has no cell at " + path);
      cellArr.emplace_back(cell);
    }
  SoundMgr::Instance().PlayMusic("bgm", true);
  PlayerConfig::Instance().GetPlayerData();
  ClearAllBoardAndBlockGroupData();
  if (!blockGroupPb) blockGroupPb = ResMgr::Instance().LoadResAsset<NodeTemplate>("prefabs/game/BlockGroup");
  if (callBack) callBack();
}

void GameLogic::SpawnFlow(Task (GameLogic::*flow)()) {
  // A second press while an earlier flow still waits is ignored. Checked
  // before the coroutine is made: it runs at once up to its first wait.
  if (flowRunning_) return;
  Engine::Get().Tasks().Spawn((this->*flow)(), this);
}

void GameLogic::StartGame() { SpawnFlow(&GameLogic::StartGameFlow); }

Task GameLogic::StartGameFlow() {
  FlowGuard guard(flowRunning_);
  Debugger::Log("StartGame");
  ClearAllBoardAndBlockGroupData();
  ClearPlayerScoreData();
  ThisIsShow(true);
  co_await StartCreateBlockGroup();
  ShowHomeOrGamePanel(PanelName_Enum::GAME);
  if (Record().HistoryScore != 0)
    UIMgr::Instance().ShowView("BestScoreView", std::vector<std::any>{Record().HistoryScore}, false);
}

void GameLogic::ContinueGame() { SpawnFlow(&GameLogic::ContinueGameFlow); }

Task GameLogic::ContinueGameFlow() {
  FlowGuard guard(flowRunning_);
  PlayerConfig::Instance().GetPlayerData();
  ThisIsShow(true);
  ShowHomeOrGamePanel(PanelName_Enum::GAME);
  RefreshBoardBlockNode();
  PlayerData& record = Record();
  ShapeSet shapes = record.TempBlockGroupData.value_or(ShapeSet{});
  std::vector<int32_t> rotations = record.TempBlockGroupRotateData.value_or(std::vector<int32_t>{});
  std::array<int32_t, 3> colors = record.TempBlockGroupDataColor.value_or(std::array<int32_t, 3>{0, 0, 0});
  co_await UpdateBlockGroupNode(std::move(shapes), std::move(rotations), colors);
  if (!CheckBoardBlockGroupStatus()) ShowRewardLogic();
}

void GameLogic::TryAgainStartGame() { SpawnFlow(&GameLogic::TryAgainFlow); }

Task GameLogic::TryAgainFlow() {
  FlowGuard guard(flowRunning_);
  Debugger::Log("TryAgainStartGame");
  ClearAllBoardAndBlockGroupData();
  ClearPlayerScoreData();
  UpdateGamePanelUI();
  co_await StartCreateBlockGroup();
}

void GameLogic::PauseAndBackHomeLogic() {
  Debugger::Log("PauseAndBackHomeLogic");
  ThisIsShow(false);
  ClearAllBoardAndBlockGroupData();
  ShowHomeOrGamePanel(PanelName_Enum::HOME);
  PlayerConfig::Instance().SavePlayerData();
}

void GameLogic::ShowHomeOrGamePanel(PanelName_Enum type) {
  if (type == PanelName_Enum::GAME) {
    UIMgr::Instance().ShowView("GamePanel");
    UIMgr::Instance().CloseView("HomePanel");
  } else {
    UIMgr::Instance().CloseView("GamePanel");
    UIMgr::Instance().ShowView("HomePanel");
  }
}

void GameLogic::UpdateGamePanelUI() {
  auto* panel = dynamic_cast<GamePanel_UICtrl*>(UIMgr::Instance().GetView("GamePanel"));
  if (!panel) return;
  panel->UpdateScore(Record().Score);
  panel->UpdateHistoryScore(Record().HistoryScore);
}

void GameLogic::ThisIsShow(bool isShow) {
  if (gameNode) gameNode->SetActive(isShow);
}

void GameLogic::ShowLizi(bool isShow) {
  if (lizi) lizi->SetActive(isShow);
}

void GameLogic::ClearAllBoardAndBlockGroupData() {
  for (auto& cell : cellArr)
    if (cell) cell->CheckAndClearThisChild();
  if (!AllBlockGroups.empty()) {
    for (auto& group : AllBlockGroups)
      if (group) Engine::Get().Destroy(group->Owner());
    AllBlockGroups = {};
  }
}

NF_REGISTER_COMPONENT(GameLogic);

}  // namespace nf
