#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/resources.h"
#include "engine/scene_node.h"

namespace nf {

class Cell;

// One square of a piece or of the board. While its piece is dragged it looks
// for the free board cell under it; on a drop it moves onto that cell, takes
// the cell's board index as its name and records its colour.
class Block : public Component {
 public:
  // The block sprites by colour: colour k (1..4) shows icons[k - 1], or
  // colorBlindIcons[k - 1] while the colour-blind palette is on.
  std::vector<std::shared_ptr<Sprite>> icons;
  std::vector<std::shared_ptr<Sprite>> colorBlindIcons;

  SceneNode* TargetNode() const { return targetNode.Get(); }
  int32_t ColorIndex() const { return colorIndex; }

  // Records the colour; 0 keeps the template's sprite.
  void InitSprite(int32_t index);
  // Chooses the first free cell (board index order) within 0.25 of the block.
  bool CheckThisIsInRange();
  // The cell CheckThisIsInRange would choose now, without choosing it.
  Cell* LandingCell() const;
  // Moves onto the chosen cell and writes its colour into the record; does
  // nothing without a target or when the target has been taken meanwhile.
  void SetToTargetParent();
  // (row, column) in the piece, read from the name "block_{row}_{col}".
  std::array<int32_t, 2> GetThisInGroupPos() const;
  // The board index, read from the name "block_{index}".
  int32_t GetThisInBoardPos() const;

  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
  // Follows a change of the palette setting.
  void Update() override;

  static constexpr float LANDING_RADIUS = 0.25f;
  // Set by the clear on a block it is shrinking away.
  bool clearing = false;

 private:
  Ref<SceneNode> targetNode;
  int32_t colorIndex = 0;
  bool shownColorBlind_ = false;  // the palette the sprite was chosen from
};

}  // namespace nf
