/*
 * Deals the next pieces into the player's record, then lays them out in the scene. The dealer
 * works on the record's level and pools, and the drawn shapes, rotations and colours go into the
 * TempBlockGroup fields that the layout step is given. Ordinary and daily games share this path
 * and differ in the random source. The layout also refills hand_, the shapes that the placement
 * check tries on the board.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "data/game_data_manager.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene_loader.h"
#include "pieces/block_group.h"
#include "player/player_config.h"
#include "rules/dealer.h"
#include "rules/game_logic.h"
#include "services/debugger.h"
#include "services/sound_mgr.h"

namespace nf {

void GameLogic::DealIntoRecord() {
  if (daily_) {
    // Deal k of the day's game draws from its own seed: the same deals for
    // the same play on every platform, whenever the game was left and
    // continued.
    const DailyDate day = DailyDate::Parse(dailyState_.date).value_or(DailyDate::Today());
    PortableRandom source(DailyDealSeed(DailySeed(day), dailyState_.deals));
    // The seed above uses the count before this step, so the stored value is the index the next
    // deal will draw with.
    ++dailyState_.deals;
    DailyStore::WriteState(Engine::Get().Store(), dailyState_);
    // Both calls share one source, so the second carries on where the first stopped; swapping them
    // would change the deal that a seed gives.
    RefreshCurBlockGroupData(source);
    RefreshGetTempGroupData(source);
    return;
  }
  RefreshCurBlockGroupData(Random::Shared());
  RefreshGetTempGroupData(Random::Shared());
}

Task GameLogic::StartCreateBlockGroup() {
  DealIntoRecord();
  SoundMgr::Instance().PlayOneShot("deal", false);
  PlayerData& record = Record();
  // Dereferencing the three fields relies on DealIntoRecord having filled them just before.
  co_await UpdateBlockGroupNode(*record.TempBlockGroupData, *record.TempBlockGroupRotateData,
                                *record.TempBlockGroupDataColor);
}

void GameLogic::ResetDeal() {
  PlayerData& record = Record();
  record.TempBlockGroupData = ShapeSet{};
  record.TempBlockGroupDataColor = std::array<int32_t, 3>{0, 0, 0};
  record.TempBlockGroupRotateData = std::vector<int32_t>{};
}

namespace {

// The record's own fields, dealt in place by the scene-free rules.
DealState<ShapeGrid> DealFields(PlayerData& record) {
  return DealState<ShapeGrid>{record.DifficultyLevel, record.BaseAllBlockGroupData, record.TotalAllBlockGroupData};
}

const ShapeSet& TableOf(int level) {
  return GameDataManager::Instance().SpecShapeConfigs.at(static_cast<size_t>(level)).SpecShapeList();
}

// The hand slot of a piece laid out from `grid` turned by `rotation`.
HandSlot HandSlotOf(const ShapeGrid& grid, uint32_t rotation, int32_t color) {
  Shape shape = Shape::FromGrid(grid, static_cast<int>(rotation));
  // Read before `shape` is moved from below. A shape of size 0 gives a slot that is not waiting.
  bool waiting = shape.Size() > 0;
  return HandSlot{std::move(shape), static_cast<int32_t>(rotation), color, waiting};
}

}  // namespace

template <class Source>
void GameLogic::RefreshCurBlockGroupData(Source& source) {
  PlayerData& record = Record();
  // When Refresh returns true, the hand held in the record is emptied; the record is saved in
  // either case.
  if (Dealer<ShapeGrid>::Refresh(DealFields(record), record.Score, GameDataManager::Instance().DifficultyData, TableOf,
                                 source))
    ResetDeal();
  PlayerConfig::Instance().SavePlayerData();
}

void GameLogic::InitBaseBlockGroupData() { Dealer<ShapeGrid>::InitBase(DealFields(Record()), TableOf); }

template <class Source>
void GameLogic::RefreshGetTempGroupData(Source& source) {
  PlayerData& record = Record();
  // GameModel::DealFrom also refreshes, fills the bag and then draws, and this order has to stay
  // the same in both for equal seeds to give equal deals.
  Dealer<ShapeGrid>::EnsureBag(DealFields(record), blockGroupCount, source);
  ResetDeal();
  Log::Info("刷新获取临时组数据:" + nlohmann::json(*record.TotalAllBlockGroupData).dump());
  Deal<ShapeGrid> deal =
      Dealer<ShapeGrid>::Draw(DealFields(record), blockGroupCount, GameDataManager::Instance().RotateAngles, source);
  // Shapes and rotations are moved out of `deal`, so the log line below reads them from the record
  // instead.
  record.TempBlockGroupData = std::move(deal.items);
  record.TempBlockGroupDataColor = deal.colors;
  record.TempBlockGroupRotateData = std::move(deal.rotations);
  Debugger::Log("TempBlockGroupData:" + nlohmann::json(*record.TempBlockGroupData).dump() +
                " TempBlockGroupRotateData:" + nlohmann::json(*record.TempBlockGroupRotateData).dump());
  PlayerConfig::Instance().SavePlayerData();
}

// The arrays come by value, so the coroutine keeps its own copies even if the record changes while
// it waits.
Task GameLogic::UpdateBlockGroupNode(ShapeSet dataArr, std::vector<int32_t> rotateArr, std::array<int32_t, 3> colorArr) {
  // Entries past the end become an empty grid with rotation 0: with two shapes dealt, the third
  // piece is laid out empty.
  auto shape = [&](size_t i) { return i < dataArr.size() ? dataArr[i] : ShapeGrid{}; };
  auto rotation = [&](size_t i) { return i < rotateArr.size() ? static_cast<uint32_t>(rotateArr[i]) : 0u; };
  // The parent nodes are numbered from 1 while i starts at 0, so piece 0 takes its position from
  // "blockPanent1".
  auto slot = [&](size_t i) { return blockPanent->Find(fmt::format("blockPanent{}", i + 1)); };
  // Pieces are instantiated only while there are fewer than blockGroupCount of them; later deals
  // refill the same nodes in the other branch.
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
      hand_[i] = HandSlotOf(shape(i), rotation(i), colorArr[i]);
    }
  } else {
    for (size_t i = 0; i < AllBlockGroups.size(); ++i) {
      BlockGroup* group = AllBlockGroups[i].Get();
      if (!group) continue;
      group->Owner()->SetLocalPosition(slot(i)->LocalPosition());
      // colorArr holds three colours, so a group past the third takes the first one instead of
      // reading beyond the array.
      group->InitData(shape(i), rotation(i), colorArr[i < 3 ? i : 0]);
      if (i < hand_.size()) hand_[i] = HandSlotOf(shape(i), rotation(i), colorArr[i < 3 ? i : 0]);
    }
  }
  co_await Wait(200);
}

}  // namespace nf
