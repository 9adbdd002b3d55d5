#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/program.h"
#include "data/game_data_manager.h"
#include "data/excel_data_mgr.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "engine/ui/rect_transform.h"
#include "pieces/block_group.h"
#include "pieces/cell.h"
#include "pieces/move_with_mouse.h"
#include "player/player_config.h"
#include "rules/game_data_utils.h"
#include "rules/game_logic.h"
#include "screens/ui_mgr.h"
#include "tests/test_support.h"

namespace nf::test {

// Boots the real program headless (real scene, templates and store file in a
// temporary folder) and plays it through the real pointer path.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    ResetProcessState();
    dataDir = test::FreshFolder("nf_game");
  }
  void TearDown() override {
    program.reset();
    std::filesystem::remove_all(dataDir);
    Log::SetQuiet(false);
  }
  static void ResetProcessState() {
    GameDataManager::ResetForTesting();
    PlayerConfig::ResetForTesting();
    GameDataUtils::ResetForTesting();
    ExcelDataMgr::ResetForTesting();
  }

  // A headless run on this test's data folder.
  ProgramOptions Options() const {
    ProgramOptions o;
    o.headless = true;
    o.dataDir = dataDir.string();
    return o;
  }
  // Starts (or restarts) the program with `o`, from a fresh process state.
  void Launch(const ProgramOptions& o) {
    program.reset();
    ResetProcessState();
    program = std::make_unique<Program>(o);
  }
  // Launches and waits for home.
  void BootWith(const ProgramOptions& o) {
    Launch(o);
    ASSERT_TRUE(RunUntil([] { return UIMgr::Instance().GetView("HomePanel") != nullptr; }, 400));
  }
  // Starts (or restarts) the program on the same data folder and waits for
  // home; `date` fixes the daily game's day (empty: today).
  void Boot(uint64_t seed = 7, const std::string& date = "") {
    ProgramOptions o = Options();
    o.seed = seed;
    o.date = date;
    BootWith(o);
  }
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      program->Step();
    }
    return done();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) program->Step();
  }
  static bool Settled() { return !GameLogic::Instance().MoveRunning() && !GameLogic::Instance().FlowRunning(); }
  void Settle() { ASSERT_TRUE(RunUntil(Settled, 600)); }

  void StartNewGame() {
    GameLogic::Instance().StartGame();
    Settle();
  }
  // Writes `record` as the saved game and continues it.
  void ContinueWith(const PlayerData& record) {
    PlayerConfig::Instance().playerData = record;
    PlayerConfig::Instance().SavePlayerData();
    GameLogic::Instance().ContinueGame();
    Settle();
  }
  // Drags the piece in `slot` so that its grid origin lands on `anchor`.
  void Drop(int slot, int anchor) {
    AutoPlayer(*program).Perform({slot, anchor, 0});
    Settle();
  }
  // Clicks the widget on `node` as a player would: press and release over its centre.
  void Click(SceneNode* node) {
    ASSERT_NE(node, nullptr);
    Rect r = RectTransform::LayoutOf(node).ScreenBounds();
    Vec2 at{r.x + r.w / 2, r.y + r.h / 2};
    Engine& engine = program->GetEngine();
    engine.OverridePointer(PointerSample{false, at, 0});
    program->Step();
    engine.OverridePointer(PointerSample{true, at, 0});
    program->Step();
    engine.OverridePointer(PointerSample{false, at, 0});
    program->Step();
    engine.OverridePointer(std::nullopt);
  }
  // Clicks the node at `path` below the open view `view`'s content root.
  void Click(const std::string& view, const std::string& path) {
    UICtrl* ctrl = UIMgr::Instance().GetView(view);
    ASSERT_NE(ctrl, nullptr) << view << " is not open";
    Click(ctrl->ViewNode(path));
  }

  static PlayerData& Record() { return *PlayerConfig::Instance().playerData; }
  // Board indexes whose cell holds a block, in index order.
  static std::vector<int> Occupied() {
    std::vector<int> out;
    const auto& cells = GameLogic::Instance().CellArr();
    for (int x = 0; x < 81; ++x)
      if (cells[static_cast<size_t>(x)]->GetThisChild()) out.push_back(x);
    return out;
  }
  static BlockGroup& Piece(int slot) { return *GameLogic::Instance().AllBlockGroups.at(static_cast<size_t>(slot)); }

  // A saved game: `board` squares filled in colour 2, three dealt shapes
  // (empty for a placed slot), rotation 0, colours 1..3.
  static PlayerData Saved(const std::vector<int>& board, const ShapeSet& deal, int score = 100) {
    PlayerData p = DefaultPlayerData();
    p.Score = score;
    p.HistoryScore = score;
    p.BoardData = std::vector<int32_t>(board.begin(), board.end());
    for (int x : board) (*p.BoardDataColor)[static_cast<size_t>(x)] = 2;
    p.BaseAllBlockGroupData = GameDataManager::Instance().SpecShapeConfigs.at(0).SpecShapeList();
    p.TotalAllBlockGroupData = p.BaseAllBlockGroupData;
    p.TempBlockGroupData = deal;
    p.TempBlockGroupRotateData = std::vector<int32_t>{0, 0, 0};
    p.TempBlockGroupDataColor = std::array<int32_t, 3>{1, 2, 3};
    for (size_t i = 0; i < 3; ++i)
      if (deal[i].empty()) (*p.TempBlockGroupDataColor)[i] = 0;
    return p;
  }

  std::filesystem::path dataDir;
  std::unique_ptr<Program> program;
};

}  // namespace nf::test
