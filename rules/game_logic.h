#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/board.h"
#include "data/shape_config.h"
#include "engine/math.h"
#include "engine/resources.h"
#include "engine/scene_node.h"
#include "engine/task.h"
#include "pieces/piece_rules.h"
#include "player/daily_store.h"
#include "player/game_stats.h"
#include "player/player_data.h"
#include "rules/daily.h"
#include "rules/game_views.h"
#include "rules/move_rule.h"
#include "startup/singleton.h"

namespace nf {

class Cell;
class BlockGroup;
class MoveWithMouse;
class PlayerData;

// One of the three slots of the hand as the rules keep it: the piece as
// turned, its turn in degrees and colour, and whether it still waits there
// (false once placed, or for a slot dealt empty).
struct HandSlot {
  Shape shape;
  int32_t rotation = 0;
  int32_t color = 0;
  bool waiting = false;
};
using HandSlots = std::array<HandSlot, 3>;

// Announced on the event bus by every scoring clear, after its score was
// added: the points the clear earned (not those of the placed blocks) and the
// world position of the middle of the cleared squares.
struct ClearScored {
  static constexpr const char* EVENT = "ClearScored";
  int32_t gain = 0;
  Vec3 at{};
};

// The controller of the game rules: the board (81 cells by board index), the
// three dealt pieces, and every rule of a move. The record it changes is
// PlayerConfig's live PlayerData, saved after every change. Operations that
// wait are coroutines that return to their caller at their first wait.
//
// It owns every sequence that waits: the flows (new game, continue, restart)
// and each move's drop -> score -> clear -> deal -> fit check. One runs at a
// time; a drop made while one runs waits in a queue. The pieces never own a
// sequence, so destroying them cannot cut one in half: leaving the game screen
// or restarting stops the running sequence here, after its record changes
// have been completed (every change a move makes before its waits is saved at
// once; the deal it would make after them is made at once instead).
//
// It keeps one board model and the hand in step with the scene: changed at
// the steps where the scene changes (a restore, a placement, a clear, a deal,
// the clearing of the scene), and checked against the cells and the pieces
// after every step of a move in debug builds. The rules the scene does not
// decide (where a placed piece lands, whether a piece fits, which groups are
// full) read the model; a move's outcome is PlayMove's, which the scene then
// shows.
//
// The pieces reach it as their PieceRules; it reaches the screens through
// GameViews.
class GameLogic : public SceneSingleton<GameLogic>, public PieceRules {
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
  const std::vector<Ref<Cell>>& CellArr() const override { return cellArr; }

  // Game flow. The flows, the leave and the drops below are called from
  // input handlers (buttons, the pointer), never from inside a sequence.
  void InitGame(const std::function<void()>& callBack);
  // Ignored while an earlier StartGame, ContinueGame or TryAgainStartGame
  // still waits; otherwise any move in progress is stopped first.
  void StartGame();
  void ContinueGame();
  void TryAgainStartGame();
  // Stops the running flow or move (a move's record changes completed first)
  // and shows the home screen; the record keeps the game.
  void PauseAndBackHomeLogic();
  void ThisIsShow(bool isShow);
  void ShowLizi(bool isShow);

  // The daily game: the day's game (DailyDate::Today) in its own save slot,
  // every draw of its deals from the day's seed (DailySeed, DailyDealSeed).
  // Continues an unfinished daily of the same day, else begins the day's game
  // afresh. While it is played the live record is the daily's: the ordinary
  // record, its best score and the best-score banner are left as they were.
  // Its end opens the daily's result view, not the game-over dialog;
  // TryAgainStartGame restarts it and PauseAndBackHomeLogic leaves it.
  void StartDaily();
  bool DailyMode() const { return daily_; }
  const DailyStore::State& DailyState() const { return dailyState_; }
  // True while StartGame, ContinueGame or TryAgainStartGame is still waiting.
  bool FlowRunning() const { return flowRunning_; }
  // Whether the game in progress holds the best score and raised it: its
  // score passed the best that stood when it began. A continued game whose
  // score equals the best counts as having set it.
  bool GameSetBest() const;

  // The board model: a square is taken from the step that puts a block on
  // it to the step that clears it (its block shrinks away after that).
  const Board& GetBoard() const { return board_; }
  // The hand, slot by slot; all empty while no pieces are dealt.
  const HandSlots& GetHand() const { return hand_; }
  // What a landing meets now, from the model: the board model, the squares
  // whose cleared blocks still shrink away, and the squares claimed by drops
  // that wait for their turn. Equals Cell::TakenOf of the cells (see
  // LandingMatchesScene) at every frame's end.
  Board LandingBoard() const;
  // Whether the model is what the scene shows: every cell holds a block
  // exactly where the board model has one, and every piece holds the blocks
  // of its hand slot (its layout marker aside). Otherwise false, with the
  // first difference in `why` if given. Between the steps of a move the two
  // may differ while blocks shrink away.
  bool ModelMatchesScene(std::string* why = nullptr) const;
  // Whether LandingBoard is what Cell::TakenOf reads from the cells;
  // otherwise false, with both in `why` if given. Unlike ModelMatchesScene it
  // holds while blocks shrink away too.
  bool LandingMatchesScene(std::string* why = nullptr) const;

