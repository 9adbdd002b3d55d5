/*
 * Turns the text of a shape table into grids of cell texts. SplitShapeText cuts the text into
 * lines, and ParseShapeLines collects rows into the current shape until a separator line or the
 * last line closes it. No input is rejected: what a cell holds is not looked at here.
 */
#include "data/shape_config.h"

namespace nf {
namespace {

// Characters of UTF-8 text: every byte but the continuation bytes 10xxxxxx.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  // For example "é" is the bytes C3 A9; A9 masked with C0 gives 80, so the two bytes count as one
  // character.
  for (char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

}  // namespace

std::vector<std::string> SplitShapeText(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find("\r\n", start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  // The loop pushes a final piece even for an empty text, so there is something to pop.
  pieces.pop_back();  // the piece after the last CR LF, whatever it holds
  return pieces;
}

bool IsSeparatorLine(const std::string& line) { return CharacterCount(line) == 4; }

ShapeSet ParseShapeLines(const std::vector<std::string>& lines, size_t firstLine) {
  ShapeSet result;
  ShapeGrid current;
  for (size_t i = firstLine; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsSeparatorLine(line)) {
      // Separators in a row, or one ahead of the first shape, close nothing and add no empty
      // shape.
      if (!current.empty()) result.push_back(std::move(current));
      current = {};
      continue;
    }
    std::vector<std::string> row;
    size_t start = 0;
    for (;;) {
      size_t comma = line.find(',', start);
      std::string piece = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!piece.empty()) row.push_back(std::move(piece));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    current.push_back(std::move(row));
    // A shape not followed by a separator is closed by the last line; without this it would be
    // lost.
    if (i == lines.size() - 1 && !current.empty()) result.push_back(std::move(current));
  }
  return result;
}

SpecShapeConfig::SpecShapeConfig(const std::vector<std::string>& lines) {
  starIndex = 1;
  specShapeList = ParseShapeLines(lines, static_cast<size_t>(starIndex));
}

}  // namespace nf
