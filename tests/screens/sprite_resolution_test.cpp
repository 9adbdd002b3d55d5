#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/object.h"
#include "engine/particle_emitter.h"
#include "engine/renderer.h"
#include "engine/ui/image.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// No sprite is ever enlarged on screen: each is drawn from a texture at
// least as large as the most output pixels it covers (for a nine-sliced one,
// the box measured in its pixels), on a 1080x1920 window and on a phone of
// 390x844 points at pixel ratio 3, through home, its settings, a game with
// a drag and the in-game settings.
class SpriteResolutionTest : public test::GameTest {
 protected:
  struct Worst {
    float ratio = 0;  // output pixels per texture pixel, the larger axis
    std::string what;
  };

  void BootAt(int width, int height) {
    ProgramOptions o = Options();
    o.seed = 7;
    o.width = width;
    o.height = height;
    Launch(o);
  }
  // The frame's sprites, measured in output pixels at `pixelRatio` per picture pixel.
  void Measure(float pixelRatio) {
    const DrawList& list = program->GetEngine().LastDrawList();
    float ppu = static_cast<float>(Screen::height()) / (2 * list.orthographicSize);
    auto measure = [&](const DrawItem& item, float unit) {
      if (!item.sprite || !item.text.empty() || item.sprite->width <= 0 || item.color.a <= 0) return;
      Object* drawer = ResolveObject(item.source);
      if (drawer && dynamic_cast<ParticleEmitter*>(drawer)) return;  // soft dots, not the game's pieces
      const Affine2& m = item.transform;
      float w = std::hypot(m.a, m.b) * unit * pixelRatio, h = std::hypot(m.c, m.d) * unit * pixelRatio;
      bool sliced = item.sliceSize.x > 0 && item.sliceSize.y > 0;
      float tw = sliced ? item.sliceSize.x : static_cast<float>(item.sprite->width);
      float th = sliced ? item.sliceSize.y : static_cast<float>(item.sprite->height);
      float ratio = std::max(w / tw, h / th);
      Worst& worst = worst_[item.sprite->path];
      if (ratio > worst.ratio)
        worst = {ratio, item.debugName + " " + std::to_string(static_cast<int>(w)) + "x" +
                            std::to_string(static_cast<int>(h)) + " px from " + std::to_string(static_cast<int>(tw)) +
                            "x" + std::to_string(static_cast<int>(th))};
    };
    for (const DrawItem& item : list.world) measure(item, ppu);
    for (const DrawItem& item : list.screen) measure(item, 1);
  }
  void Frames(int n, float pixelRatio) {
    for (int i = 0; i < n; ++i) {
      program->Step();
      Measure(pixelRatio);
    }
  }

  std::map<std::string, Worst> worst_;
};

TEST_F(SpriteResolutionTest, NoSpriteIsDrawnLargerThanItsTexture) {
  struct Case {
    int width, height;
    float pixelRatio;
  };
  for (const Case& c : {Case{1080, 1920, 1}, Case{390, 844, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.pixelRatio));
    worst_.clear();
    BootAt(c.width, c.height);
    Frames(150, c.pixelRatio);
    ASSERT_NE(UIMgr::Instance().GetView("HomePanel"), nullptr);
    Click("HomePanel", "setBtn");
    Frames(40, c.pixelRatio);
    Click("HomeSetView", "closeBtn");
    Frames(30, c.pixelRatio);
    Click("HomePanel", "newGameBtn");
    Frames(60, c.pixelRatio);
    // A piece picked up and held over the board at full size, then put back.
    Engine& engine = program->GetEngine();
    Vec2 from = Camera::Main()->WorldToScreenPoint(Piece(0).Owner()->WorldPosition());
    Vec2 over = Camera::Main()->WorldToScreenPoint(GameLogic::Instance().CellArr()[40]->Owner()->WorldPosition());
    engine.OverridePointer(PointerSample{false, from, 0});
    Frames(1, c.pixelRatio);
    for (int i = 0; i <= 20; ++i) {
      float t = static_cast<float>(i) / 20;
      engine.OverridePointer(PointerSample{true, from + (over - from) * t, 0});
      Frames(1, c.pixelRatio);
    }
    engine.OverridePointer(PointerSample{false, from, 0});
    Frames(1, c.pixelRatio);
    engine.OverridePointer(std::nullopt);
    Settle();
    Frames(30, c.pixelRatio);
    Click("GamePanel", "top/setBtn");
    Frames(40, c.pixelRatio);

    for (const char* seen : {"sprites/board", "sprites/cell_a", "sprites/cell_b", "sprites/block1", "sprites/button_pill",
                             "sprites/icon_home", "sprites/icon_settings", "sprites/panel"})
      EXPECT_TRUE(worst_.count(seen)) << seen << " was never drawn";
    for (const auto& [sprite, worst] : worst_)
      EXPECT_LE(worst.ratio, 1.0f) << sprite << ": " << worst.what;
  }
}

}  // namespace
}  // namespace nf
