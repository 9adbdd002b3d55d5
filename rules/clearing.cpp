#include <nlohmann/json.hpp>

#include <algorithm>

#include "data/game_data_manager.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particle_emitter.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "engine/resources.h"
#include "engine/tween.h"
#include "pieces/block.h"
#include "pieces/cell.h"
#include "pieces/combo.h"
#include "player/player_config.h"
#include "rules/game_logic.h"
#include "services/debugger.h"
#include "services/event_mgr.h"
#include "services/haptics.h"
#include "services/res_mgr.h"
#include "services/sound_mgr.h"

namespace nf {
namespace {

// The cleared block shows the plain light block for the first part of its
// shrink, then its own colour again: a flash that needs no extra node.
Tween<float> FlashTween(SceneNode* block, float duration) {
  constexpr float FLASH_PART = 0.5f;
  auto* sprite = block->GetComponent<SpriteRenderer>();
  std::shared_ptr<Sprite> own = sprite ? sprite->sprite : nullptr;
  std::shared_ptr<Sprite> light = Resources::Load<Sprite>("sprites/block0");
  Ref<SceneNode> ref(block);
  return Tweens::Float(
      block, [] { return 0.0f; },
      [ref, own, light](float t) {
        auto* s = ref ? ref->GetComponent<SpriteRenderer>() : nullptr;
        if (s && light) s->sprite = t < FLASH_PART ? light : own;
      },
      1.0f, duration).SetEase(Ease::Linear);
}

}  // namespace

Task GameLogic::CheckBoardCellIsConnectAndClearLogic() {
  return ClearLogic(PlayMove(board_, SquareSet{}, Record().ComboCount, GameDataManager::Instance()));
}

Task GameLogic::ClearLogic(MoveOutcome move) {
  std::vector<std::vector<int32_t>> lines;
  for (int k = 0; k < Board::GROUPS; ++k)
    if ((move.full >> k) & 1) {
      const auto& squares = Board::GroupSquares(k);
      lines.emplace_back(squares.begin(), squares.end());
    }
  Log::Info("筛选所有line:" + nlohmann::json(lines).dump());

  const std::vector<int32_t>& cleared = move.cleared;
  // The squares are free in the model from this step, as in the record;
  // their blocks stand until their shrink ends.
  board_.Clear(move.full);

  PlayerData& record = Record();
  Vec3 centre{};
  if (!cleared.empty()) {
    Log::Info("清除:" + nlohmann::json(cleared).dump());
    ShowClearBursts(move.full);
    for (int32_t x : cleared) {
      centre = centre + cellArr[static_cast<size_t>(x)]->thisPos * (1.0f / static_cast<float>(cleared.size()));
      if (SceneNode* block = cellArr[static_cast<size_t>(x)]->GetThisChild()) {
        if (auto* b = block->GetComponent<Block>()) b->clearing = true;
        Ref<SceneNode> ref(block);
        Ref<GameLogic> rules(this);
        shrinking_.Add(x);
        MakeSequence()
            // Gone the moment its shrink ends, within the tween pass: the
            // square is occupied exactly until then, whatever the frame's
            // length, so the move's wait never resumes onto a shrunk block.
            .Append(Tweens::Scale(block, {0, 0, 0}, 0.5f).WhenStill(Still::FadeOut).OnComplete([ref, rules, x] {
              if (!ref) return;  // gone with the board (a new game), which forgot its squares
              Engine::Get().DestroyImmediate(ref.Get());
              if (rules) rules->shrinking_.Remove(x);
            }))
            .Join(FlashTween(block, 0.5f));
      }
      if (record.BoardData) {
        auto it = std::find(record.BoardData->begin(), record.BoardData->end(), x);
        if (it != record.BoardData->end()) {
          if (record.BoardDataColor) (*record.BoardDataColor)[static_cast<size_t>(x)] = 0;
          record.BoardData->erase(it);
        }
      }
    }
    PlayerConfig::Instance().SavePlayerData();
  }
  if (!lines.empty()) {
    int32_t gain = ComputeClearScore(move.clear);
    if (EventMgr::Instance().Initialised()) EventMgr::Instance().Emit(ClearScored::EVENT, ClearScored{gain, centre});
    co_await Wait(600);
  } else {
    record.ComboCount = move.clear.comboCount;
    PlayerConfig::Instance().SavePlayerData();
    Debugger::Log(fmt::format("没有连上连击:{}", record.ComboCount));
    co_await Wait(100);
  }
}

void GameLogic::ShowClearBursts(Board::GroupSet full) {
  // Pieces of each block fly off it, drawn with the block's own sprite: its
  // colour in either palette.
  constexpr int SHARDS_PER_BLOCK = 4;
  constexpr float SHARD_SPREAD = 0.4f;  // world units, within the block's square
  std::erase_if(bursts_, [](const Ref<SceneNode>& b) { return !b; });
  SceneNode* board = cellParent ? cellParent->Parent() : nullptr;
  if (Engine::Get().reducedMotion || !board) return;
  if (!clearBurstPb) clearBurstPb = ResMgr::Instance().LoadResAsset<NodeTemplate>("prefabs/game/ClearBurst");
  if (!clearBurstPb) return;
  for (int k = 0; k < Board::GROUPS; ++k) {
    if (!((full >> k) & 1)) continue;
    SceneNode* node = SceneLoader::Instantiate(*clearBurstPb, board);
    auto* emitter = node ? node->GetComponent<ParticleEmitter>() : nullptr;
    if (!emitter) continue;
    node->SetRuntimeOnly(true);
    emitter->Seed(++burstSerial_);
    Affine2 toLocal = node->WorldMatrix().Inverse();
    for (int x : Board::GroupSquares(k)) {
      SceneNode* block = cellArr[static_cast<size_t>(x)]->GetThisChild();
      auto* sprite = block ? block->GetComponent<SpriteRenderer>() : nullptr;
      if (!sprite) continue;
      Vec3 at = block->WorldPosition();
      emitter->Burst(toLocal.Apply({at.x, at.y}), SHARD_SPREAD, SHARDS_PER_BLOCK, sprite->sprite, Color::White());
    }
    bursts_.emplace_back(node);
  }
}

int32_t GameLogic::ComputeClearScore(const ClearScore& clear) {
  SoundMgr::Instance().PlayOneShot("remove", false);
  Haptics::Cleared();
  PlayerData& record = Record();
  record.ComboCount = clear.comboCount;
  if (clear.badge) ShowComboBadge(record.ComboCount);
  int32_t gain = clear.gain;
  Debugger::Log(fmt::format("消除连击:{} 分数:{}", record.ComboCount, gain));
  record.Score += gain;
  RefreshHistoryScore();
  PlayerConfig::Instance().SavePlayerData();
  UpdateGamePanelUI();
  return gain;
}

void GameLogic::ShowComboBadge(int32_t comboCount) {
  SceneNode* badge = Combo.Get();
  if (!badge) return;
  if (auto* combo = badge->GetComponent<nf::Combo>()) combo->SetIcon(comboCount - 1);
  Ref<SceneNode> ref(badge);
  Sequence seq = MakeSequence();
  seq.AppendCallback([ref] {
       if (ref) ref->SetActive(true);
     })
      .Append(Tweens::MoveWorld(badge, {-5, -1, 0}, 0))
      // With motion reduced it fades in at its place and out again; both
      // tweens of a step fade it alike.
      .Append(Tweens::MoveWorld(badge, {0, -1, 0}, 0.3f).WhenStill(Still::FadeIn))
      .Join(Tweens::Scale(badge, {1.1f, 1.1f, 1.1f}, 0.3f).WhenStill(Still::FadeIn))
      .AppendInterval(1.0f)
      .Append(Tweens::MoveWorld(badge, {5, -1, 0}, 0.3f).WhenStill(Still::FadeOut))
      .Join(Tweens::Scale(badge, {1, 1, 1}, 0.3f).WhenStill(Still::FadeOut).OnComplete([ref] {
        if (ref) ref->SetActive(false);
      }));
}

void GameLogic::ComputeAddScore(int32_t addCount) {
  PlayerData& record = Record();
  record.Score += PlacePoints(GameDataManager::Instance(), addCount);
  RefreshHistoryScore();
  PlayerConfig::Instance().SavePlayerData();
  UpdateGamePanelUI();
}

void GameLogic::RefreshHistoryScore() {
  PlayerData& record = Record();
  if (record.HistoryScore < record.Score) record.HistoryScore = record.Score;
}

void GameLogic::ClearPlayerScoreData() {
  PlayerData& record = Record();
  record.Score = 0;
  record.BoardData = std::vector<int32_t>{};
  record.BoardDataColor = std::array<int32_t, Board::SQUARES>{};
  InitBaseBlockGroupData();
  PlayerConfig::Instance().SavePlayerData();
}

}  // namespace nf
