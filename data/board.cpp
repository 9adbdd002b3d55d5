/*
 * Turns shape grids into block offsets and answers questions about squares on the 9 x 9 board. A
 * Shape precomputes its extent and its squares at anchor 0, so placing it is a bit shift plus an
 * edge check. AnchorOf reverses that shift, and SquaresOf and ContactSides walk individual
 * squares.
 */
#include "data/board.h"

#include <algorithm>

namespace nf {

std::vector<int> SquareSet::Indexes() const {
  std::vector<int> out;
  out.reserve(static_cast<size_t>(Count()));
  for (int x = 0; x < Board::SQUARES; ++x)
    if (Has(x)) out.push_back(x);
  return out;
}

Shape::Shape(std::vector<Offset> blocks, int scanWidth) : blocks_(std::move(blocks)) {
  for (const Offset& o : blocks_) {
    rows_ = std::max(rows_, o.r + 1);
    columns_ = std::max(columns_, o.c + 1);
    // A block past the ninth row or column fits nowhere (the extent says so);
    // it has no square to stand for.
    if (o.r < Board::SIDE && o.c < Board::SIDE) origin_.Add(Board::Index(o.r, o.c));
  }
  scanWidth_ = scanWidth < 0 ? columns_ : scanWidth;
}

Shape Shape::FromGrid(const ShapeGrid& grid, int rotation) {
  if (grid.empty()) return Shape({}, 0);
  const int height = static_cast<int>(grid.size());
  const int width = static_cast<int>(grid.front().size());
  // Brings negative angles into 0 to 359, so -90 turns like 270.
  int turn = ((rotation % 360) + 360) % 360;
  std::vector<Offset> blocks;
  for (int r = 0; r < height; ++r) {
    const auto& row = grid[static_cast<size_t>(height - 1 - r)];
    for (int c = 0; c < width && c < static_cast<int>(row.size()); ++c) {
      if (row[static_cast<size_t>(c)] != "o") continue;
      // With 2 rows and 3 columns, the bottom-right block (0, 2) goes to (2, 1) at 90, (1, 0) at
      // 180 and (0, 0) at 270.
      switch (turn) {
        case 90: blocks.push_back({c, height - 1 - r}); break;
        case 180: blocks.push_back({height - 1 - r, width - 1 - c}); break;
        case 270: blocks.push_back({width - 1 - c, r}); break;
        default: blocks.push_back({r, c}); break;
      }
    }
  }
  return Shape(std::move(blocks), width);
}

std::vector<int> Board::SquaresOf(GroupSet groups) {
  std::vector<int> out;
  SquareSet seen;
  for (int k = 0; k < GROUPS; ++k) {
    if (!((groups >> k) & 1)) continue;
    for (int x : GroupSquares(k)) {
      // Crossing groups share squares: row 0 and column 0 give 17 entries, with square 0 only in
      // the row's place.
      if (seen.Has(x)) continue;
      seen.Add(x);
      out.push_back(x);
    }
  }
  return out;
}

std::optional<int> Board::AnchorOf(const Shape& shape, SquareSet landed) {
  const SquareSet origin = shape.AtOrigin();
  // The counts differ when a block was left out of the origin squares.
  if (origin.Count() != shape.Size() || landed.Count() != origin.Count()) return std::nullopt;
  if (landed.Empty()) return 0;
  // Shifting keeps the order of the squares: the lowest lands on the lowest.
  const int anchor = landed.Indexes().front() - origin.Indexes().front();
  if (anchor < 0 || anchor >= SQUARES) return std::nullopt;
  // Shifting alone would accept a wrap: squares 8 and 9 match a flat two-block piece at anchor 8,
  // but 8 + 2 > 9.
  if (Column(anchor) + shape.Columns() > SIDE || Row(anchor) + shape.Rows() > SIDE) return std::nullopt;
  if (origin.Shifted(anchor) != landed) return std::nullopt;
  return anchor;
}

int Board::ContactSides(SquareSet squares) const {
  int sides = 0;
  for (int x : squares.Indexes()) {
    const int row = Row(x), column = Column(x);
    const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int r = row + dr[k], c = column + dc[k];
      // The edge tests come first because Index(r, 9) would name a square in the next row.
      if (r < 0 || r >= SIDE || c < 0 || c >= SIDE || Occupied(Index(r, c))) ++sides;
    }
  }
  return sides;
}

}  // namespace nf
