#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nf {

// A malformed table or a cell number out of range; what() is one of the
// fixed Chinese messages of the reader.
class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text of a comma-separated table, parsed once on creation into
// rows of cell texts. A cell between double quotes may hold commas, doubled
// double quotes (one quote each) and line breaks (kept as CR LF). Rows may
// differ in length. Immutable after creation.
class CsvReaderByString {
 public:
  // Throws CsvError("CSV文件的格式有错误") when the text ends inside a quoted
  // cell, CsvError("数据格式有问题") when a record does.
  explicit CsvReaderByString(std::string_view parseString);

  int32_t RowCount() const { return static_cast<int32_t>(rowAL.size()); }
  // The widest row's cell count, 0 without rows; counted once on creation.
  int32_t ColCount() const { return colCount; }
  // The cell at 1-based `row`, `col`; the empty text where the row is
  // shorter than `col`. Throws CsvError for numbers out of range.
  std::string Item(int32_t row, int32_t col) const;

  // Characters the parse looked at, every scan of the same character counted
  // again: at most a small multiple of the text's length, whatever its
  // quotes, so parsing stays linear in the text.
  size_t CharsExamined() const { return examined_; }

 private:
  void AddNewDataLine(const std::string& newDataLine);
  std::string GetHandleData(const std::string& fileCellData);
  bool IfOddQuota(std::string_view text);
  bool IfOddStartQuota(std::string_view text);
  bool IfOddEndQuota(std::string_view text);
  std::vector<std::string_view> SplitLines(std::string_view text);
  std::vector<std::string> SplitAtCommas(const std::string& record);
  std::string Unquote(const std::string& cell);

  std::vector<std::vector<std::string>> rowAL;
  int32_t colCount = 0;
  size_t examined_ = 0;
};

}  // namespace nf
