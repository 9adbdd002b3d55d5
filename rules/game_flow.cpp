#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_loader.h"
#include "data/game_data_manager.h"
#include "engine/check.h"
#include "pieces/block.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "pieces/move_with_mouse.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "services/debugger.h"
#include "services/res_mgr.h"
#include "services/sound_mgr.h"

namespace nf {
namespace {

// Marks a sequence as running for its whole life, also when it is cancelled.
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
  for (int x = 0; x < Board::SQUARES; ++x) {
    std::string path = fmt::format("cellNode{}/cell{}", Board::RowNodeOf(x), Board::CellNumberOf(x));
    SceneNode* square = cellParent->Find(path);
    Cell* cell = square ? square->GetComponent<Cell>() : nullptr;
    if (!cell) throw std::runtime_error("the board has no cell at " + path);
    cell->boardIndex = x;
    cellArr.emplace_back(cell);
  }
  SoundMgr::Instance().PlayMusic("bgm", true);
  PlayerConfig::Instance().GetPlayerData();
  ClearAllBoardAndBlockGroupData();
  if (!blockGroupPb) blockGroupPb = ResMgr::Instance().LoadResAsset<NodeTemplate>("prefabs/game/BlockGroup");
  if (callBack) callBack();
}

void GameLogic::SpawnFlow(FlowStep flow) {
  // A second press while an earlier flow still waits is ignored. Checked
  // before the coroutine is made: it runs at once up to its first wait.
  if (flowRunning_) return;
  StopSequences();
  running_ = RunSequences(flow);
}

void GameLogic::QueueDrop(MoveWithMouse& piece) {
  pendingDrops_.emplace_back(&piece);
  if (running_.Done()) running_ = RunSequences(nullptr);
}

Task GameLogic::RunSequences(FlowStep flow) {
  std::exception_ptr failure;
  if (flow) {
    FlowGuard guard(flowRunning_);
    try {
      co_await (this->*flow)();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  LogTaskFailure(failure);
  while (!pendingDrops_.empty()) {
    Ref<MoveWithMouse> piece = pendingDrops_.front();
    pendingDrops_.pop_front();
    if (!piece) continue;  // its piece went with the scene before its turn
    failure = nullptr;
    {
      FlowGuard guard(moveRunning_);
      movingPiece_ = piece;
      try {
        co_await MoveSequence(piece);
      } catch (...) {
        failure = std::current_exception();
      }
      movingPiece_ = nullptr;
    }
    if (failure) {
      LogTaskFailure(failure);
      if (MoveWithMouse* left = piece.Get()) left->ReturnToSlot();
    }
  }
}

Task GameLogic::MoveSequence(Ref<MoveWithMouse> piece) {
  // Every record change before the first wait is saved at once; only the
  // deal comes after a wait, and StopSequences makes it when a move is cut.
  MoveWithMouse* handler = piece.Get();
  // Its cells were claimed when it was judged at its release; since then
  // cells have only been freed, so the judgement below is the same one.
  handler->ReleaseClaims();
  if (handler->CheckThisChildIsAllInRange()) {
    const MoveOutcome move = OutcomeOfDrop(*handler);
    const int slot = SlotOf(handler->Owner()->GetComponent<BlockGroup>());
    // Its "place" was heard at its release (an emptied piece has none).
    // The piece as it lay in its slot, for the move's anchor.
    const BlockGroup* group = handler->Owner()->GetComponent<BlockGroup>();
    const std::optional<Shape> shape = group ? group->BoardShape() : std::nullopt;
    ComputeAddScore(static_cast<int32_t>(handler->Owner()->ChildCount()));
    handler->SetAllBlockToTargetParent();
    board_ = move.placed;
    if (slot >= 0 && handler->Owner()->ChildCount() == 0) hand_[static_cast<size_t>(slot)] = HandSlot{};
    CheckModel("the placement");
    handler->RefreshTempBlockGroupData();
    RefreshBoardBlockData();
    const int32_t comboBefore = Record().ComboCount;
    // The clear scores before its first wait; the move is noted then, so a
    // move cut at the wait is noted too: for the statistics and the daily's
    // move list, its slot and the square its grid origin lands on.
    Task clearing = ClearLogic(move);
    const std::optional<int> anchor = shape ? Board::AnchorOf(*shape, move.landed) : std::nullopt;
    NoteMove(slot, anchor.value_or(-1), comboBefore);
    co_await clearing;
    CheckModel("the clear");
    if (CheckBoardAllGroupIsClear()) {
      co_await StartCreateBlockGroup();
      CheckModel("the deal");
    }
  } else {
    SoundMgr::Instance().PlayOneShot("reject", false);
  }
  if (!CheckBoardBlockGroupStatus()) ShowRewardLogic();
  CheckModel("the fit check");
  if (MoveWithMouse* h = piece.Get()) h->ReturnToSlot();
}

MoveOutcome GameLogic::OutcomeOfDrop(MoveWithMouse& piece) const {
  SquareSet landed;
  SceneNode* node = piece.Owner();
  for (size_t i = 0; i < node->ChildCount(); ++i) {
    SceneNode* child = node->GetChild(i);
    const Block* block = child->Name() == "obj" ? nullptr : child->GetComponent<Block>();
    SceneNode* target = block ? block->TargetNode() : nullptr;
    const Cell* cell = target ? target->GetComponent<Cell>() : nullptr;
    if (!cell || cell->boardIndex < 0) throw std::logic_error("a landed block has no board cell");
    landed.Add(cell->boardIndex);
  }
  return PlayMove(board_, landed, Record().ComboCount, GameDataManager::Instance());
}

int GameLogic::SlotOf(const BlockGroup* group) const {
  for (size_t i = 0; i < AllBlockGroups.size(); ++i)
    if (group && AllBlockGroups[i].Get() == group) return static_cast<int>(i);
  return -1;
}

void GameLogic::CheckModel(const char* step) const {
#if NF_DEBUG_CHECKS
  std::string why;
  NF_ASSERT(ModelMatchesScene(&why), std::string("the board model and the scene differ after ") + step + ": " + why);
  NF_ASSERT(LandingMatchesScene(&why), std::string("what a landing meets differs after ") + step + ": " + why);
#else
  (void)step;
#endif
}

Board GameLogic::LandingBoard() const {
  Board taken = board_;
  for (int x : shrinking_.Indexes()) taken.Set(x, true);
  for (const Ref<MoveWithMouse>& piece : pendingDrops_)
    if (const MoveWithMouse* drop = piece.Get())
      for (const Ref<Cell>& cell : drop->Claims())
        if (cell && cell->boardIndex >= 0) taken.Set(cell->boardIndex, true);
  return taken;
}

bool GameLogic::LandingMatchesScene(std::string* why) const {
  const Board shown = Cell::TakenOf(cellArr), model = LandingBoard();
  if (shown == model) return true;
  if (why)
    *why = "the cells give " + nlohmann::json(shown.Occupied().Indexes()).dump() + ", the model " +
           nlohmann::json(model.Occupied().Indexes()).dump();
  return false;
}

bool GameLogic::ModelMatchesScene(std::string* why) const {
  auto differ = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  const Board shown = Cell::BoardOf(cellArr);
  if (shown != board_)
    return differ("the cells hold " + nlohmann::json(shown.Occupied().Indexes()).dump() + ", the model " +
                  nlohmann::json(board_.Occupied().Indexes()).dump());
  for (size_t i = 0; i < hand_.size(); ++i) {
    const HandSlot& slot = hand_[i];
    const BlockGroup* group = i < AllBlockGroups.size() ? AllBlockGroups[i].Get() : nullptr;
    SquareSet laid;
    int blocks = 0;
    if (group)
      for (size_t k = 0; k < group->Owner()->ChildCount(); ++k) {
        const SceneNode* child = group->Owner()->GetChild(k);
        const Block* block = child->Name() == "obj" ? nullptr : child->GetComponent<Block>();
        if (!block) continue;
        auto [r, c] = block->GetThisInGroupPos();
        if (r >= 0 && c >= 0 && r < Board::SIDE && c < Board::SIDE) laid.Add(Board::Index(r, c));
        ++blocks;
      }
    if (blocks != slot.shape.Size() || laid != slot.shape.AtOrigin() || (blocks > 0) != slot.waiting)
      return differ(fmt::format("slot {} holds {} blocks at {}, the hand {} at {}", i, blocks,
                                nlohmann::json(laid.Indexes()).dump(), slot.shape.Size(),
                                nlohmann::json(slot.shape.AtOrigin().Indexes()).dump()));
  }
  return true;
}

bool GameLogic::StopSequences() {
  bool cut = moveRunning_;
  std::vector<Ref<MoveWithMouse>> held(pendingDrops_.begin(), pendingDrops_.end());
  held.push_back(movingPiece_);
  pendingDrops_.clear();
  running_.Reset();
  movingPiece_ = nullptr;
  for (auto& piece : held)
    if (piece) piece->ReturnToSlot();
  return cut;
}

bool GameLogic::DealIfAllPlaced() {
  PlayerData& record = Record();
  const ShapeSet deal = record.TempBlockGroupData.value_or(ShapeSet{});
  for (size_t i = 0; i < static_cast<size_t>(blockGroupCount); ++i)
    if (i < deal.size() && !deal[i].empty()) return false;
  if (RecordedBoard().Occupied() == SquareSet::All()) return false;
  DealIntoRecord();
  return true;
}

void GameLogic::StartGame() { SpawnFlow(&GameLogic::StartGameFlow); }

Task GameLogic::StartGameFlow() {
  Debugger::Log("StartGame");
  LeaveDaily();
  BeginOrdinaryTally();
  bestBeforeGame_ = Record().HistoryScore;
  ClearAllBoardAndBlockGroupData();
  ClearPlayerScoreData();
  ThisIsShow(true);
  co_await StartCreateBlockGroup();
  ShowHomeOrGamePanel(PanelName_Enum::GAME);
  if (Record().HistoryScore != 0) GameViews::Get().ShowBestScore(Record().HistoryScore);
}

void GameLogic::ContinueGame() { SpawnFlow(&GameLogic::ContinueGameFlow); }

Task GameLogic::ContinueGameFlow() {
  LeaveDaily();
  ordinaryTally_.reset();
  co_await ContinueSavedFlow();
}

Task GameLogic::ContinueSavedFlow() {
  PlayerConfig::Instance().GetPlayerData();
  {
    // The record does not say which game set the best; one that holds it is
    // taken to have set it.
    const PlayerData& record = Record();
    bestBeforeGame_ = record.Score < record.HistoryScore ? record.HistoryScore : 0;
  }
  ThisIsShow(true);
  ShowHomeOrGamePanel(PanelName_Enum::GAME);
  RefreshBoardBlockNode();
  // A record left between a move's last placement and its deal (a killed
  // process, or an older build) is dealt now, so it is not a lost game.
  DealIfAllPlaced();
  PlayerData& record = Record();
  ShapeSet shapes = record.TempBlockGroupData.value_or(ShapeSet{});
  std::vector<int32_t> rotations = record.TempBlockGroupRotateData.value_or(std::vector<int32_t>{});
  std::array<int32_t, 3> colors = record.TempBlockGroupDataColor.value_or(std::array<int32_t, 3>{0, 0, 0});
  co_await UpdateBlockGroupNode(std::move(shapes), std::move(rotations), colors);
  CheckModel("the restore");
  if (!CheckBoardBlockGroupStatus()) ShowRewardLogic();
}

bool GameLogic::GameSetBest() const {
  const PlayerData& record = Record();
  return record.Score > 0 && record.Score == record.HistoryScore && record.Score > bestBeforeGame_;
}

void GameLogic::TryAgainStartGame() { SpawnFlow(daily_ ? &GameLogic::DailyRestartFlow : &GameLogic::TryAgainFlow); }

Task GameLogic::TryAgainFlow() {
  Debugger::Log("TryAgainStartGame");
  BeginOrdinaryTally();
  bestBeforeGame_ = Record().HistoryScore;
  ClearAllBoardAndBlockGroupData();
  ClearPlayerScoreData();
  UpdateGamePanelUI();
  co_await StartCreateBlockGroup();
}

void GameLogic::PauseAndBackHomeLogic() {
  Debugger::Log("PauseAndBackHomeLogic");
  // A flow's record changes all come before its wait; a move's deal comes
  // after its waits and is made here, so the saved game has pieces to play.
  if (StopSequences()) DealIfAllPlaced();
  ThisIsShow(false);
  ClearAllBoardAndBlockGroupData();
  if (daily_) {
    // The daily is saved in its own slot; the ordinary record, untouched
    // all along, is not written again.
    LeaveDaily();
    ShowHomeOrGamePanel(PanelName_Enum::HOME);
    return;
  }
  ShowHomeOrGamePanel(PanelName_Enum::HOME);
  PlayerConfig::Instance().SavePlayerData();
  SaveOrdinaryTally();
}

void GameLogic::ShowHomeOrGamePanel(PanelName_Enum type) { GameViews::Get().ShowPanel(type); }

void GameLogic::UpdateGamePanelUI() {
  const PlayerData& record = Record();
  GameViews::Get().ScoreChanged(record.Score, record.HistoryScore);
}

void GameLogic::ThisIsShow(bool isShow) {
  if (gameNode) gameNode->SetActive(isShow);
}

void GameLogic::ShowLizi(bool isShow) {
  if (lizi) lizi->SetActive(isShow);
}

void GameLogic::ClearAllBoardAndBlockGroupData() {
  // The model is empty at once; the scene's nodes go at the end of the frame.
  board_ = Board();
  hand_ = HandSlots{};
  shrinking_ = SquareSet();
  for (auto& cell : cellArr)
    if (cell) cell->CheckAndClearThisChild();
  for (auto& burst : bursts_)
    if (burst) Engine::Get().Destroy(burst.Get());
  bursts_.clear();
  if (!AllBlockGroups.empty()) {
    for (auto& group : AllBlockGroups)
      if (group) Engine::Get().Destroy(group->Owner());
    AllBlockGroups = {};
  }
}

NF_REGISTER_COMPONENT(GameLogic);

namespace {
const bool PIECE_RULES_INSTALLED [[maybe_unused]] =
    (PieceRules::Install([]() -> PieceRules& { return GameLogic::Instance(); }), true);
}  // namespace

}  // namespace nf
