#include "data/csv_reader_by_string.h"

#include <algorithm>

namespace nf {
namespace {

constexpr char QUOTE = '"';

// Lines end at CR LF, lone LF or lone CR; a terminator at the very end adds
// no empty line.
}  // namespace

std::vector<std::string_view> CsvReaderByString::SplitLines(std::string_view text) {
  examined_ += text.size();
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch != '\n' && ch != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> CsvReaderByString::SplitAtCommas(const std::string& record) {
  examined_ += record.size();
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = record.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(record.substr(start));
      return pieces;
    }
    pieces.push_back(record.substr(start, comma - start));
    start = comma + 1;
  }
}

// Drops the first and last characters and turns every pair of quotes,
// scanned left to right without overlap, into one.
std::string CsvReaderByString::Unquote(const std::string& cell) {
  examined_ += cell.size();
  std::string out;
  std::string_view inner(cell.data() + 1, cell.size() - 2);
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == QUOTE && i + 1 < inner.size() && inner[i + 1] == QUOTE) ++i;
  }
  return out;
}

CsvReaderByString::CsvReaderByString(std::string_view parseString) {
  std::string pending;
  // Quote parity of `pending`: each line's quotes are counted once, when it
  // is read, not again for every line that joins the record later.
  bool pendingOdd = false;
  for (std::string_view line : SplitLines(parseString)) {
    bool odd = pendingOdd != IfOddQuota(line);
    if (!pending.empty()) {
      pending += "\r\n";
      pending += line;
    } else {
      pending = line;
    }
    if (odd) {
      pendingOdd = true;  // a quoted cell is still open
      continue;
    }
    AddNewDataLine(pending);
    pending.clear();
    pendingOdd = false;
  }
  if (!pending.empty()) throw CsvError("CSV文件的格式有错误");
  // The reader never changes after this, so the width is known once and for
  // all; Item checks against it on every call.
  size_t widest = 0;
  for (const auto& row : rowAL) widest = std::max(widest, row.size());
  colCount = static_cast<int32_t>(widest);
}

std::string CsvReaderByString::Item(int32_t row, int32_t col) const {
  if (row <= 0) throw CsvError("行数不能小于0");
  if (row > RowCount()) throw CsvError("没有当前行的数据");
  if (col <= 0) throw CsvError("列数不能小于0");
  if (col > ColCount()) throw CsvError("没有当前列的数据");
  const auto& cells = rowAL[static_cast<size_t>(row - 1)];
  if (cells.size() < static_cast<size_t>(col)) return {};
  return cells[static_cast<size_t>(col - 1)];
}

void CsvReaderByString::AddNewDataLine(const std::string& newDataLine) {
  std::vector<std::string> row;
  bool inQuotes = false;
  std::string quoted;
  for (const std::string& piece : SplitAtCommas(newDataLine)) {
    if (inQuotes) {
      quoted += ',';
      quoted += piece;
      if (IfOddEndQuota(piece)) {
        row.push_back(GetHandleData(quoted));
        inQuotes = false;
      }
    } else if (IfOddStartQuota(piece)) {
      if (IfOddEndQuota(piece) && piece.size() >= 3 && !IfOddQuota(piece)) {
        row.push_back(GetHandleData(piece));
      } else {
        quoted = piece;
        inQuotes = true;
      }
    } else {
      row.push_back(GetHandleData(piece));
    }
  }
  if (inQuotes) throw CsvError("数据格式有问题");
  rowAL.push_back(std::move(row));
}

std::string CsvReaderByString::GetHandleData(const std::string& fileCellData) {
  if (fileCellData.empty()) return {};
  // Callers hand over an odd-started cell only when it also ends with an odd
  // run of quotes, so it has at least two characters.
  if (IfOddStartQuota(fileCellData) && fileCellData.size() >= 2) return Unquote(fileCellData);
  if (fileCellData.size() >= 3 && fileCellData.front() == QUOTE) return Unquote(fileCellData);
  return fileCellData;
}

bool CsvReaderByString::IfOddQuota(std::string_view text) {
  examined_ += text.size();
  return std::count(text.begin(), text.end(), QUOTE) % 2 == 1;
}

bool CsvReaderByString::IfOddStartQuota(std::string_view text) {
  size_t run = text.find_first_not_of(QUOTE);
  if (run == std::string_view::npos) run = text.size();
  examined_ += run + 1;
  return run % 2 == 1;
}

bool CsvReaderByString::IfOddEndQuota(std::string_view text) {
  size_t last = text.find_last_not_of(QUOTE);
  size_t run = last == std::string_view::npos ? text.size() : text.size() - last - 1;
  examined_ += run + 1;
  return run % 2 == 1;
}

}  // namespace nf
