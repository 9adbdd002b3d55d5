#include <algorithm>
#include <ctime>

#include "engine/engine.h"
#include "engine/store.h"
#include "player/daily_store.h"
#include "player/game_stats.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "services/debugger.h"

namespace nf {

void GameLogic::StartDaily() { SpawnFlow(&GameLogic::DailyFlow); }

void GameLogic::EnterDaily() {
  if (daily_) return;
  PlayerConfig& config = PlayerConfig::Instance();
  ordinaryRecord_ = std::move(config.playerData);
  config.playerData.reset();
  config.UseSlot(DailyStore::SLOT_KEY);
  daily_ = true;
  config.GetPlayerData();
  dailyState_ = DailyStore::ReadState(Engine::Get().Store()).value_or(DailyStore::State{});
}

void GameLogic::LeaveDaily() {
  if (!daily_) return;
  PlayerConfig& config = PlayerConfig::Instance();
  config.SavePlayerData();
  DailyStore::WriteState(Engine::Get().Store(), dailyState_);
  config.UseSlot(PlayerConfig::SLOT_KEY);
  config.playerData = std::move(ordinaryRecord_);
  ordinaryRecord_.reset();
  daily_ = false;
  if (!config.playerData) config.GetPlayerData();
}

void GameLogic::BeginDaily(const DailyDate& day) {
  KeyValueStore& store = Engine::Get().Store();
  dailyState_ = DailyStore::State{};
  dailyState_.date = day.Text();
  dailyState_.id = PlayerStats::NewGameId(store);
  DailyStore::WriteState(store, dailyState_);
  ClearPlayerScoreData();
  // Every player's daily starts from the same counter: the replay that
  // checks a shared game starts from 0 too.
  PlayerData& record = Record();
  record.ComboCount = 0;
  std::optional<DailyStore::Result> best = DailyStore::ReadResult(store, dailyState_.date);
  record.HistoryScore = best ? best->score : 0;
  bestBeforeGame_ = record.HistoryScore;
  PlayerConfig::Instance().SavePlayerData();
}

Task GameLogic::DailyFlow() {
  Debugger::Log("StartDaily");
  EnterDaily();
  const DailyDate today = DailyDate::Today();
  if (dailyState_.date == today.Text() && !dailyState_.over && dailyState_.deals > 0) {
    co_await ContinueSavedFlow();
    co_return;
  }
  ClearAllBoardAndBlockGroupData();
  BeginDaily(today);
  ThisIsShow(true);
  co_await StartCreateBlockGroup();
  ShowHomeOrGamePanel(PanelName_Enum::GAME);
}

Task GameLogic::DailyRestartFlow() {
  Debugger::Log("RestartDaily");
  ClearAllBoardAndBlockGroupData();
  BeginDaily(DailyDate::Today());
  UpdateGamePanelUI();
  co_await StartCreateBlockGroup();
}

void GameLogic::BeginOrdinaryTally() {
  // Written when the game is left or ends: a new game's frame stays the
  // record's single write.
  ordinaryTally_ = PlayerStats::Current{PlayerStats::NewGameId(Engine::Get().Store()), GameTally{}};
}

PlayerStats::Current& GameLogic::OrdinaryTally() {
  if (!ordinaryTally_) {
    // A continued game's tally as it was last saved; a game begun before
    // the statistics were kept gets its id here.
    KeyValueStore& store = Engine::Get().Store();
    ordinaryTally_ = PlayerStats::ReadCurrent(store);
    if (!ordinaryTally_) ordinaryTally_ = PlayerStats::Current{PlayerStats::NewGameId(store), GameTally{}};
  }
  return *ordinaryTally_;
}

void GameLogic::SaveOrdinaryTally() {
  if (ordinaryTally_) PlayerStats::WriteCurrent(Engine::Get().Store(), *ordinaryTally_);
}

void GameLogic::NoteMove(int slot, int anchor, int32_t comboBefore) {
  const PlayerData& record = Record();
  auto count = [&](GameTally& t) {
    ++t.moves;
    // A clearing move adds its groups to the counter; any other drops it to 0.
    if (record.ComboCount > 0) t.clears += std::max(0, record.ComboCount - comboBefore);
    t.longestCombo = std::max(t.longestCombo, record.ComboCount);
    t.highestLevel = std::max(t.highestLevel, record.DifficultyLevel);
  };
  if (daily_) {
    // Saved with every move, as the record is: the move list must stay the
    // record's own game to prove its score.
    count(dailyState_.tally);
    if (slot >= 0 && anchor >= 0 && static_cast<size_t>(dailyState_.moveCount) < DailyStore::MAX_MOVES) {
      if (!dailyState_.moves.empty()) dailyState_.moves += ' ';
      dailyState_.moves += std::to_string(slot) + ":" + std::to_string(anchor);
      ++dailyState_.moveCount;
    }
    DailyStore::WriteState(Engine::Get().Store(), dailyState_);
    return;
  }
  // The ordinary game's tally is saved when the game is left or ends, so
  // its moves stay single writes of the record.
  count(OrdinaryTally().tally);
}

void GameLogic::CountFinishedGame() {
  KeyValueStore& store = Engine::Get().Store();
  const PlayerData& record = Record();
  FinishedGame game;
  game.when = static_cast<int64_t>(std::time(nullptr));
  game.score = record.Score;
  if (daily_) {
    if (dailyState_.over) return;
    dailyState_.over = true;
    DailyStore::WriteState(store, dailyState_);
    DailyStore::KeepResult(store, DailyStore::Result{dailyState_.date, record.Score, dailyState_.moveCount, dailyState_.moves});
    game.id = dailyState_.id;
    game.mode = GameMode::Daily;
    game.tally = dailyState_.tally;
  } else {
    const PlayerStats::Current& current = OrdinaryTally();
    game.id = current.id;
    game.tally = current.tally;
    SaveOrdinaryTally();
  }
  game.tally.highestLevel = std::max(game.tally.highestLevel, record.DifficultyLevel);
  PlayerStats::Count(store, game);
}

}  // namespace nf
