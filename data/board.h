#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "data/shape_config.h"

namespace nf {

// A set of board squares: bit x stands for board index x (0 to 80). Two
// words, so a shift by an anchor is a couple of instructions.
class SquareSet {
 public:
  constexpr SquareSet() = default;
  static constexpr SquareSet Of(int index) {
    SquareSet s;
    s.Add(index);
    return s;
  }
  static constexpr SquareSet All() { return SquareSet(~uint64_t{0}, HIGH_BITS); }

  constexpr bool Has(int index) const {
    return index < 64 ? (lo_ >> index) & 1 : (hi_ >> (index - 64)) & 1;
  }
  constexpr void Add(int index) {
    if (index < 64) lo_ |= uint64_t{1} << index;
    else hi_ |= uint64_t{1} << (index - 64);
  }
  constexpr void Remove(int index) {
    if (index < 64) lo_ &= ~(uint64_t{1} << index);
    else hi_ &= ~(uint64_t{1} << (index - 64));
  }
  constexpr bool Empty() const { return (lo_ | hi_) == 0; }
  constexpr int Count() const { return std::popcount(lo_) + std::popcount(hi_); }
  // Every index moved up by `n` (0 to 80); indexes past 80 fall off.
  constexpr SquareSet Shifted(int n) const {
    if (n == 0) return *this;
    if (n >= 64) return SquareSet(0, (lo_ << (n - 64)) & HIGH_BITS);
    return SquareSet(lo_ << n, ((hi_ << n) | (lo_ >> (64 - n))) & HIGH_BITS);
  }
  constexpr bool ContainsAll(SquareSet other) const { return (other & *this) == other; }
  constexpr bool Intersects(SquareSet other) const { return !(other & *this).Empty(); }

  constexpr SquareSet operator|(SquareSet o) const { return SquareSet(lo_ | o.lo_, hi_ | o.hi_); }
  constexpr SquareSet operator&(SquareSet o) const { return SquareSet(lo_ & o.lo_, hi_ & o.hi_); }
  constexpr SquareSet operator~() const { return SquareSet(~lo_, ~hi_ & HIGH_BITS); }
  constexpr SquareSet& operator|=(SquareSet o) { return *this = *this | o; }
  constexpr SquareSet& operator&=(SquareSet o) { return *this = *this & o; }
  constexpr bool operator==(const SquareSet&) const = default;

  // The indexes in increasing order.
  std::vector<int> Indexes() const;

 private:
  static constexpr uint64_t HIGH_BITS = (uint64_t{1} << 17) - 1;  // indexes 64 to 80
  constexpr SquareSet(uint64_t lo, uint64_t hi) : lo_(lo), hi_(hi) {}
  uint64_t lo_ = 0;
  uint64_t hi_ = 0;
};

// A piece as turned, the way the board sees it: its blocks as offsets
// (r, c) from the bottom-left corner of its turned grid, r counted up and c
// to the right on screen, both from 0. A block at offset (r, c) of a piece
// anchored on square a lands on square a + 9r + c.
class Shape {
 public:
  struct Offset {
    int r = 0;
    int c = 0;
    bool operator==(const Offset&) const = default;
  };

  Shape() = default;
  // `blocks` must be distinct and not negative; a shape reaching past the
  // ninth row or column fits nowhere. `scanWidth` < 0 stands for Columns();
  // see ScanWidth().
  explicit Shape(std::vector<Offset> blocks, int scanWidth = -1);

  // The piece a shape table row list lays out: `grid` holds the rows first
  // line on top, a cell "o" is a block, a row shorter than the first row has
  // gaps at its end and cells past the first row's length are not part of the
  // piece. Turned by `rotation` degrees counterclockwise on screen (0, 90,
  // 180 or 270; any other angle counts as 0), each block takes the offset that
  // the piece layout names it by. Its scan width is the first row's length.
  static Shape FromGrid(const ShapeGrid& grid, int rotation);

  // In the order they were given (FromGrid: the grid's rows from the bottom,
  // left to right).
  const std::vector<Offset>& Blocks() const { return blocks_; }
  int Size() const { return static_cast<int>(blocks_.size()); }
  // Extent of the blocks: highest r + 1 and highest c + 1, 0 without blocks.
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // The placement check scans the anchors 0 to 81 - ScanWidth() (at most 80)
  // and no further. The piece layout gives it the length of the unturned
  // shape's first row, which never cuts off a fitting anchor unless the shape
  // has empty columns at its right.
  int ScanWidth() const { return scanWidth_; }
  // The squares of the blocks when anchored on square 0.
  SquareSet AtOrigin() const { return origin_; }

 private:
  std::vector<Offset> blocks_;
  SquareSet origin_;
  int rows_ = 0;
  int columns_ = 0;
  int scanWidth_ = 0;
};

// The group tables, built at compile time; Board below is their interface.
namespace board_tables {

constexpr std::array<int, 9> BoxSquares(int box) {
  std::array<int, 9> squares{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) squares[static_cast<size_t>(3 * i + j)] = 9 * (3 * (box / 3) + i) + 3 * (box % 3) + j;
  return squares;
}

constexpr std::array<std::array<int, 9>, 27> GroupSquares() {
  std::array<std::array<int, 9>, 27> groups{};
  for (int i = 0; i < 9; ++i)
    for (int k = 0; k < 9; ++k) {
      groups[static_cast<size_t>(2 * i)][static_cast<size_t>(k)] = 9 * i + k;
      groups[static_cast<size_t>(2 * i + 1)][static_cast<size_t>(k)] = i + 9 * k;
    }
  for (int b = 0; b < 9; ++b) groups[static_cast<size_t>(18 + b)] = BoxSquares(b);
  return groups;
}

constexpr std::array<SquareSet, 27> GroupMasks() {
  const auto squares = GroupSquares();
  std::array<SquareSet, 27> masks{};
  for (size_t k = 0; k < 27; ++k)
    for (int x : squares[k]) masks[k].Add(x);
  return masks;
}

}  // namespace board_tables

// The 9 x 9 board as the rules see it: which squares hold a block. Square
// index = 9 * row + column, rows and columns from 0, row 0 at the bottom and
// column 0 at the left; the scene's cell "cellNode{i}/cell{j}" (both from 1)
// is square 9 * (i - 1) + (j - 1). A plain value: copying it is free.
class Board {
 public:
  static constexpr int SIDE = 9;
  static constexpr int SQUARES = 81;
  // Nine rows, nine columns and nine 3 x 3 boxes.
  static constexpr int GROUPS = 27;
  // A set of groups: bit k stands for group k.
  using GroupSet = uint32_t;

