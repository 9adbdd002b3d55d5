#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace nf::test {

struct ToolOutcome {
  int status = -1;
  std::string output;
};

// Runs the source tree's tools/NAME on the tree at `root` and collects what
// it prints (standard output and errors together).
inline ToolOutcome RunTool(const std::string& name, const std::filesystem::path& root) {
  std::string command = std::string(NINEFOLD_SOURCE_DIR) + "/tools/" + name + " '" + root.string() + "' 2>&1";
  ToolOutcome run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace nf::test
