#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tests/test_support.h"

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

// A source tree of the test's own (a fresh folder named by `prefix`) for a
// tool to check, removed after the test.
class ToolTreeTest : public ::testing::Test {
 protected:
  explicit ToolTreeTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override { root = FreshFolder(prefix_); }
  void TearDown() override { std::filesystem::remove_all(root); }
  // Writes `text` as the tree's `file`, making its folders.
  void Write(const std::string& file, const std::string& text) {
    std::filesystem::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  }
  std::filesystem::path root;

 private:
  std::string prefix_;
};

}  // namespace nf::test
