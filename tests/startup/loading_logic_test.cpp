/*
 * A headless Program is built with its data in a temporary directory and stepped frame by frame.
 * The first step attaches the services to the LoadingLogic node, fills the shape configs and opens
 * the loading panel; once the bar has run, the home panel takes its place. The service order is
 * checked in the log and again in the node's component list. Other tests cover a missing table,
 * the cutting of table text into lines and the setting that attaches the debug overlay.
 */
#include "startup/loading_logic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/program.h"
#include "data/game_data_manager.h"
#include "engine/audio_source.h"
#include "engine/scene_loader.h"
#include "screens/ui_mgr.h"
#include "services/debugger.h"
#include "tests/test_support.h"

namespace nf {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    // The data manager is reached through a global instance, so anything an earlier test loaded is
    // dropped first.
    GameDataManager::ResetForTesting();
    dataDir = std::filesystem::temp_directory_path() / ("nf_startup_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
  }
  void TearDown() override {
    // A test may have pointed the root at a copy inside dataDir, which the next line deletes.
    Resources::SetRoot(NINEFOLD_ASSET_DIR);
    std::filesystem::remove_all(dataDir);
    Log::SetQuiet(false);
  }
  // Returns a fresh set of options that a test can change before it builds the Program, which
  // takes them in its constructor.
  ProgramOptions Headless() {
    ProgramOptions o;
    o.headless = true;
    o.dataDir = dataDir.string();
    return o;
  }
  std::filesystem::path dataDir;
};

TEST_F(StartupTest, AttachesTheServicesInOrderAndOpensHomeOnceAfterTheBar) {
  test::LogCapture log;
  ProgramOptions options = Headless();
  options.debugOverlay = true;  // the overlay is the first service when it is on
  Program program(options);
  program.Step();
  std::vector<std::string> framework;
  // A search from the end limited to position 0 matches only at the start, so this keeps the lines
  // that begin with the prefix.
  for (auto& t : log.Texts())
    if (t.rfind("InitFramework", 0) == 0) framework.push_back(t);
  EXPECT_EQ(framework, (std::vector<std::string>{"InitFramework: Debugger", "InitFramework ...", "InitFramework: ResMgr",
                                                 "InitFramework: EventMgr", "InitFramework: TimerMgr",
                                                 "InitFramework: SoundMgr", "InitFramework: UIMgr",
                                                 "InitFramework: ExcelDataMgr", "InitFramework: SceneMgr"}));
  SceneNode* node = program.GetEngine().Root().FindChild("LoadingLogic");
  ASSERT_NE(node, nullptr);
  std::vector<std::string> names;
  for (auto& c : node->Components()) {
    // Dereferencing the base pointer inside typeid yields the component's actual class, not
    // Component.
    const Component* raw = c.get();
    if (dynamic_cast<const AudioSource*>(raw)) continue;  // the sound manager's own sources
    char* name = abi::__cxa_demangle(typeid(*raw).name(), nullptr, nullptr, nullptr);
    names.push_back(name);
    // The demangled name is allocated with malloc, so it needs free; names already holds its own
    // copy.
    std::free(name);
  }
  // ExcelDataMgr appears in the log order above but not here, because it is not among the node's
  // components.
  EXPECT_EQ(names, (std::vector<std::string>{"nf::LoadingLogic", "nf::Debugger", "nf::ResMgr", "nf::EventMgr",
                                             "nf::TimerMgr", "nf::SoundMgr", "nf::UIMgr", "nf::SceneMgr"}));
  EXPECT_EQ(GameDataManager::Instance().SpecShapeConfigs.size(), 3u);
  EXPECT_NE(UIMgr::Instance().GetView("LoadPanel"), nullptr);
  EXPECT_EQ(UIMgr::Instance().GetView("HomePanel"), nullptr);
  EXPECT_EQ(node->GetComponent<LoadingLogic>()->loadTimes, 1);
  // The bar takes 2 s: 120 frames of 1/60 s after the one that started it.
  for (int i = 0; i < 119; ++i) program.Step();
  // 119 frames make 119/60 s, just under the 2 s of the bar. The two steps that follow take it
  // past its end and let the panels change.
  EXPECT_EQ(UIMgr::Instance().GetView("HomePanel"), nullptr);
  program.Step();
  program.Step();
  EXPECT_NE(UIMgr::Instance().GetView("HomePanel"), nullptr);
  EXPECT_EQ(UIMgr::Instance().GetView("LoadPanel"), nullptr);
  EXPECT_EQ(node->GetComponent<LoadingLogic>()->loadTimes, 2);
  // Further frames give a second opening the chance to show up in the child count.
  for (int i = 0; i < 10; ++i) program.Step();
  EXPECT_EQ(UIMgr::Instance().Panel()->ChildCount(), 1u);  // home opened exactly once
}

