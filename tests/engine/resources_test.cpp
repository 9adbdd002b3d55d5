/*
 * Checks that resource names cannot reach files outside the configured root. The fixture builds a
 * throwaway tree with one file inside the root and one beside it and points the resource root
 * there; the test then loads by name through ResMgr and Resources.
 */
#include "engine/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "services/res_mgr.h"
#include "tests/test_support.h"

namespace nf {
namespace {

class ResourcesTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    base = std::filesystem::temp_directory_path() / ("nf_res_" + std::to_string(::getpid()));
    std::filesystem::create_directories(base / "root" / "Excels");
    std::ofstream(base / "root" / "Excels" / "inside.txt") << "inside";
    std::ofstream(base / "outside.txt") << "outside";
    Resources::SetRoot(base / "root");
  }
  void TearDown() override {
    // The root set in SetUp would otherwise still name this folder after it is deleted.
    Resources::SetRoot(NINEFOLD_ASSET_DIR);
    std::filesystem::remove_all(base);
    EngineTest::TearDown();
  }
  std::filesystem::path base;
};

TEST_F(ResourcesTest, PathsOutsideTheRootAreMissingResources) {
  test::LogCapture log;
  auto inside = ResMgr::Instance().LoadResAsset<TextAsset>("Excels/inside");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->text, "inside");
  std::string outsideAbsolute = (base / "outside").string();
  // The last three names lead to outside.txt, which exists, so null means the path was refused:
  // "Excels/../../outside" climbs from root/Excels to base.
  for (const std::string& escape : {std::string("/etc/hostname"), outsideAbsolute, std::string("../outside"),
                                    std::string("Excels/../../outside")}) {
    SCOPED_TRACE(escape);
    EXPECT_EQ(ResMgr::Instance().LoadResAsset<TextAsset>(escape), nullptr);
    EXPECT_TRUE(log.Contains("加载资源不存在assetName=" + escape));
  }
  // A name that merely contains two dots is no escape.
  std::ofstream(base / "root" / "Excels" / "a..b.txt") << "dots";
  EXPECT_NE(Resources::Load<TextAsset>("Excels/a..b"), nullptr);
}

}  // namespace
}  // namespace nf
