#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace nf {

// The log file. Lines are appended; past `maxBytes` the file moves to
// "name.1.ext" (older ones to .2 up to .`count`, the oldest dropped) and a
// new one starts. A rotation that cannot be done (a folder where the files
// cannot be renamed) leaves every file as it was and keeps appending to the
// current one: no line is lost, the file grows past `maxBytes`, no further
// rotation is tried, and TakeFailure hands the reason out once. The sink
// never throws after it is made and never prints anything itself.
// Not locked: the log's own lock guards it.
class RotatingLogSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  // Throws spdlog::spdlog_ex when the file cannot be opened.
  RotatingLogSink(std::filesystem::path file, std::size_t maxBytes, std::size_t count);

  // Why rotation stopped, the first time it is asked after it did; else nothing.
  std::optional<std::string> TakeFailure();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::filesystem::path Numbered(std::size_t index) const;
  // False, with failure_ set, when a file could not be moved.
  bool Rotate();

  std::filesystem::path file_;
  std::size_t maxBytes_, count_;
  spdlog::details::file_helper out_;
  std::size_t size_ = 0;
  bool broken_ = false;
  std::optional<std::string> failure_;
};

}  // namespace nf
