#include "services/display_settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/renderer.h"
#include "engine/resources.h"
#include "engine/ui/toggle.h"
#include "pieces/block.h"
#include "tests/game_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

class ColourBlindTest : public test::GameTest {
 protected:
  // Every block on the board and in the pieces shows the sprite of its
  // colour from the palette asked for.
  static void ExpectPalette(bool colourBlind) {
    int seen = 0;
    std::vector<Block*> blocks;
    for (auto& cell : GameLogic::Instance().CellArr())
      if (SceneNode* child = cell->GetThisChild()) blocks.push_back(child->GetComponent<Block>());
    for (auto& group : GameLogic::Instance().AllBlockGroups)
      for (size_t i = 0; i < group->Owner()->ChildCount(); ++i)
        if (auto* b = group->Owner()->GetChild(i)->GetComponent<Block>()) blocks.push_back(b);
    for (Block* b : blocks) {
      if (!b || b->ColorIndex() == 0) continue;
      std::string want = (colourBlind ? "sprites/block_cb" : "sprites/block") + std::to_string(b->ColorIndex());
      EXPECT_EQ(b->Owner()->GetComponent<SpriteRenderer>()->sprite, Resources::Load<Sprite>(want)) << b->Owner()->Name();
      ++seen;
    }
    EXPECT_GT(seen, 3);
  }
};

// The switch in the pause dialog repaints every block at once, changes no
// colour of the record, is kept under its own key and holds after a restart.
TEST_F(ColourBlindTest, TheSwitchRepaintsTheBlocksKeepsTheRecordAndIsSaved) {
  Boot();
  ContinueWith(Saved({0, 1, 40, 80}, {{{"o", "o"}}, {{"o"}}, {{"o"}}}));
  ExpectPalette(false);
  std::string before = program->GetEngine().Store().GetString("player");
  Click("GamePanel", "top/setBtn");
  Frames(30);
  auto* toggle = UIMgr::Instance().GetView("SetView")->View<Toggle>("colourNode/colourToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isOn);
  Click("SetView", "colourNode/colourToggle");
  EXPECT_TRUE(toggle->isOn);
  EXPECT_EQ(program->GetEngine().Store().GetInt(DisplaySettings::ColorBlindKey, -1), 1);
  Click("SetView", "closeBtn");
  Frames(2);
  ExpectPalette(true);
  EXPECT_EQ(program->GetEngine().Store().GetString("player"), before) << "the palette changed the record";

  Boot();  // the same store
  GameLogic::Instance().ContinueGame();
  Settle();
  ExpectPalette(true);
  GameLogic::Instance().PauseAndBackHomeLogic();
  Frames(2);
  Click("HomePanel", "setBtn");
  Frames(30);
  auto* home = UIMgr::Instance().GetView("HomeSetView")->View<Toggle>("colourNode/colourToggle");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->isOn) << "the dialog does not show the saved setting";
  Click("HomeSetView", "colourNode/colourToggle");
  EXPECT_EQ(program->GetEngine().Store().GetInt(DisplaySettings::ColorBlindKey, -1), 0);
}

int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The palette's check passes on the palette the sprites are drawn from, and
// fails on the game's own colours, whose coral and amber merge for a
// green-blind eye.
TEST(PaletteCheckTest, ThePaletteStaysApartUnderTheThreeDeficienciesAndACloserOneFails) {
  const fs::path tools = fs::path(NINEFOLD_SOURCE_DIR) / "tools";
  ASSERT_EQ(RunShell("/usr/bin/python3 -c 'import colorspacious' 2>/dev/null"), 0)
      << "needs python3-colorspacious (tools/install-deps installs it)";
  EXPECT_EQ(RunShell("/usr/bin/python3 " + (tools / "check-palette").string() + " >/dev/null"), 0);

  fs::path dir = fs::temp_directory_path() / ("nf_palette_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(tools / "check-palette", dir / "check-palette", fs::copy_options::overwrite_existing);
  std::ifstream in(tools / "make_sprites.py");
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "COLOUR_BLIND_COLOURS = [GREY, hexc(\"#D55E00\"), hexc(\"#F0E442\")";
  ASSERT_NE(script.find(from), std::string::npos);
  script.replace(script.find(from), from.size(), "COLOUR_BLIND_COLOURS = [GREY, hexc(\"#FF6B6B\"), hexc(\"#FFC145\")");
  std::ofstream(dir / "make_sprites.py") << script;
  EXPECT_EQ(RunShell("/usr/bin/python3 " + (dir / "check-palette").string() + " >/dev/null 2>&1"), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nf
