#include "engine/problem_file.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace nf {
namespace fs = std::filesystem;

fs::path ProblemFile::Beside(const fs::path& log) {
  fs::path out = log;
  out.replace_filename(log.stem().string() + ".problems" + log.extension().string());
  return out;
}

std::unique_ptr<ProblemFile> ProblemFile::Open(const fs::path& file) {
  std::deque<std::string> lines;
  size_t count = 0;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line); ++count) {
      lines.push_back(std::move(line));
      if (lines.size() > LINES) lines.pop_front();
    }
  }
  std::unique_ptr<ProblemFile> problems(new ProblemFile(file, nullptr));
  problems->newest_ = std::move(lines);
  problems->inFile_ = count;
  if (count > LINES) problems->WriteAgain();
  return problems;
}

ProblemFile::~ProblemFile() {
  if (out_) std::fclose(out_);
}

void ProblemFile::Append(std::string_view line) {
  std::string text(line);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (!out_) out_ = std::fopen(file_.c_str(), "ae");  // made with the first problem, not before
  if (out_) {
    // Flushed line by line: a killed process keeps what it reported.
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  newest_.push_back(std::move(text));
  if (newest_.size() > LINES) newest_.pop_front();
  if (++inFile_ >= 2 * LINES) WriteAgain();
}

// Writes the newest lines to a file beside and renames it over the old one,
// so a kill in the middle leaves one whole file or the other.
void ProblemFile::WriteAgain() {
  fs::path fresh = file_.string() + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    for (const std::string& line : newest_) out << line << '\n';
    if (!out.flush()) return;
  }
  std::error_code ec;
  fs::rename(fresh, file_, ec);
  if (ec) return;
  if (out_) std::fclose(out_);
  out_ = nullptr;
  inFile_ = newest_.size();
}

}  // namespace nf
