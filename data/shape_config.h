#pragma once

#include <string>
#include <vector>

namespace nf {

// One shape: rows of cell texts, first line of the shape first; "o" marks a block.
using ShapeGrid = std::vector<std::vector<std::string>>;
// The shapes of one table, in file order.
using ShapeSet = std::vector<ShapeGrid>;

// The lines of a table's text as start-up hands them to the parser: cut at
// every CR LF, the piece after the last one dropped (so a last line without
// CR LF is lost, and a text without any CR LF gives no line at all).
std::vector<std::string> SplitShapeText(const std::string& text);

// A line of exactly four characters (UTF-8 characters, not bytes), which
// separates shapes whatever it holds.
bool IsSeparatorLine(const std::string& line);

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
