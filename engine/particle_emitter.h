#pragma once

#include <memory>
#include <random>
#include <vector>

#include "engine/renderer.h"

namespace nf {

// Soft particles rising slowly inside an area around the node, fading in and
// out over their lifetime; a decoration, drawn as world sprites.
class ParticleEmitter : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Vec2 area{4, 4};            // width and height of the spawn area, world units
  float rate = 4;             // particles per second
  float lifetime = 5;         // seconds
  Vec2 speed{0.1f, 0.4f};     // upward speed range, units per second
  Vec2 size{0.1f, 0.3f};      // size range, units
  std::vector<Color> colors{Color::White()};
  float maxAlpha = 0.5f;
  SortingLayer sortingLayer = SortingLayer::Default;
  int sortingOrder = 0;

  void Update() override;
  void Submit(DrawList& list) override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
  size_t LiveCount() const { return particles_.size(); }

 private:
  struct Particle {
    Vec2 position;
    float velocity, size, age, life;
    Color color;
    uint32_t serial;  // names the particle's draw item from frame to frame
  };
  std::vector<Particle> particles_;
  float pending_ = 0;
  uint32_t nextSerial_ = 0;
  std::mt19937 random_{20261223};
};

}  // namespace nf
