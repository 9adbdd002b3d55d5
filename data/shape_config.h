#pragma once

#include <string>
#include <vector>

namespace nf {

// One shape: rows of cell texts, first line of the shape first; "o" marks a block.
using ShapeGrid = std::vector<std::vector<std::string>>;
// The shapes of one table, in file order.
using ShapeSet = std::vector<ShapeGrid>;

// Parses shape lines (the table's text cut at CR LF): line 0 is a heading, a
// line of exactly four characters separates shapes, every other line is a
// row whose cells are the non-empty pieces between commas. Accepts any text.
ShapeSet ParseShapeLines(const std::vector<std::string>& lines, size_t firstLine);

// One parsed shape table.
class SpecShapeConfig {
 public:
  explicit SpecShapeConfig(const std::vector<std::string>& lines);
  const ShapeSet& SpecShapeList() const { return specShapeList; }

 private:
  int starIndex = 1;
  ShapeSet specShapeList;
};

// The same format after a heading of five lines.
class BlockExcelData {
 public:
  explicit BlockExcelData(const std::vector<std::string>& lines) : blockExcelList(ParseShapeLines(lines, 5)) {}
  const ShapeSet& BlockExcelList() const { return blockExcelList; }

 private:
  ShapeSet blockExcelList;
};

}  // namespace nf
