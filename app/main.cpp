#include <cstdio>
#include <exception>

#include "app/options.h"
#include "app/program.h"

int main(int argc, char** argv) {
  nf::ProgramOptions options;
  std::string error;
  switch (nf::ParseOptions(argc, argv, options, error)) {
    case nf::ParseOutcome::Help: std::fputs(nf::UsageText().c_str(), stdout); return 0;
    case nf::ParseOutcome::Error:
      std::fprintf(stderr, "ninefold: %s\n%s", error.c_str(), nf::UsageText().c_str());
      return 2;
    case nf::ParseOutcome::Run: break;
  }
  try {
    nf::Program program(options);
    return program.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ninefold: %s\n", e.what());
    return 1;
  }
}
