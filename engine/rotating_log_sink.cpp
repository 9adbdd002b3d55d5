#include "engine/rotating_log_sink.h"

#include <system_error>
#include <utility>

namespace nf {

RotatingLogSink::RotatingLogSink(std::filesystem::path file, std::size_t maxBytes, std::size_t count)
    : file_(std::move(file)), maxBytes_(maxBytes), count_(count) {
  out_.open(file_.string(), false);
  size_ = out_.size();
}

std::optional<std::string> RotatingLogSink::TakeFailure() { return std::exchange(failure_, std::nullopt); }

std::filesystem::path RotatingLogSink::Numbered(std::size_t index) const {
  if (index == 0) return file_;
  std::filesystem::path numbered = file_;
  numbered.replace_filename(file_.stem().string() + "." + std::to_string(index) + file_.extension().string());
  return numbered;
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (!broken_ && size_ > 0 && size_ + line.size() > maxBytes_ && Rotate()) size_ = 0;
  try {
    out_.write(line);
    size_ += line.size();
  } catch (const spdlog::spdlog_ex&) {
    // A full disk: the line is lost, the game goes on. The next one tries again.
  }
}

void RotatingLogSink::flush_() {
  try {
    out_.flush();
  } catch (const spdlog::spdlog_ex&) {
  }
}

bool RotatingLogSink::Rotate() {
  flush_();
  // Oldest first, so each move has room; the current file moves last and,
  // until it has, stays open and written.
  for (std::size_t i = count_; i > 0; --i) {
    std::filesystem::path from = Numbered(i - 1), to = Numbered(i);
    std::error_code ec;
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::rename(from, to, ec);
    if (ec) {
      broken_ = true;
      failure_ = "cannot move " + from.string() + " to " + to.string() + " (" + ec.message() + ")";
      return false;
    }
  }
  try {
    out_.reopen(true);  // a new file under the current name
  } catch (const spdlog::spdlog_ex& e) {
    broken_ = true;
    failure_ = std::string("cannot start a new ") + file_.string() + " (" + e.what() + ")";
    return false;
  }
  return true;
}

}  // namespace nf
