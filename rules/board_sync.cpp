/*
 * Carries the occupied squares between the live board and the player record: one method appends
 * what the record lacks and saves it, the other instantiates a block for each recorded square
 * whose cell is still free.
 */
#include "engine/scene_loader.h"
#include "pieces/block.h"
#include "pieces/cell.h"
#include "player/player_config.h"
#include "rules/game_logic.h"

namespace nf {

// Only ever adds: a square recorded but no longer occupied stays in the list, so whatever frees a
// square must also erase it from the record.
void GameLogic::RefreshBoardBlockData() {
  PlayerData& record = Record();
  const Board recorded = RecordedBoard();
  if (!record.BoardData) record.BoardData.emplace();
  for (int32_t x : board_.Occupied().Indexes())
    if (!recorded.Occupied(x)) record.BoardData->push_back(x);
  PlayerConfig::Instance().SavePlayerData();
}

void GameLogic::RefreshBoardBlockNode() {
  PlayerData& record = Record();
  if (!record.BoardData || record.BoardData->empty()) return;
  for (int32_t x : *record.BoardData) {
    if (x < 0 || x >= Board::SQUARES) continue;  // not a square: a damaged record must not crash the restore
    Cell* cell = cellArr[static_cast<size_t>(x)].Get();
    // A square listed twice gets one block.
    if (!cell || board_.Occupied(x)) continue;
    SceneNode* node = SceneLoader::Instantiate(*blockPb, cell->Owner());
    int32_t color = record.BoardDataColor ? (*record.BoardDataColor)[static_cast<size_t>(x)] : 0;
    node->GetComponent<Block>()->InitSprite(color);
    node->SetLocalScale({1, 1, 1});
    node->SetLocalPosition({0, 0, 0});
    node->SetName("block_" + std::to_string(x));
    // Set at once, so a repeat later in the list is already occupied.
    board_.Set(x, true);
  }
}

Board GameLogic::RecordedBoard() const {
  const PlayerData& record = Record();
  Board board;
  if (record.BoardData)
    for (int32_t x : *record.BoardData)
      if (x >= 0 && x < Board::SQUARES) board.Set(x, true);
  return board;
}

}  // namespace nf
