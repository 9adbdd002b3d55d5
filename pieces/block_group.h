#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "data/board.h"
#include "data/shape_config.h"
#include "engine/component.h"
#include "engine/resources.h"

namespace nf {

// Lays out a dealt piece: one block per "o" of its shape on a grid of 0.6
// local units, turned about the screen axis, each block named
// "block_{row}_{col}" by its place in the turned grid counted on screen from
// the bottom-left. A resting piece is drawn at scale 0.5.
class BlockGroup : public Component {
 public:
  std::shared_ptr<NodeTemplate> blockPb;
  float thisHeight = 0;
  float thisWidth = 0;
  float offset = 0.1f;
  float blockHalfWidth = 0.25f;
  float blockSpaceWidth = 0.6f;
  float leftStartPosW = 0;
  float leftStartPosH = 0;

  int32_t ThisDataWidthCount() const { return thisDataWidthCount; }
  int32_t ThisDataHeightCount() const { return thisDataHeightCount; }
  bool ThisIsCanClick() const { return thisIsCanClick; }

  void Start() override;
  // Builds the blocks for `blockData` turned by `rotateAngle` degrees in
  // colour `colorIndex`; a shape without rows builds nothing. Leaves the
  // shape unchanged.
  void InitData(const ShapeGrid& blockData, uint32_t rotateAngle, int32_t colorIndex);
  // Half the width and height of the resting piece on screen, turn included.
  float GetThisWidth() const;
  float GetThisHeight() const;
  // The piece as the board model sees it: each block at the offset its name
  // gives, scanned over ThisDataWidthCount() anchors. Nothing while a child
  // is not a block (the layout's "obj" marker, gone at the end of the layout
  // frame): such a piece fits nowhere.
  std::optional<Shape> BoardShape() const;
  // Bright and draggable (true) or dimmed and locked (false).
  void SetThisIsCanClick(bool isTrue);

  static constexpr float DIMMED = 0.6f;

 private:
  void LoadBlockTemplate();
  void InitThisHeight(const ShapeGrid& data);
  void CreateClockForInfo(const ShapeGrid& data, int32_t randomindex);
  void RefreshAnglePos();
  std::pair<float, float> GetWAndH() const;
  bool Sideways() const;

  int32_t thisDataWidthCount = 0;
  int32_t thisDataHeightCount = 0;
  // The shape as turned by the last layout.
  Shape laidOut_;
  bool thisIsCanClick = true;
};

}  // namespace nf
