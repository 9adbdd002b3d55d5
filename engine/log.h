#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nf {

enum class LogLevel { Info, Warning, Error };

// The platform log: one line per call to stderr. Safe from any thread.
class Log {
 public:
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  // A sink sees every line after it is written; used by tests to read the log.
  // Returns a token for RemoveSink. Sinks run on the logging thread.
  using Sink = std::function<void(LogLevel, std::string_view)>;
  static int AddSink(Sink sink);
  static void RemoveSink(int token);
  // Silences stderr (sinks still run); tests use it to keep output short.
  static void SetQuiet(bool quiet);
};

}  // namespace nf
