/*
 * Feeds short texts to the CSV reader and compares the cells, counts and error messages that come
 * back. Parsing happens in the constructor, so malformed text fails there, while asking for a cell
 * outside the table fails later, in Item. Rows and columns count from 1, and the widest row sets
 * the column count for the whole table. The last test judges the parser's effort by the reader's
 * own count of examined characters.
 */
#include "data/csv_reader_by_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nf {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every cell of the reader, row by row, each row as long as the widest.
Rows Cells(const CsvReaderByString& csv) {
  Rows rows;
  for (int r = 1; r <= csv.RowCount(); ++r) {
    rows.emplace_back();
    for (int c = 1; c <= csv.ColCount(); ++c) rows.back().push_back(csv.Item(r, c));
  }
  return rows;
}

// Catches CsvError alone; an exception of another kind leaves the helper and fails the test. A
// call that does not throw gives a text of its own, so it shows up in the comparison.
std::string MessageOf(auto&& action) {
  try {
    action();
  } catch (const CsvError& e) {
    return e.what();
  }
  return "(no error)";
}

struct ParseCase {
  const char* name;
  std::string text;
  Rows rows;
};

class CsvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CsvParse, GivesTheCells) {
  CsvReaderByString csv(GetParam().text);
  EXPECT_EQ(Cells(csv), GetParam().rows);
}

