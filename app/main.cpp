#include <cstdio>
#include <exception>

#include "app/balance.h"
#include "app/daily_cli.h"
#include "app/options.h"
#include "app/program.h"
#include "engine/log.h"

int main(int argc, char** argv) {
  // First of all: a stop signal at any moment of the start closes the store
  // cleanly rather than ending the process by its default action.
  nf::Program::CatchStopSignals();
  nf::ProgramOptions options;
  std::string error;
  nf::ParseOutcome outcome = nf::ParseOptions(argc, argv, options, error);
  if (outcome != nf::ParseOutcome::Run || options.balance > 0) nf::Program::ReleaseStopSignals();
  switch (outcome) {
    case nf::ParseOutcome::Help: std::fputs(nf::UsageText().c_str(), stdout); return 0;
    case nf::ParseOutcome::Version: std::fputs(nf::VersionText().c_str(), stdout); return 0;
    case nf::ParseOutcome::Error:
      std::fprintf(stderr, "ninefold: %s\nTry 'ninefold --help' for more information.\n", error.c_str());
      return 2;
    case nf::ParseOutcome::Run: break;
  }
  nf::Log::SetTerminal(options.terminal);
  if (options.balance > 0) {
    // No engine, no log file, no store and no lock: the balancing run only
    // reads the shape tables.
    try {
      return nf::RunBalance(nf::BalanceOptionsFrom(options));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ninefold: %s\n", e.what());
      return 1;
    }
  }
  if (!options.verifyDaily.empty() || !options.exportDaily.empty()) {
    try {
      return options.verifyDaily.empty() ? nf::RunExportDaily(options) : nf::RunVerifyDaily(options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ninefold: %s\n", e.what());
      return 1;
    }
  }
  std::filesystem::path logFile = nf::Program::DefaultLogFile();
  if (!nf::Log::OpenFile(logFile, error)) nf::Log::Warning("no log file " + logFile.string() + ": " + error);
  int code = 1;
  try {
    nf::Program program(options);
    code = program.Run();
  } catch (const std::exception& e) {
    nf::Log::Error(e.what());
    if (options.terminal == nf::TerminalLog::None) std::fprintf(stderr, "ninefold: %s\n", e.what());
  }
  nf::Log::CloseFile();
  return code;
}
