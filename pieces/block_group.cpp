#include "pieces/block_group.h"

#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics2d.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "engine/tween.h"
#include "pieces/block.h"
#include "services/res_mgr.h"

namespace nf {

void BlockGroup::LoadBlockTemplate() {
  if (!blockPb) blockPb = ResMgr::Instance().LoadResAsset<NodeTemplate>("prefabs/game/Block");
  if (!blockPb) throw std::runtime_error("the block template prefabs/game/Block is missing");
}

void BlockGroup::Start() { LoadBlockTemplate(); }

void BlockGroup::InitData(const ShapeGrid& blockData, uint32_t rotateAngle, int32_t colorIndex) {
  LoadBlockTemplate();
  if (blockData.empty()) return;
  Owner()->SetLocalScale({0.5f, 0.5f, 0.5f});
  InitThisHeight(blockData);
  CreateClockForInfo(blockData, colorIndex);
  Owner()->SetLocalRotation(static_cast<float>(rotateAngle));
  laidOut_ = Shape::FromGrid(blockData, static_cast<int>(rotateAngle));
  // The blocks are squares: turned back about their own centres they keep
  // their places in the turned piece, and their highlight stays on top.
  for (size_t i = 0; i < Owner()->ChildCount(); ++i) Owner()->GetChild(i)->SetLocalRotation(-Owner()->LocalRotation());
  Log::Info(fmt::format("eulerAngles:{}", Owner()->LocalRotation()));
  RefreshAnglePos();
}

void BlockGroup::InitThisHeight(const ShapeGrid& data) {
  thisDataWidthCount = static_cast<int32_t>(data.front().size());
  thisDataHeightCount = static_cast<int32_t>(data.size());
  float w = static_cast<float>(thisDataWidthCount), h = static_cast<float>(thisDataHeightCount);
  thisHeight = 2 * offset + 0.5f * h + (h - 1) * offset;
  thisWidth = 0.5f * w + 2 * offset + (w - 1) * offset;
  if (auto* backdrop = Owner()->GetComponent<SpriteRenderer>()) backdrop->size = {thisWidth, thisHeight};
  Log::Info(fmt::format("blockGroup_当前节点宽:{} 高:{} data:{}", thisWidth, thisHeight, nlohmann::json(data).dump()));
  leftStartPosW = thisWidth * 0.5f - offset - blockHalfWidth;
  leftStartPosH = thisHeight * 0.5f - offset - blockHalfWidth;
}

namespace {

// A new piece's blocks grow into their places: only their pictures (the
// sprites' drawn size), never the nodes, whose scale and places are the
// layout's from the first frame. With motion reduced they fade in at full
// size instead.
constexpr float APPEAR_FROM = 0.35f;
constexpr float APPEAR_SECONDS = 0.25f;

void Appear(SceneNode* block) {
  auto* sprite = block->GetComponent<SpriteRenderer>();
  if (!sprite || !Engine::Exists()) return;
  Vec2 full = sprite->DrawnSize();
  // The sequence starts next frame: this one already shows its start.
  if (MotionReduced()) block->SetLocalOpacity(0);
  else sprite->size = full * APPEAR_FROM;
  Ref<SpriteRenderer> ref(sprite);
  MakeSequence().Append(Tweens::Float(
                            block, [] { return APPEAR_FROM; },
                            [ref, full](float k) {
                              if (ref) ref->size = full * k;
                            },
                            1.0f, APPEAR_SECONDS)
                            .SetEase(Ease::OutCubic)
                            .AsMotion(block, Still::FadeIn));
}

}  // namespace

void BlockGroup::CreateClockForInfo(const ShapeGrid& data, int32_t randomindex) {
  int32_t h = static_cast<int32_t>(data.size());
  for (int32_t r = 0; r < h; ++r) {
    const auto& row = data[static_cast<size_t>(h - 1 - r)];
    // A row shorter than the first counts its missing cells as gaps.
    for (int32_t c = 0; c < thisDataWidthCount && c < static_cast<int32_t>(row.size()); ++c) {
      if (row[static_cast<size_t>(c)] != "o") continue;
      SceneNode* block = SceneLoader::Instantiate(*blockPb, Owner());
      block->GetComponent<Block>()->InitSprite(randomindex);
      block->SetName(fmt::format("block_{}_{}", r, c));
      block->SetLocalScale({1, 1, 1});
      block->SetLocalPosition({blockSpaceWidth * c - leftStartPosW, blockSpaceWidth * r - leftStartPosH, 0});
      Appear(block);
    }
  }
}

bool BlockGroup::Sideways() const {
  float z = std::fabs(Owner()->LocalRotation());
  return z == 90 || z == 270;
}

float BlockGroup::GetThisWidth() const { return (Sideways() ? thisHeight : thisWidth) * 0.25f; }
float BlockGroup::GetThisHeight() const { return (Sideways() ? thisWidth : thisHeight) * 0.25f; }

std::pair<float, float> BlockGroup::GetWAndH() const {
  float g = (offset + blockHalfWidth) * 0.5f;
  std::pair<float, float> result{GetThisWidth() - g, GetThisHeight() - g};
  Log::Info(fmt::format("blockGroup_GetThisWidth:{} GetThisHeight:{} offsets:{} value1:{} value2:{}", GetThisWidth(),
                        GetThisHeight(), g, result.first, result.second));
  return result;
}

void BlockGroup::RefreshAnglePos() {
  auto [w, h] = GetWAndH();
  // The layout's marker on the bottom-left grid position as seen on screen,
  // a child named "obj" until the end of this frame.
  SceneNode* piece = Owner();
  SceneNode* marker = SceneLoader::Instantiate(*blockPb, piece->Parent());
  if (auto* sprite = marker->GetComponent<SpriteRenderer>()) {
    sprite->color = {1, 0, 0, 1};
    sprite->sortingOrder = 20;
  }
  if (auto* collider = marker->GetComponent<BoxCollider2D>()) collider->SetEnabled(false);
  Vec3 at = piece->WorldPosition();
  marker->SetWorldPosition({at.x - w, at.y - h, 0});
  marker->SetLocalScale({0.5f, 0.5f, 0.5f});
  marker->SetParent(piece, true);
  marker->SetLocalScale({1, 1, 1});
  marker->SetName("obj");
  Engine::Get().Destroy(marker);

  // Each block's place in the turned grid, counted on screen from the
  // bottom-left, is the offset the board model gives the turned shape: the
  // blocks were made in the order of its blocks.
  const std::vector<Shape::Offset>& offsets = laidOut_.Blocks();
  size_t k = 0;
  for (size_t i = 0; i < piece->ChildCount() && k < offsets.size(); ++i) {
    SceneNode* child = piece->GetChild(i);
    if (child->Name() == "obj") continue;
    child->SetName(fmt::format("block_{}_{}", offsets[k].r, offsets[k].c));
    ++k;
  }
}

std::optional<Shape> BlockGroup::BoardShape() const {
  std::vector<Shape::Offset> blocks;
  const SceneNode* piece = Owner();
  for (size_t i = 0; i < piece->ChildCount(); ++i) {
    const SceneNode* child = piece->GetChild(i);
    const auto* block = child->Name() == "obj" ? nullptr : child->GetComponent<Block>();
    if (!block) return std::nullopt;
    auto [r, c] = block->GetThisInGroupPos();
    blocks.push_back({r, c});
  }
  return Shape(std::move(blocks), thisDataWidthCount);
}

void BlockGroup::SetThisIsCanClick(bool isTrue) {
  thisIsCanClick = isTrue;
  float x = isTrue ? 1.0f : DIMMED;
  for (size_t i = 0; i < Owner()->ChildCount(); ++i) {
    SceneNode* child = Owner()->GetChild(i);
    if (child->Name() == "obj") continue;
    if (auto* sprite = child->GetComponent<SpriteRenderer>()) sprite->color = {x, x, x, 1};
  }
}

NF_REGISTER_COMPONENT(BlockGroup);

}  // namespace nf
