#include "engine/log.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace nf {
namespace {

struct LogState {
  std::mutex mutex;
  std::map<int, Log::Sink> sinks;
  int nextToken = 1;
  bool quiet = false;
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.quiet) {
    const char* prefix = level == LogLevel::Warning ? "warning: " : level == LogLevel::Error ? "error: " : "";
    std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
  }
  for (auto& [token, sink] : s.sinks) sink(level, text);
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
