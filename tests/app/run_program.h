#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nf::test {

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `binary` with `args` in the folder `cwd`, with the environment's
// variables `env` set (name, value), and collects what it printed. The
// output goes through files in `scratch`, which must exist.
inline ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd, const std::filesystem::path& scratch,
                             const std::vector<std::pair<std::string, std::string>>& env = {}) {
  auto outFile = scratch / "run.out", errFile = scratch / "run.err";
  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadWhole(outFile);
  run.err = ReadWhole(errFile);
  return run;
}

// Runs `binary` in `scratch` with a home of its own there (scratch/home,
// the XDG data and state folders under it), so no run reaches the real ones.
inline ProgramRun RunInOwnHome(const std::string& binary, const std::vector<std::string>& args,
                               const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch / "home");
  return RunProgram(binary, args, scratch, scratch,
                    {{"HOME", (scratch / "home").string()},
                     {"XDG_DATA_HOME", (scratch / "home/data").string()},
                     {"XDG_STATE_HOME", (scratch / "home/state").string()}});
}

}  // namespace nf::test
