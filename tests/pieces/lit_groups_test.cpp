#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/renderer.h"
#include "pieces/landing_ghost.h"
#include "tests/game_support.h"
#include "tests/picture.h"

namespace nf {
namespace {

// The squares of the groups a held piece would complete are lit, drawn by
// the real SDL device: the blocks standing there keep their own colour, and
// the gap around each of them turns bright, on cells of both shades.
class LitGroupsTest : public test::GameTest {
 protected:
  void BootDrawn() {
    ProgramOptions o = Options();
    o.screenshot = (dataDir / "unused.png").string();  // draws offscreen with SDL
    o.seed = 5;
    Launch(o);
  }
  std::filesystem::path Shot(const std::string& name) {
    std::filesystem::path file = dataDir / (name + ".png");
    EXPECT_TRUE(program->GetEngine().GetRenderDevice().SaveScreenshot(file.string()));
    return file;
  }
  static int Light(test::Rgb c) { return c.r + c.g + c.b; }
  // Whether a block of a piece (the held one, drawn over the board) covers `p`.
  static bool UnderHeldPiece(Vec3 p) {
    for (const Ref<BlockGroup>& piece : GameLogic::Instance().AllBlockGroups)
      for (size_t i = 0; piece && i < piece->Owner()->ChildCount(); ++i) {
        Vec3 b = piece->Owner()->GetChild(i)->WorldPosition();
        if (std::abs(b.x - p.x) < 0.3f && std::abs(b.y - p.y) < 0.3f) return true;
      }
    return false;
  }
};

TEST_F(LitGroupsTest, ABlockOnALitSquareKeepsItsColourAndTheGapAroundItShines) {
  BootDrawn();
  ASSERT_TRUE(AutoPlayer(*program).ShowScreen("drag"));
  LandingGhost* ghost = LandingGhost::Find();
  ASSERT_NE(ghost, nullptr);
  std::vector<Vec3> lit = ghost->Glowing();
  ASSERT_FALSE(lit.empty());
  test::Picture shining(Shot("lit"));
  // The same frame without the preview (the held piece refreshes it every
  // frame): its ghost blocks lie inside the squares, off the gaps measured.
  ghost->Owner()->SetActive(false);
  Frames(1);
  test::Picture plain(Shot("plain"));
  ASSERT_TRUE(shining && plain);

  Camera* camera = Camera::Main();
  const auto& cells = GameLogic::Instance().CellArr();
  int shades[2] = {0, 0}, blocks = 0, gaps = 0;
  for (const Vec3& at : lit) {
    const Cell* cell = nullptr;
    for (const auto& c : cells)
      if (std::abs(c->thisPos.x - at.x) < 0.01f && std::abs(c->thisPos.y - at.y) < 0.01f) cell = c.Get();
    ASSERT_NE(cell, nullptr);
    std::string shade = cell->Owner()->GetComponent<SpriteRenderer>()->sprite->path;
    SCOPED_TRACE(cell->Owner()->Name() + " " + shade);
    // The middle of the gap between the block (half side 0.25) and the cell's edge (0.3).
    for (Vec3 gap : {Vec3{at.x + 0.28f, at.y, 0}, Vec3{at.x, at.y - 0.28f, 0}}) {
      if (UnderHeldPiece(gap)) continue;
      ++gaps;
      Vec2 p = camera->WorldToScreenPoint(gap);
      int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
      EXPECT_GT(Light(shining.At(x, y)), Light(plain.At(x, y)) + 150) << "the gap shines at " << x << "," << y;
    }
    ++shades[shade == "sprites/cell_a" ? 0 : 1];
    if (cell->GetThisChild()) {
      ++blocks;
      Vec2 p = camera->WorldToScreenPoint({at.x, at.y - 0.05f, 0});
      test::Rgb a = shining.At(static_cast<int>(p.x), static_cast<int>(p.y));
      test::Rgb b = plain.At(static_cast<int>(p.x), static_cast<int>(p.y));
      EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 24) << "the block keeps its colour";
    }
  }
  EXPECT_GT(shades[0], 0);
  EXPECT_GT(shades[1], 0);
  EXPECT_GT(blocks, 0);
  EXPECT_GT(gaps, 4);
}

}  // namespace
}  // namespace nf
