#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// The real program, run as a player runs it: its own state folder for the
// log file, a scratch data folder, another working folder.
class ProgramLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::FreshFolder("nf_proglog");
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "state");
  }
  void TearDown() override { fs::remove_all(dir); }
  test::ProgramRun Run(std::vector<std::string> args, std::string state = "") {
    if (state.empty()) state = (dir / "state").string();
    return test::RunProgram(NINEFOLD_BINARY, args, dir, dir, {{"XDG_STATE_HOME", state}});
  }
  // The log file with the files it rotated into, oldest first.
  std::string LogFile() {
    std::string all;
    for (const char* name : {"ninefold.3.log", "ninefold.2.log", "ninefold.1.log", "ninefold.log"})
      all += test::ReadWhole(dir / "state/ninefold" / name);
    return all;
  }
  fs::path dir;
};

TEST_F(ProgramLogTest, AutoplayPrintsOnlyItsGameLinesAndTheLogFileHoldsTheRest) {
  auto run = Run({"--headless", "--autoplay", "5", "--seed", "3", "--data-dir", (dir / "data").string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::string line;
  int games = 0;
  while (std::getline(lines, line)) {
    ++games;
    EXPECT_TRUE(std::regex_match(line, std::regex("game " + std::to_string(games) +
                                                  ": score [0-9]+, moves [0-9]+, best [0-9]+")))
        << line;
  }
  EXPECT_EQ(games, 5);
  std::string log = LogFile();
  for (const char* line : {"] [info] InitFramework ...\n", "] [info] InitGame\n", "] [info] StartGame\n",
                           "] [info] 游戏结束\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ProgramLogTest, TheTerminalShowsProblemsUnlessVerboseOrQuiet) {
  // A data folder that cannot be made (a file stands in its way): the game
  // runs unsaved after an error line.
  std::ofstream(dir / "a-file") << "not a folder";
  std::string missing = (dir / "a-file" / "data").string();
  struct Case {
    const char* option;
    bool info, error;
  } cases[] = {{nullptr, false, true}, {"--verbose", true, true}, {"--quiet", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "no option");
    std::vector<std::string> args{"--headless", "--frames", "3", "--data-dir", missing};
    if (c.option) args.push_back(c.option);
    auto run = Run(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find("InitFramework ...\n") != std::string::npos, c.info) << run.err;
    EXPECT_EQ(run.err.find("error: cannot open the save store") != std::string::npos, c.error) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Every run logged everything to the file, whatever the terminal showed.
  std::string log = LogFile();
  size_t runs = 0;
  for (size_t at = log.find("] [info] InitFramework ...\n"); at != std::string::npos;
       at = log.find("] [info] InitFramework ...\n", at + 1))
    ++runs;
  EXPECT_EQ(runs, 3u);
  EXPECT_NE(log.find("] [error] cannot open the save store"), std::string::npos);
}

TEST_F(ProgramLogTest, AStateFolderThatCannotBeMadeCostsTheLogFileNotTheGame) {
  std::ofstream(dir / "a-file") << "not a folder";
  auto run = Run({"--headless", "--frames", "3", "--data-dir", (dir / "data").string()}, (dir / "a-file").string());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.err.find("warning: no log file " + (dir / "a-file/ninefold/ninefold.log").string()), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace nf