// Doubled quotes become single in a cell that starts with a quote: four quotes give one. A cell of
// exactly two quotes keeps both, and so does ab""c, which does not start with one. A line break
// inside a quoted cell becomes CR LF, whichever terminator the text used.
INSTANTIATE_TEST_SUITE_P(
    Csv, CsvParse,
    ::testing::Values(
        ParseCase{"Plain", "a,b,c\r\n1,2,3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        ParseCase{"EmptyPiecesKept", ",a,,\n", {{"", "a", "", ""}}},
        ParseCase{"LoneLfAndLoneCr", "a\nb\rc", {{"a"}, {"b"}, {"c"}}},
        ParseCase{"EmptyLineInTheMiddle", "a\r\n\r\nb", {{"a"}, {""}, {"b"}}},
        ParseCase{"ShortRowReadsEmpty", "a,b\r\nc", {{"a", "b"}, {"c", ""}}},
        ParseCase{"QuotedComma", "\"x,y\",z", {{"x,y", "z"}}},
        ParseCase{"QuotedCommas", "\"a,b,c\",\"d,\"", {{"a,b,c", "d,"}}},
        ParseCase{"DoubledQuote", "\"say \"\"hi\"\"\",2", {{"say \"hi\"", "2"}}},
        ParseCase{"QuotedEmpty", "\"\"\"\"", {{"\""}}},
        ParseCase{"TwoQuotesStayUncleaned", "\"\",x", {{"\"\"", "x"}}},
        ParseCase{"EvenLeadingRunIsUnquotedByRule3", "\"\"a\"\"", {{"\"a\""}}},
        ParseCase{"QuoteInsideAPlainCell", "ab\"\"c,d", {{"ab\"\"c", "d"}}},
        ParseCase{"CellSpanningLinesKeepsCrLf", "id,\"line1\nline2\"\r\nnext,row",
                  {{"id", "line1\r\nline2"}, {"next", "row"}}},
        ParseCase{"CellSpanningThreeLines", "\"a\rb\r\nc\",d", {{"a\r\nb\r\nc", "d"}}},
        ParseCase{"QuotedCommaAcrossLines", "\"a,\nb\"", {{"a,\r\nb"}}},
        ParseCase{"Utf8Untouched", "名字,\"你,好\"", {{"名字", "你,好"}}}),
    [](const auto& info) { return info.param.name; });

TEST(CsvReaderTest, EmptyTextHasNoRowsAndEveryItemFails) {
  CsvReaderByString csv("");
  EXPECT_EQ(csv.RowCount(), 0);
  EXPECT_EQ(csv.ColCount(), 0);
  EXPECT_EQ(MessageOf([&] { csv.Item(1, 1); }), "没有当前行的数据");
  EXPECT_EQ(MessageOf([&] { csv.Item(0, 1); }), "行数不能小于0");
}

// A terminator closes a row without opening another, so "a\n\n" holds a and one empty row, two in
// all.
TEST(CsvReaderTest, ATerminatorAtTheEndAddsNoRow) {
  EXPECT_EQ(CsvReaderByString("a\r\n").RowCount(), 1);
  EXPECT_EQ(CsvReaderByString("a\n\n").RowCount(), 2);
  EXPECT_EQ(CsvReaderByString("\n").RowCount(), 1);
}

// The row is judged before the column, so (3, 0) reports the row although the column is wrong too.
// Row 2 has one cell but the table is two wide: (2, 2) reads as empty and (2, 3) fails.
TEST(CsvReaderTest, ItemChecksRowThenColumn) {
  CsvReaderByString csv("a,b\r\nc");
  EXPECT_EQ(csv.ColCount(), 2);
  EXPECT_EQ(csv.Item(2, 2), "");
  struct Case {
    int row, col;
    const char* message;
  };
  for (const Case& c : {Case{0, 1, "行数不能小于0"}, Case{-3, 0, "行数不能小于0"}, Case{3, 1, "没有当前行的数据"},
                        Case{3, 0, "没有当前行的数据"}, Case{1, 0, "列数不能小于0"}, Case{1, -1, "列数不能小于0"},
                        Case{2, 3, "没有当前列的数据"}, Case{1, 3, "没有当前列的数据"}}) {
    EXPECT_EQ(MessageOf([&] { csv.Item(c.row, c.col); }), c.message) << c.row << "," << c.col;
  }
}

// The first three texts hold an odd number of quotes, so a quoted cell is still open when the text
// ends. The last two hold two and four quotes and get the other message.
TEST(CsvReaderTest, MalformedTextFailsWithItsMessage) {
  struct Case {
    std::string text;
    const char* message;
  };
  for (const Case& c : {
           Case{"a,\"open", "CSV文件的格式有错误"},
           Case{"x\r\n\"still\r\nopen", "CSV文件的格式有错误"},
           Case{"\"", "CSV文件的格式有错误"},
           // Even quote count overall, but the second cell opens and never closes.
           Case{"a\"b,\"c", "数据格式有问题"},
           Case{"\"a\"x,b\"\"", "数据格式有问题"},
       }) {
    EXPECT_EQ(MessageOf([&] { CsvReaderByString csv(c.text); }), c.message) << c.text;
  }
}

// Parsing looks at each character a bounded number of times, however long a
// quoted cell stays open: the work per character of a table four times as
// long must stay what it was. `make(n)` builds a text with n repeats of its
// middle part.
TEST(CsvReaderTest, ParsingWorkIsLinearInTheText) {
  struct Case {
    const char* name;
    std::string (*make)(int n);
  };
  for (const Case& c : {
           Case{"plain rows", [](int n) {
                  std::string t;
                  for (int r = 0; r < n; ++r) t += "a,bb,\"c,d\",e\r\n";
                  return t;
                }},
           Case{"one quoted cell over many lines", [](int n) {
                  std::string t = "x,\"";
                  for (int r = 0; r < n; ++r) t += "line, of the cell\r\n";
                  return t + "end\",y\r\n";
                }},
           // A stray quote in row 2 keeps one record open until the last row
           // closes it (or, without that row, until the format error).
           Case{"stray quote in row 2", [](int n) {
                  std::string t = "a,b\r\nc,\"d\r\n";
                  for (int r = 0; r < n; ++r) t += "1,2,3,4\r\n";
                  return t + "\"";
                }},
       }) {
    // Divides a count by the text length, so unlike a timing the figure does not depend on the
    // machine.
    auto perChar = [&](int n) {
      std::string text = c.make(n);
      CsvReaderByString csv(text);
      return static_cast<double>(csv.CharsExamined()) / static_cast<double>(text.size());
    };
    // If work grew with the square of the length, four times the rows would give about four times
    // the figure. The factor 1.1 leaves room for small differences, and the limit of 20 catches a
    // cost that is high at both sizes.
    double small = perChar(2000), large = perChar(8000);
    EXPECT_LT(large, small * 1.1) << c.name << ": " << small << " per character at 2000, " << large << " at 8000";
    EXPECT_LT(large, 20.0) << c.name;
  }
}

}  // namespace
}  // namespace nf
