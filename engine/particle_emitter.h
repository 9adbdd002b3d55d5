#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/renderer.h"

namespace nf {

// Particles drawn as world sprites around the node; a decoration, it changes
// nothing but the picture. Two kinds, from one emitter or from two:
// - rising: `rate` a second, soft, rising slowly inside `area`, fading in and
//   out over their lifetime;
// - a burst (Burst): many at once, flying out from where they start, slowed
//   by `drag` and pulled down by `gravity`, spinning, shrinking and fading
//   as they go.
// Its draws come from a generator of its own (Seed), never from the game's.
class ParticleEmitter : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Vec2 area{4, 4};            // width and height of the spawn area, world units
  float rate = 4;             // particles per second; 0: none but bursts
  float lifetime = 5;         // seconds
  Vec2 speed{0.1f, 0.4f};     // upward speed range, units per second
  Vec2 size{0.1f, 0.3f};      // size range, units
  std::vector<Color> colors{Color::White()};
  float maxAlpha = 0.5f;
  SortingLayer sortingLayer = SortingLayer::Default;
  int sortingOrder = 0;

  // A burst's particles: outward speed range (units per second), life range
  // (seconds), the share of their speed they lose each second (0..1 and
  // more: a rate), the downward pull (units per second squared) and the
  // spin range (degrees per second, either way).
  Vec2 burstSpeed{1.5f, 3.5f};
  Vec2 burstLife{0.3f, 0.4f};
  float drag = 0;
  float gravity = 0;
  Vec2 spin{0, 0};
  // Once a burst has been emitted and its last particle is gone (or motion
  // became reduced), the node destroys itself, at the end of that frame.
  bool destroyWhenDone = false;

  // `count` particles at once from a square of side `spread` centred on
  // `from` (the node's local units), flying out in every direction, drawn
  // with `shown` (the emitter's sprite when null) in `color`. Emits nothing
  // while motion is reduced.
  void Burst(Vec2 from, float spread, int count, std::shared_ptr<Sprite> shown, Color color);
  void Seed(uint64_t seed) { random_.seed(static_cast<std::mt19937::result_type>(seed)); }

  void Update() override;
  void Submit(DrawList& list) override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
  size_t LiveCount() const { return particles_.size(); }

 private:
  struct Particle {
    Vec2 position, velocity;
    float size, age, life;
    float angle = 0, spin = 0;  // degrees, degrees per second
    Color color;
    std::shared_ptr<Sprite> sprite;  // null: the emitter's
    bool burst = false;
    uint32_t serial;  // names the particle's draw item from frame to frame
  };
  float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(random_); }

  std::vector<Particle> particles_;
  float pending_ = 0;
  uint32_t nextSerial_ = 0;
  bool burst_ = false;  // a burst was emitted
  std::mt19937 random_{20261223};
};

}  // namespace nf
