#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "data/game_data_manager.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene_loader.h"
#include "pieces/block_group.h"
#include "player/player_config.h"
#include "rules/game_data_utils.h"
#include "rules/game_logic.h"
#include "services/debugger.h"

namespace nf {

void GameLogic::DealIntoRecord() {
  RefreshCurBlockGroupData();
  RefreshGetTempGroupData();
}

Task GameLogic::StartCreateBlockGroup() {
  DealIntoRecord();
  PlayerData& record = Record();
  co_await UpdateBlockGroupNode(*record.TempBlockGroupData, *record.TempBlockGroupRotateData,
                                *record.TempBlockGroupDataColor);
}

void GameLogic::ResetDeal() {
  PlayerData& record = Record();
  record.TempBlockGroupData = ShapeSet{};
  record.TempBlockGroupDataColor = std::array<int32_t, 3>{0, 0, 0};
  record.TempBlockGroupRotateData = std::vector<int32_t>{};
}

void GameLogic::RefreshCurBlockGroupData() {
  PlayerData& record = Record();
  if (!record.BaseAllBlockGroupData || record.BaseAllBlockGroupData->empty()) InitBaseBlockGroupData();
  if (record.Score == 0) {
    ACopyToBAndRandomLogic();
    ResetDeal();
  }
  auto& data = GameDataManager::Instance();
  int32_t levels = static_cast<int32_t>(data.DifficultyData.size());
  if (record.DifficultyLevel < levels && record.Score >= data.DifficultyData[static_cast<size_t>(record.DifficultyLevel)]) {
    record.DifficultyLevel += 1;
    GameDataUtils::Instance().ACopyToBArr(data.SpecShapeConfigs.at(static_cast<size_t>(record.DifficultyLevel)).SpecShapeList(),
                                          *record.BaseAllBlockGroupData);
    ACopyToBAndRandomLogic();
    ResetDeal();
  }
  PlayerConfig::Instance().SavePlayerData();
}

void GameLogic::InitBaseBlockGroupData() {
  PlayerData& record = Record();
  ShapeSet pool;
  GameDataUtils::Instance().ACopyToBArr(GameDataManager::Instance().SpecShapeConfigs.at(0).SpecShapeList(), pool);
  record.BaseAllBlockGroupData = std::move(pool);
  record.DifficultyLevel = 0;
}

void GameLogic::ACopyToBAndRandomLogic() {
  PlayerData& record = Record();
  ShapeSet bag;
  GameDataUtils::Instance().ACopyToBArr(record.BaseAllBlockGroupData.value_or(ShapeSet{}), bag);
  GameDataUtils::Instance().RandomSortArr(bag);
  record.TotalAllBlockGroupData = std::move(bag);
}

void GameLogic::RefreshGetTempGroupData() {
  PlayerData& record = Record();
  // A bag too small for a whole deal is rebuilt from a fresh shuffle of the
  // pool first, so every deal has three pieces.
  if (!record.TotalAllBlockGroupData ||
      record.TotalAllBlockGroupData->size() < static_cast<size_t>(blockGroupCount))
    ACopyToBAndRandomLogic();
  ShapeSet& bag = *record.TotalAllBlockGroupData;
  ResetDeal();
  Log::Info("刷新获取临时组数据:" + nlohmann::json(bag).dump());
  const auto& angles = GameDataManager::Instance().RotateAngles;
  for (int i = 0; i < blockGroupCount && !bag.empty(); ++i) {
    int k = Random::Range(0, static_cast<int>(bag.size()));
    record.TempBlockGroupData->push_back(bag[static_cast<size_t>(k)]);
    (*record.TempBlockGroupDataColor)[static_cast<size_t>(i)] = Random::Range(1, 5);
    bag.erase(bag.begin() + k);
    int r = Random::Range(0, static_cast<int>(angles.size()) - 1);
    record.TempBlockGroupRotateData->push_back(angles[static_cast<size_t>(r)]);
  }
  Debugger::Log("TempBlockGroupData:" + nlohmann::json(*record.TempBlockGroupData).dump() +
                " TempBlockGroupRotateData:" + nlohmann::json(*record.TempBlockGroupRotateData).dump());
  PlayerConfig::Instance().SavePlayerData();
}

Task GameLogic::UpdateBlockGroupNode(ShapeSet dataArr, std::vector<int32_t> rotateArr, std::array<int32_t, 3> colorArr) {
  auto shape = [&](size_t i) { return i < dataArr.size() ? dataArr[i] : ShapeGrid{}; };
  auto rotation = [&](size_t i) { return i < rotateArr.size() ? static_cast<uint32_t>(rotateArr[i]) : 0u; };
  auto slot = [&](size_t i) { return blockPanent->Find(fmt::format("blockPanent{}", i + 1)); };
  if (AllBlockGroups.size() < static_cast<size_t>(blockGroupCount)) {
    AllBlockGroups = {};
    for (size_t i = 0; i < static_cast<size_t>(blockGroupCount); ++i) {
      SceneNode* node = SceneLoader::Instantiate(*blockGroupPb, blockPanent.Get());
      node->SetLocalScale({0.5f, 0.5f, 0.5f});
      node->SetLocalPosition(slot(i)->LocalPosition());
      node->SetName(fmt::format("BlockGroup_{}", i));
      auto* group = node->GetComponent<BlockGroup>();
      AllBlockGroups.emplace_back(group);
      group->InitData(shape(i), rotation(i), colorArr[i]);
    }
  } else {
    for (size_t i = 0; i < AllBlockGroups.size(); ++i) {
      BlockGroup* group = AllBlockGroups[i].Get();
      if (!group) continue;
      group->Owner()->SetLocalPosition(slot(i)->LocalPosition());
      group->InitData(shape(i), rotation(i), colorArr[i < 3 ? i : 0]);
    }
  }
  co_await Wait(200);
}

}  // namespace nf
