/*
 * These tests check how the program finds its assets, first by calling FindAssetRoot directly and
 * then by running a copy of the real binary inside a made-up folder tree. The copy matters because
 * the search starts from where the binary lies. Each test gets a fresh folder, which is removed
 * afterwards.
 */
#include "app/asset_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

class AssetRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::FreshFolder("nf_assets");
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "data");
  }
  void TearDown() override { fs::remove_all(dir); }
  // A copy of the real binary at `bin` (a folder), so it looks around itself.
  std::string PlaceBinary(const fs::path& bin) {
    fs::create_directories(bin);
    fs::copy_file(NINEFOLD_BINARY, bin / "ninefold");
    return (bin / "ninefold").string();
  }
  test::ProgramRun Run(const std::string& binary, std::vector<std::string> extra = {}) {
    // Three headless frames are enough to load the scene and exit. Data and state are kept under
    // dir, so a run touches nothing of the user's.
    std::vector<std::string> args{"--headless", "--frames", "3", "--data-dir", (dir / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::RunProgram(binary, args, dir / "elsewhere", dir, {{"XDG_STATE_HOME", (dir / "state").string()}});
  }
  fs::path dir;
};

TEST_F(AssetRootTest, TheOptionWinsAndMustHoldTheMainScene) {
  EXPECT_EQ(FindAssetRoot(NINEFOLD_ASSET_DIR), fs::path(NINEFOLD_ASSET_DIR));
  fs::create_directories(dir / "empty");
  try {
    FindAssetRoot((dir / "empty").string());
    // Reached only if nothing was thrown. The catch below takes only std::runtime_error, so
    // another exception type fails the test too.
    ADD_FAILURE() << "an empty folder was taken for the assets";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "empty").string()), std::string::npos) << e.what();
  }
}

TEST_F(AssetRootTest, AnInstalledTreeFindsShareNinefoldFromAnyWorkingFolder) {
  std::string binary = PlaceBinary(dir / "usr/bin");
  fs::create_directories(dir / "usr/share");
  // Only the parent folder is made beforehand, because the link needs its own name to be free.
  fs::create_directory_symlink(NINEFOLD_ASSET_DIR, dir / "usr/share/ninefold");
  auto run = Run(binary);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(AssetRootTest, WithoutAssetsTheProgramSaysWhereItLookedAndFails) {
  std::string binary = PlaceBinary(dir / "lonely/bin");
  auto run = Run(binary);
  EXPECT_EQ(run.exitCode, 1);
  // Both places derive from the binary's folder, lonely/bin: assets inside it, and share/ninefold
  // beside it. The message must give the second without a "bin/.." in it.
  for (const fs::path& tried : {dir / "lonely/bin/assets", dir / "lonely/share/ninefold"})
    EXPECT_NE(run.err.find(tried.string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--assets"), std::string::npos) << run.err;
  // The option rescues it.
  auto rescued = Run(binary, {"--assets", NINEFOLD_ASSET_DIR});
  EXPECT_EQ(rescued.exitCode, 0) << rescued.err;
}

}  // namespace
}  // namespace nf
