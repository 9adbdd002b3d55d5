#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::FreshFolder("nf_cmdline"); }
  void TearDown() override { fs::remove_all(dir); }
  test::ProgramRun Run(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("XDG_STATE_HOME", (dir / "state").string());
    return test::RunProgram(NINEFOLD_BINARY, args, dir, dir, env);
  }
  fs::path dir;
};

// A usage error says the one wrong thing and where help is, not the whole help.
TEST_F(CommandLineTest, AUsageErrorNamesTheWrongThingAndPointsToHelp) {
  auto run = Run({"--headless", "--show", "nope"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.rfind("ninefold: --show needs one of", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("Try 'ninefold --help'"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Options:"), std::string::npos) << "the whole help was printed";
  EXPECT_EQ(run.out, "");
}

// What only shows once the run starts still ends it with 1 and a line, not
// a run that quietly saves or records nothing.
TEST_F(CommandLineTest, AnUnusableFolderOrRecordEndsTheRunWithOne) {
  std::ofstream(dir / "a-file") << "not a folder";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--data-dir", (dir / "a-file").string()}, "is not a folder"},
      {{"--data-dir", "/dev/null"}, "the data folder /dev/null is not a folder"},
      {{"--data-dir", (dir / "data").string(), "--record-input", "/dev/full"}, "cannot write the input record /dev/full"},
      {{"--data-dir", (dir / "data").string(), "--record-input", (dir / "none" / "r.jsonl").string()},
       "cannot write the input record"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--headless", "--frames", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    auto run = Run(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// XDG base folders must be absolute; a relative one is ignored and the
// default under HOME is used, never a folder relative to wherever the game
// was started.
TEST_F(CommandLineTest, RelativeXdgFoldersAreIgnored) {
  fs::path home = dir / "home";
  fs::create_directories(home);
  auto run = test::RunProgram(NINEFOLD_BINARY, {"--headless", "--frames", "5"}, dir, dir,
                              {{"HOME", home.string()}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_STATE_HOME", "rel/state"}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(home / ".local/share/ninefold/ninefold.sqlite"));
  EXPECT_TRUE(fs::exists(home / ".local/state/ninefold/ninefold.log"));
  EXPECT_FALSE(fs::exists(dir / "rel"));
  // An absolute one is taken.
  run = test::RunProgram(NINEFOLD_BINARY, {"--headless", "--frames", "5"}, dir, dir,
                         {{"HOME", home.string()}, {"XDG_DATA_HOME", (dir / "xdg").string()}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir / "xdg/ninefold/ninefold.sqlite"));
}

}  // namespace
}  // namespace nf
