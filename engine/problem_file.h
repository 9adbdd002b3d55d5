#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace nf {

// The warnings and errors of the log, kept in a small file of their own
// beside it ("ninefold.problems.log" beside "ninefold.log"), so that the
// line that says saves fail is still there however fast the log rotates.
// Holds the newest LINES lines, across runs: the file is appended to and,
// once it has grown to twice that, written again with the newest LINES.
// Not thread-safe: the log calls it under its own lock.
class ProblemFile {
 public:
  static constexpr std::size_t LINES = 1000;

  // The problems file that belongs beside the log file `log`.
  static std::filesystem::path Beside(const std::filesystem::path& log);
  // Reads the lines `file` already holds; the file is made (or appended to)
  // with the first line appended. A file that cannot be written loses the
  // lines; the log file still has them.
  static std::unique_ptr<ProblemFile> Open(const std::filesystem::path& file);
  ~ProblemFile();
  ProblemFile(const ProblemFile&) = delete;
  ProblemFile& operator=(const ProblemFile&) = delete;

  // Appends one line, already formatted; a line break inside becomes a space.
  void Append(std::string_view line);

 private:
  ProblemFile(std::filesystem::path file, std::FILE* out) : file_(std::move(file)), out_(out) {}
  void WriteAgain();

  std::filesystem::path file_;
  std::FILE* out_;  // open from the first Append on
  std::deque<std::string> newest_;  // at most LINES
  std::size_t inFile_ = 0;          // lines the file holds now
};

}  // namespace nf