  // Moves.
  // Runs the drop of `piece` as it hangs now, after the running sequence and
  // any drops queued before it. The piece judged its release already (see
  // MoveWithMouse::Release); its turn gives its claims back and judges again,
  // which, cells having only been freed, answers the same.
  void QueueDrop(MoveWithMouse& piece) override;
  // True while a move's sequence runs or a drop waits for its turn.
  bool MoveRunning() const override { return moveRunning_ || !pendingDrops_.empty(); }
  // Whether a press may pick a piece up now: not while a flow (new game,
  // continue, restart) runs; a move's sequence does not hold pieces back.
  bool MayPickUp() const override { return !flowRunning_; }
  bool ViewOpen() const override { return GameViews::Get().ViewOpen(); }

  // Dealing.
  Task StartCreateBlockGroup();
  void InitBaseBlockGroupData();

  // Clearing and scoring. Clears whatever is full on the board now.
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
  using FlowStep = Task (GameLogic::*)();
  PlayerData& Record() const;
  // Debug builds: stops the program when the model and the scene differ
  // after `step`.
  void CheckModel(const char* step) const;
  // The slot of `group` in AllBlockGroups, or -1.
  int SlotOf(const BlockGroup* group) const;
  // What the drop of `piece`, every block over its target cell, does.
  MoveOutcome OutcomeOfDrop(MoveWithMouse& piece) const;
  // The clear of `move`: frees, animates, scores; waits 600 or 100 ms.
  Task ClearLogic(MoveOutcome move);
  // The board as the record saves it (BoardData; entries that are no square
  // are left out).
  Board RecordedBoard() const;
  void SpawnFlow(FlowStep flow);
  // The one runner: `flow` first, if given, then every queued drop in turn.
  Task RunSequences(FlowStep flow);
  Task MoveSequence(Ref<MoveWithMouse> piece);
  // Cancels the running sequence and forgets the queued drops, their pieces
  // sent back to their slots. True when a move was cut at one of its waits.
  bool StopSequences();
  // Deals the next set into the record when every slot of the saved deal has
  // been placed and the board has a free square; false when nothing was due.
  bool DealIfAllPlaced();
  Task StartGameFlow();
  Task ContinueGameFlow();
  Task ContinueSavedFlow();
  Task TryAgainFlow();
  Task DailyFlow();
  Task DailyRestartFlow();
  // Binds the daily's slot and loads its record and state; the ordinary
  // record waits in memory, unsaved, until LeaveDaily puts it back.
  void EnterDaily();
  // Saves the daily's record and state and binds the ordinary slot again.
  void LeaveDaily();
  // A fresh daily game of `day` in the record and state (no deal yet).
  void BeginDaily(const DailyDate& day);
  // A fresh ordinary game's statistics (a new id, nothing counted yet).
  void BeginOrdinaryTally();
  // The ordinary game's tally, read from the store when not in hand.
  PlayerStats::Current& OrdinaryTally();
  void SaveOrdinaryTally();
  // After a placement (before its clear's wait): the move counted for the
  // game's statistics and, in the daily, its slot and anchor recorded.
  void NoteMove(int slot, int anchor, int32_t comboBefore);
  // Counts the finished game once (statistics; the daily's day result).
  void CountFinishedGame();
  void ShowHomeOrGamePanel(PanelName_Enum type);
  void UpdateGamePanelUI();
  void ClearAllBoardAndBlockGroupData();

  Task UpdateBlockGroupNode(ShapeSet dataArr, std::vector<int32_t> rotateArr, std::array<int32_t, 3> colorArr);
  // The record half of StartCreateBlockGroup: the next deal, saved.
  void DealIntoRecord();
  template <class Source>
  void RefreshCurBlockGroupData(Source& source);
  template <class Source>
  void RefreshGetTempGroupData(Source& source);
  void ResetDeal();

  // Scores a clearing move as `clear` says; returns the points it earned.
  int32_t ComputeClearScore(const ClearScore& clear);
  void ShowComboBadge(int32_t comboCount);
  // A short burst of particles over each group of `full`, in the colours of
  // its blocks, above the board; none with motion reduced. Each removes
  // itself; the clearing of the board removes those still flying.
  void ShowClearBursts(Board::GroupSet full);
  void ClearPlayerScoreData();

  void CheckCurGroupData(BlockGroup* curGroup, size_t childCount, int32_t cellArrIndex,
                         const std::function<void(bool)>& callBack);

  bool daily_ = false;
  DailyStore::State dailyState_;
  std::optional<PlayerData> ordinaryRecord_;  // while the daily is played
  std::optional<PlayerStats::Current> ordinaryTally_;
  // The best score when the game in progress began (see GameSetBest).
  int32_t bestBeforeGame_ = 0;
  std::shared_ptr<NodeTemplate> blockGroupPb;
  std::shared_ptr<NodeTemplate> blockPb;
  std::shared_ptr<NodeTemplate> clearBurstPb;
  std::vector<Ref<SceneNode>> bursts_;
  // Seeds each burst's own generator: the game's random draws are untouched.
  uint64_t burstSerial_ = 0;
  std::vector<Ref<Cell>> cellArr;
  Board board_;
  HandSlots hand_{};
  // Cleared squares whose blocks still stand, shrinking, on their cells:
  // from the clear's step until each shrink ends.
  SquareSet shrinking_;
  // Declared before running_: a cancelled sequence clears them as it unwinds.
  bool flowRunning_ = false;
  bool moveRunning_ = false;
  Ref<MoveWithMouse> movingPiece_;
  std::deque<Ref<MoveWithMouse>> pendingDrops_;
  Task running_;
};

}  // namespace nf
