#pragma once

#include <string>
#include <vector>

namespace nf {

// What a designer's eye would catch in a shape table's raw text, beside the
// parser (which accepts any text and never fails). Line numbers count from 1
// as an editor shows them.
struct TableProblem {
  int line = 0;        // 0: the table as a whole
  std::string what;
};

struct TableCheck {
  std::vector<TableProblem> problems;
  // At least one parsed shape has a block: a game can be dealt from it.
  bool dealable = false;
  int shapes = 0;
};

// The text a shape table's file holds, every check made: line endings (CR
// LF after every line, the last one included), cells that are neither a
// block "o" nor the gap "x", empty cells that commas leave (they vanish),
// four-character lines that are not ",,,," (they separate shapes whatever
// they hold), empty rows, rows of unequal length, shapes without a block,
// shapes wider or taller than the board, and a table without a shape.
TableCheck CheckShapeTable(const std::string& text);

// "FILE:LINE: WHAT" (or "FILE: WHAT" for the table as a whole).
std::string DescribeProblem(const std::string& file, const TableProblem& problem);

}  // namespace nf
