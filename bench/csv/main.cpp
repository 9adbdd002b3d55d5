// Cost of reading every cell of a 20 000 × 20 table through
// CsvReaderByString (parse, then Item for each cell), against a plain split
// of the same text at line breaks and commas into the same rows of strings,
// measured in the same run. Prints both medians, the reader's time and the
// ratio; exits 1 when the reader misses its time target.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/median.h"
#include "data/csv_reader_by_string.h"

namespace {

using nf::bench::Median;

using Clock = std::chrono::steady_clock;
constexpr int ROWS = 20000, COLS = 20, ROUNDS = 9;
constexpr double TARGET_MS = 100;

std::string Table() {
  std::string text;
  for (int r = 0; r < ROWS; ++r) {
    for (int c = 0; c < COLS; ++c) {
      if (c > 0) text += ',';
      text += "cell" + std::to_string(r * COLS + c);
    }
    text += "\r\n";
  }
  return text;
}

size_t PlainSplit(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    auto& row = rows.emplace_back();
    for (size_t at = 0;;) {
      size_t comma = line.find(',', at);
      row.emplace_back(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    start = end + 2;
  }
  size_t bytes = 0;
  for (const auto& row : rows)
    for (const auto& cell : row) bytes += cell.size();
  return bytes;
}

size_t ReadEveryCell(std::string_view text) {
  nf::CsvReaderByString csv(text);
  size_t bytes = 0;
  for (int r = 1; r <= csv.RowCount(); ++r)
    for (int c = 1; c <= csv.ColCount(); ++c) bytes += csv.Item(r, c).size();
  return bytes;
}

template <class F>
double Ms(F&& f, size_t& sink) {
  auto t0 = Clock::now();
  sink += f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  std::string text = Table();
  std::vector<double> plain, reader;
  size_t sink = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    plain.push_back(Ms([&] { return PlainSplit(text); }, sink));
    reader.push_back(Ms([&] { return ReadEveryCell(text); }, sink));
  }
  double base = Median(plain), ours = Median(reader), ratio = ours / base;
  std::printf("table: %d rows x %d columns, %zu bytes (checksum %zu)\n", ROWS, COLS, text.size(), sink);
  std::printf("plain split median: %.2f ms\n", base);
  std::printf("reader, every cell, median: %.2f ms (target < %.0f ms)\n", ours, TARGET_MS);
  std::printf("ratio: %.3f\n", ratio);
  return ours < TARGET_MS ? 0 : 1;
}
