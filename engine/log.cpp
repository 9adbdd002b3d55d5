#include "engine/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include <map>
#include <memory>
#include <mutex>

#include "engine/problem_file.h"
#include "engine/rotating_log_sink.h"

namespace nf {
namespace {

// "warning: " and "error: " before the text on the terminal, nothing before
// information lines, so a terminal reads as it always has.
class LevelPrefix : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view prefix = msg.level == spdlog::level::warn ? "warning: "
                              : msg.level == spdlog::level::err ? "error: "
                                                                 : "";
    dest.append(prefix.data(), prefix.data() + prefix.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelPrefix>(); }
};

spdlog::level::level_enum ToSpdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Every member is guarded by `mutex`; the loggers' sinks are the
// single-threaded kind for that reason.
struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> terminal;
  std::shared_ptr<spdlog::logger> file;
  std::shared_ptr<RotatingLogSink> fileSink;  // the file logger's one sink
  std::unique_ptr<ProblemFile> problems;  // beside the log file, while it is open
  TerminalLog which = TerminalLog::Problems;
  bool quiet = false;
  std::map<int, Log::Sink> sinks;
  int nextToken = 1;

  LogState() {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_st>();
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelPrefix>('*').set_pattern("%*%v");
    sink->set_formatter(std::move(formatter));
    terminal = std::make_shared<spdlog::logger>("terminal", std::move(sink));
    terminal->set_level(spdlog::level::info);
    terminal->flush_on(spdlog::level::info);
  }
};

// Never destroyed: code that runs during static destruction may still log.
LogState& state() {
  static LogState* s = new LogState;
  return *s;
}

bool ToTerminal(const LogState& s, LogLevel level) {
  if (s.quiet) return false;
  switch (s.which) {
    case TerminalLog::Problems: return level != LogLevel::Info;
    case TerminalLog::All: return true;
    case TerminalLog::None: return false;
  }
  return false;
}

// "[2026-12-25 13:08:41.123] [warning] text", as the log file has it.
std::string ProblemLine(LogLevel level, std::string_view text) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char stamp[40];
  std::size_t n = std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S", &tm);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03d] ", static_cast<int>(millis));
  std::string line = stamp;
  line += level == LogLevel::Error ? "[error] " : "[warning] ";
  line += text;
  return line;
}

// One line to every destination; the caller holds the lock.
void WriteLocked(LogState& s, LogLevel level, std::string_view text) {
  spdlog::level::level_enum spd = ToSpdlog(level);
  if (ToTerminal(s, level)) s.terminal->log(spd, text);
  if (s.file) s.file->log(spd, text);
  if (s.problems && level != LogLevel::Info) s.problems->Append(ProblemLine(level, text));
  for (auto& [token, sink] : s.sinks) sink(level, text);
}

}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  WriteLocked(s, level, text);
  // Said once, after the line that ran into it (which the file still holds).
  if (s.fileSink)
    if (auto failure = s.fileSink->TakeFailure())
      WriteLocked(s, LogLevel::Warning, "the log file is no longer rotated: " + *failure + "; it keeps growing");
}

bool Log::OpenFile(const std::filesystem::path& file, std::string& error) {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<RotatingLogSink> sink;
  try {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sink = std::make_shared<RotatingLogSink>(file, FILE_BYTES, FILE_COUNT);
    sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
    logger = std::make_shared<spdlog::logger>("file", sink);
    logger->set_level(spdlog::level::info);
    // A killed process keeps every line it wrote.
    logger->flush_on(spdlog::level::info);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.file = std::move(logger);
  s.fileSink = std::move(sink);
  s.problems = ProblemFile::Open(ProblemFile::Beside(file));
  return true;
}

void Log::CloseFile() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) s.file->flush();
  s.file.reset();
  s.fileSink.reset();
  s.problems.reset();
}

void Log::SetTerminal(TerminalLog which) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.which = which;
}

int Log::AddSink(Sink sink) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  int token = s.nextToken++;
  s.sinks.emplace(token, std::move(sink));
  return token;
}

void Log::RemoveSink(int token) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(token);
}

void Log::SetQuiet(bool quiet) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.quiet = quiet;
}

}  // namespace nf
