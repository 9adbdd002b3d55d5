#include <algorithm>

#include "engine/scene_loader.h"
#include "pieces/block.h"
#include "pieces/cell.h"
#include "player/player_config.h"
#include "rules/game_logic.h"

namespace nf {

void GameLogic::RefreshBoardBlockData() {
  PlayerData& record = Record();
  if (!record.BoardData) record.BoardData.emplace();
  for (int32_t x : BoardModel().Occupied().Indexes())
    if (std::find(record.BoardData->begin(), record.BoardData->end(), x) == record.BoardData->end())
      record.BoardData->push_back(x);
  PlayerConfig::Instance().SavePlayerData();
}

void GameLogic::RefreshBoardBlockNode() {
  PlayerData& record = Record();
  if (!record.BoardData || record.BoardData->empty()) return;
  Board board = BoardModel();
  for (int32_t x : *record.BoardData) {
    if (x < 0 || x >= Board::SQUARES) continue;  // not a square: a damaged record must not crash the restore
    Cell* cell = cellArr[static_cast<size_t>(x)].Get();
    if (!cell || board.Occupied(x)) continue;
    SceneNode* node = SceneLoader::Instantiate(*blockPb, cell->Owner());
    int32_t color = record.BoardDataColor ? (*record.BoardDataColor)[static_cast<size_t>(x)] : 0;
    node->GetComponent<Block>()->InitSprite(color);
    node->SetLocalScale({1, 1, 1});
    node->SetLocalPosition({0, 0, 0});
    node->SetName("block_" + std::to_string(x));
    board.Set(x, true);  // a square listed twice gets one block
  }
}

Board GameLogic::BoardModel() const { return Cell::BoardOf(cellArr); }

Board GameLogic::RecordedBoard() const {
  const PlayerData& record = Record();
  Board board;
  if (record.BoardData)
    for (int32_t x : *record.BoardData)
      if (x >= 0 && x < Board::SQUARES) board.Set(x, true);
  return board;
}

}  // namespace nf
