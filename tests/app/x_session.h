#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nf::test {

// An X server of its own (Xvfb) for a test, with a window manager on it when
// asked and one is installed, the programs started on it, and a real X
// client (xdotool) to drive them. Everything it started ends with it.
class XSession {
 public:
  // Whether Xvfb and xdotool are installed; without them there is no session.
  static bool Available() {
    return std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0;
  }
  static bool HasWindowManager() { return std::system("command -v openbox >/dev/null") == 0; }

  // A screen of `width` x `height`, files under `dir` (which must exist).
  XSession(int width, int height, std::filesystem::path dir, bool windowManager) : dir_(std::move(dir)) {
    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd = std::to_string(fds[1]);
    xvfb_ = Spawn({"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp"}, {}, fds[0]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    if (windowManager) {
      wm_ = Spawn({"openbox", "--sm-disable"}, {});
      // Ready once it names itself on the root window.
      for (int i = 0; i < 100 && Run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // It names itself before it has finished starting; a window mapped in
      // between may never be shown.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
  }
  // False when the X server did not start.
  explicit operator bool() const { return !display_.empty(); }
  ~XSession() {
    for (pid_t pid : {game_, wm_, xvfb_}) End(pid);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts the game with `args`, its store and log under the session's folder.
  void StartGame(const std::vector<std::string>& args, const std::string& binary) {
    std::vector<const char*> argv{binary.c_str()};
    for (auto& a : args) argv.push_back(a.c_str());
    std::string state = (dir_ / "state").string();
    // In a sanitizer build the leak check cannot name what the GL driver
    // keeps once SDL has unloaded it at exit (its frames read "unknown
    // module"): a windowed run leaves leaks to the headless runs, which load
    // no driver, and its exit status says how the game ended.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    game_ = Spawn(argv, {{"SDL_AUDIODRIVER", "dummy"}, {"XDG_STATE_HOME", state}, {"ASAN_OPTIONS", asanOptions}});
  }
  // The game's window id, waiting for it to be mapped; empty when none came
  // within `patience`. SDL replaces the window it maps first when it sets up
  // OpenGL, so an id counts once it has stayed the one shown over several
  // polls. A search that meets the replaced window going (BadWindow) fails
  // and is only a poll that saw nothing.
  std::string GameWindow(std::chrono::seconds patience = std::chrono::seconds(90)) {
    std::string file = (dir_ / "wid").string();
    std::string seen;
    int same = 0;
    auto until = std::chrono::steady_clock::now() + patience;
    while (same < 5 && std::chrono::steady_clock::now() < until) {
      std::string id = Xdo("search --sync --onlyvisible --name Ninefold > " + file) == 0 ? ReadLine(file) : "";
      same = !id.empty() && id == seen ? same + 1 : 0;
      seen = id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return same >= 5 ? seen : "";
  }
  // The game's exit status once it has ended (within `patience`), else nothing.
  std::optional<int> GameExit(std::chrono::seconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(game_, &status, WNOHANG) == game_) {
        game_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // xdotool with `command` on this display; its exit status.
  int Xdo(const std::string& command) { return Run("timeout 20 xdotool " + command); }
  // A shell command with DISPLAY set to this display.
  int Run(const std::string& command) { return std::system(("DISPLAY=" + display_ + " " + command).c_str()); }
  // What a shell command printed, first line.
  std::string Output(const std::string& command) {
    std::string file = (dir_ / "out").string();
    Run(command + " > " + file + " 2>/dev/null");
    return ReadLine(file);
  }

 private:
  // `closeInChild`: a descriptor of ours the child must not keep open.
  pid_t Spawn(const std::vector<const char*>& args, const std::vector<std::pair<std::string, std::string>>& env,
              int closeInChild = -1) {
    pid_t pid = fork();
    if (pid == 0) {
      if (closeInChild >= 0) ::close(closeInChild);
      if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
      for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      std::vector<char*> argv;
      for (const char* a : args) argv.push_back(const_cast<char*>(a));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // SIGTERM, and SIGKILL for a program that has not ended a few seconds later.
  static void End(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  static std::string ReadLine(const std::string& file) {
    std::string s;
    if (FILE* f = fopen(file.c_str(), "r")) {
      char buf[256];
      if (fgets(buf, sizeof buf, f)) s = buf;
      fclose(f);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  std::filesystem::path dir_;
  std::string display_;
  pid_t xvfb_ = -1, wm_ = -1, game_ = -1;
};

}  // namespace nf::test
