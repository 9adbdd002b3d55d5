/*
 * Runs the include order checker on the real source tree and on one-file trees, and compares its
 * exit status with the verdict expected. A lower folder that includes a higher one must fail, and
 * the report must point at the include.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_support.h"
#include "tests/tools/run_tool.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

using Outcome = test::ToolOutcome;

Outcome CheckLayers(const fs::path& root) { return test::RunTool("check-layers", root); }

class CheckLayersTest : public test::ToolTreeTest {
 protected:
  CheckLayersTest() : ToolTreeTest("nf_layers") {}
};

TEST_F(CheckLayersTest, TheTreeAsItStandsPasses) {
  Outcome run = CheckLayers(NINEFOLD_SOURCE_DIR);
  EXPECT_EQ(run.status, 0) << run.output;
}

// Each case is one file with one project include. The included files are never created, so the
// verdict has to come from the paths in the text.
TEST_F(CheckLayersTest, AnIncludeUpTheFolderOrderFailsWithItsPlace) {
  struct Case {
    const char* file;
    const char* include;
    bool passes;
  } cases[] = {
      {"rules/a.cpp", "pieces/block.h", true},  // down
      {"pieces/a.cpp", "rules/game_logic.h", false},
      {"pieces/a.cpp", "screens/ui_mgr.h", false},
      {"rules/a.cpp", "screens/ui_mgr.h", false},
      {"rules/a.cpp", "../screens/ui_mgr.h", false},  // relative to the file
      {"services/a.cpp", "util/file_utils.h", true},  // side by side
      {"services/a.h", "startup/singleton.h", true},  // the one exception
      {"services/a.h", "startup/loading_logic.h", false},
      {"engine/a.cpp", "data/board.h", false},
      {"startup/a.cpp", "screens/ui_mgr.h", true},
      {"app/a.cpp", "startup/loading_logic.h", true},
      {"pieces/a.cpp", "tests/game_support.h", true},  // not a checked folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
    // Starts each case from an empty tree, so that no earlier file affects the verdict.
    SetUp();
    Write(c.file, "#pragma once\n\n#include <vector>\n\n#include \"" + std::string(c.include) + "\"\n");
    Outcome run = CheckLayers(root);
    EXPECT_EQ(run.status, c.passes ? 0 : 1) << run.output;
    if (!c.passes) {
      EXPECT_NE(run.output.find(std::string(c.file) + ":5:"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
}  // namespace nf