TEST_F(StartupTest, AMissingShapeTableEndsTheProgramWithOneErrorLine) {
  auto assets = std::filesystem::path(NINEFOLD_ASSET_DIR);
  auto copy = dataDir / "assets";
  // Works on a copy, so that a table can be removed without touching the real assets.
  std::filesystem::copy(assets, copy, std::filesystem::copy_options::recursive);
  std::filesystem::remove(copy / "Excels/NormalShapeConfig.txt");
  ProgramOptions options = Headless();
  options.assets = copy.string();
  test::LogCapture log;
  Program program(options);
  EXPECT_FALSE(program.Step());
  EXPECT_EQ(program.GetEngine().ExitCode(), 1);
  int errors = 0;
  for (auto& l : log.Lines())
    if (l.level == LogLevel::Error) {
      ++errors;
      EXPECT_NE(l.text.find("Excels/NormalShapeConfig"), std::string::npos);
    }
  EXPECT_EQ(errors, 1);
}

TEST(LoadingLogicTest, ShapeTextIsCutAtCrLfAndLosesItsLastPiece) {
  using V = std::vector<std::string>;
  // The cuts give "head", "o" and an empty last piece, which is the one dropped.
  EXPECT_EQ(LoadingLogic::SplitShapeLines("head\r\no\r\n"), (V{"head", "o"}));
  // Without a closing CR LF the last piece is "o" itself, so that line is lost.
  EXPECT_EQ(LoadingLogic::SplitShapeLines("head\r\no"), (V{"head"}));
  // A lone LF does not cut, so the whole text is one piece and nothing remains once it is dropped.
  EXPECT_EQ(LoadingLogic::SplitShapeLines("head\no\n"), (V{}));
  // Empty pieces in the middle are kept, and a lone CR stays inside its line.
  EXPECT_EQ(LoadingLogic::SplitShapeLines("a\r\n\r\nb\rc\r\n"), (V{"a", "", "b\rc"}));
}

TEST_F(StartupTest, TheShippedSceneAttachesTheOverlayOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    test::LogCapture log;
    ProgramOptions options = Headless();
    options.debugOverlay = asked;
    Program program(options);
    program.Step();
    // Instance() gives null when no overlay was attached; it does not create one.
    EXPECT_EQ(Debugger::Instance() != nullptr, asked);
    EXPECT_TRUE(log.Contains("InitFramework ..."));
    SceneNode* node = program.GetEngine().Root().FindChild("LoadingLogic");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetComponent<LoadingLogic>()->isShowDebugLogWindow, asked);
  }
  // The component itself still starts with the setting on.
  EXPECT_TRUE(LoadingLogic().isShowDebugLogWindow);
}

TEST(LoadingLogicTest, WithoutTheOverlaySettingTheLineStillReachesTheLog) {
  Log::SetQuiet(true);
  Engine engine(MakeNullBackend());
  test::LogCapture log;
  NodeTemplate tpl;
  tpl.data = nlohmann::json::parse(R"({"name": "Start", "components": [{"type": "LoadingLogic", "isShowDebugLogWindow": false}]})");
  // No frame is run afterwards, so the line has to be logged while the node is being instantiated.
  // That is why the log capture is set up earlier.
  SceneLoader::Instantiate(tpl, nullptr);
  EXPECT_TRUE(log.Contains("InitFramework ..."));
  EXPECT_EQ(Debugger::Instance(), nullptr);
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
