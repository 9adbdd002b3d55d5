#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/player_data.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// The real program in a child process, its stderr in `errFile`; the child
// runs `before` between the fork and the exec.
pid_t Start(const std::vector<std::string>& args, const fs::path& errFile, const std::function<void()>& before = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (before) before();
    int devnull = ::open("/dev/null", O_WRONLY);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devnull, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(NINEFOLD_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(NINEFOLD_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string Slot(const fs::path& dir) { return test::StoredPlayerRecord(dir); }

// Until the game has saved a move (a record with a score other than `before`).
bool WaitForPlay(const fs::path& dir, const std::string& before = "") {
  for (int i = 0; i < 800; ++i) {
    std::string text = Slot(dir);
    if (!text.empty() && text != before && text.find("\"Score\":0,") == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("nf_folder_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      Wait(pid);
    }
    fs::remove_all(dir);
  }
  pid_t Autoplay(int seed = 3) {
    pid_t pid = Start({"--headless", "--autoplay", "1000", "--seed", std::to_string(seed), "--data-dir", dir.string()},
                      dir.string() + ".first.err");
    running.push_back(pid);
    return pid;
  }
  void Stopped(pid_t pid) { running.erase(std::remove(running.begin(), running.end(), pid), running.end()); }
  // A second program started on the folder ends at once and says why.
  void ExpectASecondProgramRefused() {
    fs::path err = dir.string() + ".second.err";
    int status = Wait(Start({"--headless", "--frames", "30", "--data-dir", dir.string()}, err));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(Slurp(err).find("already running on the data folder"), std::string::npos) << Slurp(err);
    fs::remove(err);
  }
  // Ends the running `pid` with SIGTERM and waits for it.
  void Terminate(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    Wait(pid);
    Stopped(pid);
  }

  fs::path dir;
  std::vector<pid_t> running;
};

TEST_F(DataFolderTest, ASecondProgramOnTheFolderIsRefused) {
  pid_t first = Autoplay();
  ASSERT_TRUE(WaitForPlay(dir));
  ASSERT_NO_FATAL_FAILURE(ExpectASecondProgramRefused());

  ASSERT_NO_FATAL_FAILURE(Terminate(first));
  PlayerData record = PlayerDataFromJsonText(Slot(dir));
  EXPECT_GT(record.HistoryScore, 0);
  fs::remove(dir.string() + ".first.err");
}

TEST_F(DataFolderTest, AMissingDataFolderIsCreatedWithItsParents) {
  fs::path nested = dir / "a" / "b";
  fs::path err = dir.string() + ".err";
  int status = Wait(Start({"--headless", "--frames", "30", "--data-dir", nested.string()}, err));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(err);
  EXPECT_FALSE(Slot(nested).empty()) << "the first record was not saved";
  fs::remove(err);
}

// A stop signal ends the loop: the store is committed and closed, which
// folds its journal back into the file.
TEST_F(DataFolderTest, StopSignalsCloseTheStore) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::string before = Slot(dir);
    pid_t pid = Autoplay(signal);
    ASSERT_TRUE(WaitForPlay(dir, before));
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = Wait(pid);
    Stopped(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal, store left open";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_FALSE(fs::exists(dir / "ninefold.sqlite-wal")) << "the store was not closed";
    EXPECT_NO_THROW(PlayerDataFromJsonText(Slot(dir)));
  }
  fs::remove(dir.string() + ".first.err");
}

// The data folder deleted while the game runs: the store and its lock are
// made again, so the progress stays and a second program is still refused.
TEST_F(DataFolderTest, ADeletedDataFolderIsMadeAgainAndStaysLocked) {
  pid_t first = Autoplay();
  ASSERT_TRUE(WaitForPlay(dir));
  std::error_code ec;
  fs::remove_all(dir, ec);  // races with the program's saves: ENOTEMPTY when it is back already
  bool back = false;
  for (int i = 0; i < 800 && !back; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    back = fs::exists(dir / "ninefold.lock") && !Slot(dir).empty();
  }
  ASSERT_TRUE(back) << "the store or its lock was not made again";
  ASSERT_NO_FATAL_FAILURE(ExpectASecondProgramRefused());
  ASSERT_NO_FATAL_FAILURE(Terminate(first));
  EXPECT_NO_THROW(PlayerDataFromJsonText(Slot(dir)));
  fs::remove(dir.string() + ".first.err");
}

// A stop signal that comes before the program has got going still ends it
// cleanly. The signal is sent at once and handed down blocked, so that it
// waits for the program itself, whenever it lets it through.
TEST_F(DataFolderTest, AStopSignalAtTheVeryStartClosesTheStore) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    sigset_t one, old;
    sigemptyset(&one);
    sigaddset(&one, signal);
    sigprocmask(SIG_BLOCK, &one, &old);
    // Not ignored, as a runner under nohup would hand SIGHUP down.
    pid_t pid = Start({"--headless", "--frames", "300", "--data-dir", dir.string()}, dir.string() + ".err",
                      [signal] { std::signal(signal, SIG_DFL); });
    sigprocmask(SIG_SETMASK, &old, nullptr);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal's default action";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "the signal was not seen";
  }
  fs::remove(dir.string() + ".err");
}

// Another user's lock file, which this user cannot open, refuses the run as
// a held lock does, naming the file.
TEST_F(DataFolderTest, ALockFileThatCannotBeOpenedIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to play another user";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  const fs::path lock = dir / "ninefold.lock";
  std::ofstream(lock).flush();
  fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
  fs::path err = dir.string() + ".err";
  int status = Wait(Start({"--headless", "--frames", "30", "--data-dir", dir.string()}, err, [] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(126);
    if (::access(NINEFOLD_BINARY, X_OK) != 0 || ::access(NINEFOLD_ASSET_DIR, R_OK | X_OK) != 0) _exit(125);
  }));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "nobody cannot run the program from this build folder";
  ASSERT_NE(WEXITSTATUS(status), 126) << "cannot become nobody";
  EXPECT_EQ(WEXITSTATUS(status), 1) << Slurp(err);
  EXPECT_NE(Slurp(err).find(lock.string()), std::string::npos) << Slurp(err);
  fs::remove(err);
}

}  // namespace
}  // namespace nf
