#pragma once

#include <cstdint>
#include <functional>
#include <array>
#include <memory>
#include <vector>

#include "data/shape_config.h"
#include "engine/resources.h"
#include "engine/scene_node.h"
#include "engine/task.h"
#include "startup/singleton.h"

namespace nf {

class Cell;
class BlockGroup;
class PlayerData;

enum class PanelName_Enum { HOME = 0, GAME = 1 };

// The controller of the game rules: the board (81 cells by board index), the
// three dealt pieces, and every rule of a move. The record it changes is
// PlayerConfig's live PlayerData, saved after every change. Operations that
// wait are coroutines that return to their caller at their first wait.
class GameLogic : public SceneSingleton<GameLogic> {
 public:
  // From the scene.
  Ref<SceneNode> Combo;
  Ref<SceneNode> lizi;
  Ref<SceneNode> cellParent;
  Ref<SceneNode> blockPanent;
  Ref<SceneNode> gameNode;
  int blockGroupCount = 3;
  std::vector<Ref<BlockGroup>> AllBlockGroups;
  std::function<void(bool)> CallBack;

  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
  const std::vector<Ref<Cell>>& CellArr() const { return cellArr; }

  // Game flow.
  void InitGame(const std::function<void()>& callBack);
  void StartGame();
  void ContinueGame();
  void TryAgainStartGame();
  void PauseAndBackHomeLogic();
  void ThisIsShow(bool isShow);
  void ShowLizi(bool isShow);
  // True while StartGame, ContinueGame or TryAgainStartGame is still waiting.
  bool FlowRunning() const { return flowRunning_; }

  // Dealing.
  Task StartCreateBlockGroup();
  void InitBaseBlockGroupData();

  // Clearing and scoring.
  Task CheckBoardCellIsConnectAndClearLogic();
  void ComputeAddScore(int32_t addCount);
  void RefreshHistoryScore();

  // Placement check and game over.
  bool CheckBoardBlockGroupStatus();
  bool CheckBoardAllGroupIsClear() const;
  void ShowRewardLogic();

  // Board state sync.
  void RefreshBoardBlockData();
  void RefreshBoardBlockNode();

 private:
  PlayerData& Record() const;
  void SpawnFlow(Task (GameLogic::*flow)());
  Task StartGameFlow();
  Task ContinueGameFlow();
  Task TryAgainFlow();
  void ShowHomeOrGamePanel(PanelName_Enum type);
  void UpdateGamePanelUI();
  void ClearAllBoardAndBlockGroupData();

  Task UpdateBlockGroupNode(ShapeSet dataArr, std::vector<int32_t> rotateArr, std::array<int32_t, 3> colorArr);
  void RefreshCurBlockGroupData();
  void ACopyToBAndRandomLogic();
  void RefreshGetTempGroupData();
  void ResetDeal();

  void ComputeClearScore(int32_t clearLineCout);
  void ShowComboBadge(int32_t comboCount);
  void ClearPlayerScoreData();

  void CheckCurGroupData(BlockGroup* curGroup, size_t childCount, int32_t cellArrIndex,
                         const std::function<void(bool)>& callBack);
  bool FitsAt(BlockGroup* curGroup, size_t childCount, int32_t anchor) const;

  std::shared_ptr<NodeTemplate> blockGroupPb;
  std::shared_ptr<NodeTemplate> blockPb;
  std::vector<Ref<Cell>> cellArr;
  bool flowRunning_ = false;
};

}  // namespace nf
