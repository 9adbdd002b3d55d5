#pragma once

#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/resources.h"

namespace nf {

// The landing preview of a dragged piece: a translucent copy of its blocks
// on the squares the drop would fill, and every square of the rows, columns
// and boxes that drop would complete lit: its own sprite (a bright rim with a
// clear middle, the size of a cell) drawn over the square, so the cells and
// the blocks standing there keep their colours. Its nodes are pooled
// children of its own node; it draws nothing while hidden.
class LandingGhost : public Component {
 public:
  // Translucent enough for the board to read through, strong enough for the
  // piece's colour to show on both cell shades.
  static constexpr float GHOST_ALPHA = 0.55f;
  // The lit sprite carries its own translucency.
  static constexpr float GLOW_ALPHA = 1.0f;

  // Shows `sprite` at each world position of `squares` and the glow at each
  // of `glow`, replacing what it showed.
  void Show(const std::vector<Vec3>& squares, const std::shared_ptr<Sprite>& sprite, const std::vector<Vec3>& glow);
  void Hide();
  // The world positions it shows now: ghost blocks, glowing squares.
  std::vector<Vec3> Shown() const;
  std::vector<Vec3> Glowing() const;

  // The one in the scene, or nullptr.
  static LandingGhost* Find();

  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  // Shows the first `n` children named `prefix`{k}, creating them as needed,
  // and hides the rest.
  std::vector<SceneNode*> Pool(const char* prefix, size_t n);
  // Pool `prefix`'s nodes at `at`, drawing `sprite` `size` large at `alpha`
  // in the Element layer at `order`.
  void ShowPool(const char* prefix, const std::vector<Vec3>& at, const std::shared_ptr<Sprite>& sprite, Vec2 size,
                float alpha, int order);

  std::shared_ptr<Sprite> glowSprite_;
  Vec2 size_{0.5f, 0.5f};      // a ghost block's, world units
  Vec2 glowSize_{0.6f, 0.6f};  // a lit square's
};

}  // namespace nf
