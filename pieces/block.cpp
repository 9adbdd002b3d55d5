/*
 * Carries a block from a dragged piece onto a board cell and keeps its sprite matched to the
 * colour-blind setting. LandingCell only reads the scene, CheckThisIsInRange stores its answer in
 * targetNode, and SetToTargetParent acts on that stored target, so the check has to come first.
 * Node names hold the position: two numbers while the block is in a piece, one once it stands on
 * the board, so each name reader fits only one of these stages.
 */
#include "pieces/block.h"

#include <nlohmann/json.hpp>
#include <string>

#include "data/board.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "pieces/cell.h"
#include "pieces/piece_rules.h"
#include "player/player_config.h"
#include "services/display_settings.h"

namespace nf {
namespace {

// The number that follows the first occurrence of `marker` in `text`.
int32_t NumberAfter(const std::string& text, std::string_view marker) {
  size_t at = text.find(marker);
  if (at == std::string::npos) throw std::runtime_error("no '" + std::string(marker) + "' in " + text);
  // stoi stops at the first character that is not a digit, so only the number directly after the
  // marker counts; it throws when none follows.
  return std::stoi(text.substr(at + marker.size()));
}

// The pieces of `name` cut at '_'.
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = name.find('_', start);
    parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

void Block::InitSprite(int32_t index) {
  colorIndex = index;
  // Stored before the early returns, so Update does not call this again every frame for a colour
  // that has no sprite.
  shownColorBlind_ = DisplaySettings::ColorBlindOn();
  if (index == 0) return;
  // The colour-blind set is used only when it is as long as the normal one; otherwise a colour
  // could be left without a picture.
  const auto& set = shownColorBlind_ && colorBlindIcons.size() == icons.size() ? colorBlindIcons : icons;
  if (index < 1 || index > static_cast<int32_t>(set.size())) return;  // no such colour: keep the template's
  if (auto* sprite = Owner()->GetComponent<SpriteRenderer>()) sprite->sprite = set[static_cast<size_t>(index - 1)];
}

void Block::Update() {
  if (colorIndex != 0 && shownColorBlind_ != DisplaySettings::ColorBlindOn()) InitSprite(colorIndex);
}

Cell* Block::LandingCell() const {
  Vec3 here = Owner()->WorldPosition();
  const auto& cells = PieceRules::Get().CellArr();
  // Claimed cells count as taken even when this block's own piece claimed them, so a queued drop
  // must release its claims before it searches again.
  const Board taken = Cell::TakenOf(cells);
  for (size_t x = 0; x < cells.size() && x < static_cast<size_t>(Board::SQUARES); ++x) {
    Cell* cell = cells[x].Get();
    if (cell && Distance(cell->thisPos, here) <= LANDING_RADIUS && !taken.Occupied(static_cast<int>(x))) return cell;
  }
  return nullptr;
}

bool Block::CheckThisIsInRange() {
  Cell* cell = LandingCell();
  if (cell) targetNode = cell->Owner();
  return cell != nullptr;
}

void Block::SetToTargetParent() {
  SceneNode* target = targetNode.Get();
  if (!target || target->ChildCount() > 0) return;
  SceneNode* node = Owner();
  // The parent changes first because the scale, position and rotation set below are relative to
  // the cell.
  node->SetParent(target, true);
  node->SetLocalScale({1, 1, 1});
  node->SetLocalPosition({0, 0, 0});
  node->SetLocalRotation(0);  // upright on the board, whatever its piece's turn
  auto* sprite = node->GetComponent<SpriteRenderer>();
  if (sprite) sprite->sortingOrder = 10;
  // A target "Cell5" under a parent "Node2" gives i = 2 and j = 5.
  int32_t i = NumberAfter(target->Parent()->Name(), "Node");
  int32_t j = NumberAfter(target->Name(), "ll");
  int32_t index = Board::IndexOfCell(i, j);
  node->SetName("block_" + std::to_string(index));
  if (sprite) sprite->sortingLayer = SortingLayer::Element;
  auto& record = *PlayerConfig::Instance().playerData;
  if (!record.BoardDataColor) record.BoardDataColor.emplace().fill(0);
  (*record.BoardDataColor).at(static_cast<size_t>(index)) = colorIndex;
}

// "block_2_1" splits into "block", "2", "1" and gives {2, 1}; a board name such as "block_17" has
// no third part, so at(2) throws.
std::array<int32_t, 2> Block::GetThisInGroupPos() const {
  auto parts = SplitName(Owner()->Name());
  return {std::stoi(parts.at(1)), std::stoi(parts.at(2))};
}

// "block_17" gives 17, but a block still named for its piece would give its row.
int32_t Block::GetThisInBoardPos() const { return std::stoi(SplitName(Owner()->Name()).at(1)); }

void Block::Load(const nlohmann::json& j, SceneLoadContext&) {
  if (j.contains("icons"))
    for (auto& path : j["icons"]) icons.push_back(Resources::Load<Sprite>(path.get<std::string>()));
  if (j.contains("colorBlindIcons"))
    for (auto& path : j["colorBlindIcons"]) colorBlindIcons.push_back(Resources::Load<Sprite>(path.get<std::string>()));
}

NF_REGISTER_COMPONENT(Block);

}  // namespace nf