  static constexpr int Index(int row, int column) { return SIDE * row + column; }
  static constexpr int Row(int index) { return index / SIDE; }
  static constexpr int Column(int index) { return index % SIDE; }
  // The square a block at offset `o` of a piece anchored on `anchor` lands
  // on (past 80, or in the next row, when the piece does not fit there).
  static constexpr int Landing(int anchor, Shape::Offset o) { return anchor + SIDE * o.r + o.c; }
  // The square of the scene's "cellNode{rowNode}/cell{cellNumber}", and back.
  static constexpr int IndexOfCell(int rowNode, int cellNumber) { return Index(rowNode - 1, cellNumber - 1); }
  static constexpr int RowNodeOf(int index) { return Row(index) + 1; }
  static constexpr int CellNumberOf(int index) { return Column(index) + 1; }

  // Group k in the order the clear collects them: for i = 0 to 8 row i
  // (k = 2i) then column i (k = 2i + 1); then box b (k = 18 + b). A group's
  // squares in the order the clear lists them: a row left to right, a column
  // bottom to top, a box row by row from the bottom, left to right.
  static constexpr int RowGroup(int row) { return 2 * row; }
  static constexpr int ColumnGroup(int column) { return 2 * column + 1; }
  static constexpr int BoxGroup(int box) { return 18 + box; }
  static const std::array<int, 9>& GroupSquares(int group) { return GROUP_SQUARES[static_cast<size_t>(group)]; }
  static SquareSet GroupMask(int group) { return GROUP_MASKS[static_cast<size_t>(group)]; }
  // Box b covers rows 3 (b / 3) to 3 (b / 3) + 2 and columns 3 (b % 3) to
  // 3 (b % 3) + 2.
  static constexpr std::array<int, 9> BoxSquares(int box) { return board_tables::BoxSquares(box); }
  // The squares of `groups`, each once, walking the groups in order and each
  // group's squares in order: the order the clear removes them in.
  static std::vector<int> SquaresOf(GroupSet groups);

  Board() = default;
  explicit Board(SquareSet occupied) : occupied_(occupied) {}

  SquareSet Occupied() const { return occupied_; }
  bool Occupied(int index) const { return occupied_.Has(index); }
  void Set(int index, bool occupied) {
    if (occupied) occupied_.Add(index);
    else occupied_.Remove(index);
  }

  // Whether every block of `shape` anchored on `anchor` lands on a free
  // square of the board, without running past the top or wrapping past the
  // right edge into the next row. False for an anchor outside 0 to 80; a
  // shape without blocks fits on every square.
  bool Fits(const Shape& shape, int anchor) const {
    if (anchor < 0 || anchor >= SQUARES) return false;
    if (Column(anchor) + shape.Columns() > SIDE || Row(anchor) + shape.Rows() > SIDE) return false;
    return !occupied_.Intersects(shape.AtOrigin().Shifted(anchor));
  }
  // The first anchor the placement check finds for `shape`: anchors in
  // increasing order, up to 81 - shape.ScanWidth() (at most 80).
  std::optional<int> FirstFit(const Shape& shape) const {
    int last = SQUARES - shape.ScanWidth();
    if (last > SQUARES - 1) last = SQUARES - 1;
    for (int a = 0; a <= last; ++a)
      if (Fits(shape, a)) return a;
    return std::nullopt;
  }
  // The anchor on which `shape` covers exactly the squares `landed`, if
  // there is one where it fits the board's edges (taken squares aside).
  static std::optional<int> AnchorOf(const Shape& shape, SquareSet landed);
  // Sides of the squares `squares` that touch a taken square of this board
  // or the board's edge, summed over the squares.
  int ContactSides(SquareSet squares) const;

  // Fills the squares of `shape` anchored on `anchor`. Requires Fits.
  void Place(const Shape& shape, int anchor) { occupied_ |= shape.AtOrigin().Shifted(anchor); }

  // The groups whose nine squares are all occupied.
  GroupSet FullGroups() const {
    GroupSet full = 0;
    for (int k = 0; k < GROUPS; ++k)
      if (occupied_.ContainsAll(GROUP_MASKS[static_cast<size_t>(k)])) full |= GroupSet{1} << k;
    return full;
  }
  // Empties every square of `groups`.
  void Clear(GroupSet groups) {
    SquareSet gone;
    for (int k = 0; k < GROUPS; ++k)
      if ((groups >> k) & 1) gone |= GROUP_MASKS[static_cast<size_t>(k)];
    occupied_ &= ~gone;
  }

  bool operator==(const Board&) const = default;

 private:
  static constexpr std::array<std::array<int, 9>, GROUPS> GROUP_SQUARES = board_tables::GroupSquares();
  static constexpr std::array<SquareSet, GROUPS> GROUP_MASKS = board_tables::GroupMasks();

  SquareSet occupied_;
};

}  // namespace nf
