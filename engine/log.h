#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nf {

enum class LogLevel { Info, Warning, Error };

// Which lines reach the terminal (stderr).
enum class TerminalLog {
  Problems,  // warnings and errors (the default)
  All,       // every line
  None,
};

// The platform log, written through spdlog. Every line goes to the log file
// once one is open, the lines `SetTerminal` picks to stderr, and every line to
// the sinks. Safe from any thread: a line is written to all of them under one
// lock, so lines from different threads never interleave.
class Log {
 public:
  // The log file grows to FILE_BYTES, then moves to "name.1.ext" (older ones
  // to .2, .3) and a new one starts; FILE_COUNT older files are kept.
  static constexpr std::size_t FILE_BYTES = 4 * 1024 * 1024;
  static constexpr std::size_t FILE_COUNT = 3;

  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  // Appends every later line to `file`, creating its folder when missing,
  // and every later warning and error to the problems file beside it too,
  // which keeps the newest ProblemFile::LINES of them whatever the rotation
  // drops ("ninefold.problems.log" beside "ninefold.log").
  // False, with `error` set, when it cannot be opened; no file is written then.
  static bool OpenFile(const std::filesystem::path& file, std::string& error);
  // Flushes and closes the log file, if one is open.
  static void CloseFile();
  static void SetTerminal(TerminalLog which);

  // A sink sees every line after it is written; used by tests to read the log.
  // Returns a token for RemoveSink. Sinks run on the logging thread.
  using Sink = std::function<void(LogLevel, std::string_view)>;
  static int AddSink(Sink sink);
  static void RemoveSink(int token);
  // Silences the terminal whatever SetTerminal says (the file and sinks still
  // get every line); tests use it to keep their output short.
  static void SetQuiet(bool quiet);
};

}  // namespace nf
