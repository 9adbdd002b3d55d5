/*
 * Checks a shape table's raw text twice over. First it cuts the text into lines as an editor shows
 * them, so that problems carry usable line numbers, and judges line endings, cells and whole
 * shapes. Then it runs the real parser on the same text to count the shapes and decide whether one
 * of them has a block. The two views can differ, since the parser cuts at CR LF only, so the line
 * checks never decide dealable.
 */
#include "data/shape_table_check.h"

#include <algorithm>

#include "data/board.h"
#include "data/shape_config.h"

namespace nf {
namespace {

// A cell text as a designer wrote it, short enough for one message line.
std::string Quoted(const std::string& cell) {
  // Cuts by bytes: a cell of 20 bytes shows its first 16 and "...".
  std::string shown = cell.size() > 16 ? cell.substr(0, 16) + "..." : cell;
  return "'" + shown + "'";
}

// The editor's lines: text cut at LF, at CR LF and at a CR alone. Each
// entry keeps what ended it, so the line endings can be judged on their own.
struct EditorLine {
  std::string text;
  enum class End { CrLf, Lf, Cr, None } end = End::None;
};

std::vector<EditorLine> EditorLines(const std::string& text) {
  std::vector<EditorLine> lines;
  EditorLine current;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch != '\r' && ch != '\n') {
      current.text += ch;
      continue;
    }
    // CR LF is one ending, so the LF is skipped as well; otherwise it would count as a further,
    // empty line and shift the numbers after it.
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      current.end = EditorLine::End::CrLf;
      ++i;
    } else {
      current.end = ch == '\n' ? EditorLine::End::Lf : EditorLine::End::Cr;
    }
    lines.push_back(std::move(current));
    current = {};
  }
  // Text left over here had no ending and keeps End::None. A text that closes with a line ending
  // adds no empty line, so "a\r\n" is one line.
  if (!current.text.empty()) lines.push_back(std::move(current));
  return lines;
}

void CheckLineEndings(const std::vector<EditorLine>& lines, std::vector<TableProblem>& out) {
  int lf = 0, cr = 0, firstLf = 0, firstCr = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    switch (lines[i].end) {
      case EditorLine::End::Lf:
        // Only the first such line is reported, with a count of the others, so a file saved
        // throughout with LF gives one problem instead of one per line: 12 lines read "(and 11
        // more lines)".
        if (lf++ == 0) firstLf = number;
        break;
      case EditorLine::End::Cr:
        if (cr++ == 0) firstCr = number;
        break;
      // Only the last line can have this end, since EditorLines closes the earlier ones at a CR or
      // LF.
      case EditorLine::End::None:
        out.push_back({number, "the last line has no CR LF after it, so it is not read"});
        break;
      case EditorLine::End::CrLf:
        break;
    }
  }
  auto more = [](int n) { return n > 1 ? " (and " + std::to_string(n - 1) + " more lines)" : std::string(); };
  if (lf > 0)
    out.push_back({firstLf, "the line ends with LF alone; every line of a table ends with CR LF" + more(lf)});
  if (cr > 0) out.push_back({firstCr, "the line ends with CR alone; every line of a table ends with CR LF" + more(cr)});
}

// The rows of one shape with the lines they stand on.
struct PendingShape {
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
};

void CheckShape(const PendingShape& shape, std::vector<TableProblem>& out) {
  // Happens when separators follow each other or the heading; the front() calls below need at
  // least one row.
  if (shape.rows.empty()) return;
  const size_t width = shape.rows.front().size();
  size_t widest = 0;
  bool block = false;
  for (size_t r = 0; r < shape.rows.size(); ++r) {
    const auto& row = shape.rows[r];
    widest = std::max(widest, row.size());
    block = block || std::find(row.begin(), row.end(), "o") != row.end();
    // Rows are measured against the first row, not the one before. A row without cells is passed
    // over because CheckShapeTable has already reported its line.
    if (row.size() != width && !row.empty())
      out.push_back({shape.lines[r], "a row of " + std::to_string(row.size()) + " cells in a shape whose first row has " +
                                         std::to_string(width)});
  }
  if (!block) out.push_back({shape.lines.front(), "the shape has no block"});
  const size_t side = static_cast<size_t>(Board::SIDE);
  // Takes the widest row, as rows may differ in length: rows of 3 and 10 cells make a shape 10
  // wide.
  if (shape.rows.size() > side || widest > side)
    out.push_back({shape.lines.front(), "the shape is " + std::to_string(shape.rows.size()) + " rows by " +
                                            std::to_string(widest) + " columns, larger than the " +
                                            std::to_string(side) + " by " + std::to_string(side) + " board"});
}

}  // namespace

TableCheck CheckShapeTable(const std::string& text) {
  TableCheck check;
  const std::vector<EditorLine> lines = EditorLines(text);
  CheckLineEndings(lines, check.problems);

  // The content as the designer laid it out, line by line after the heading.
  PendingShape shape;
  // Judges the rows gathered so far and starts afresh, so that rows of the next shape are not
  // measured against this one.
  auto endShape = [&] {
    CheckShape(shape, check.problems);
    shape = {};
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i].text;
    const int number = static_cast<int>(i) + 1;
    if (IsSeparatorLine(line)) {
      // A row such as "o,ox" also has four characters, so the parser would end the shape there and
      // drop its cells. It is reported but still treated as a separator, as the parser does.
      if (line != ",,,,")
        check.problems.push_back(
            {number, "'" + line + "' has four characters, so it separates shapes; the separator is ',,,,'"});
      endShape();
      continue;
    }
    if (line.empty()) check.problems.push_back({number, "an empty line is a row without cells"});
    std::vector<std::string> row;
    bool emptyCell = false;
    size_t start = 0;
    for (;;) {
      size_t comma = line.find(',', start);
      std::string cell = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // An empty line also yields one empty piece, but it was reported above, so it does not count
      // as an empty cell.
      if (cell.empty()) emptyCell = emptyCell || !line.empty();
      else row.push_back(std::move(cell));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (emptyCell) check.problems.push_back({number, "an empty cell between commas vanishes; write x for a gap"});
    for (const std::string& cell : row)
      if (cell != "o" && cell != "x") {
        // One problem per line is enough, so the first odd cell ends the search.
        check.problems.push_back({number, Quoted(cell) + " is neither a block (o) nor a gap (x)"});
        break;
      }
    shape.rows.push_back(std::move(row));
    shape.lines.push_back(number);
  }
  // The last shape needs no separator after it.
  endShape();
  // Line endings were checked first and shapes are judged only at their end, so problems arrive
  // out of order. The stable sort keeps the order of finding within one line.
  std::stable_sort(check.problems.begin(), check.problems.end(),
                   [](const TableProblem& a, const TableProblem& b) { return a.line < b.line; });

  // Whether a game can be dealt is a question of what the parser really
  // reads, line endings and all.
  const ShapeSet parsed = SpecShapeConfig(SplitShapeText(text)).SpecShapeList();
  check.shapes = static_cast<int>(parsed.size());
  for (const ShapeGrid& grid : parsed)
    for (const auto& row : grid) check.dealable = check.dealable || std::find(row.begin(), row.end(), "o") != row.end();
  if (parsed.empty()) check.problems.insert(check.problems.begin(), {0, "the table holds no shape"});
  else if (!check.dealable) check.problems.insert(check.problems.begin(), {0, "no shape of the table has a block"});
  return check;
}

std::string DescribeProblem(const std::string& file, const TableProblem& problem) {
  return problem.line > 0 ? file + ":" + std::to_string(problem.line) + ": " + problem.what : file + ": " + problem.what;
}

}  // namespace nf
