/*
 * Simulates short-lived particles in the node's local units and turns them into draw items. Load
 * sets the ranges, Burst adds a batch at once, and Update ages, moves and expires particles before
 * it adds rising ones; Submit only reads the list. Both kinds share that list, the serial counter
 * and one generator, so a burst shifts the draws of the rising particles after it. The flag on
 * each particle picks its motion and fade.
 */
#include "engine/particle_emitter.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/time.h"

namespace nf {
namespace {
// A burst particle is whole for the first part of its life, then fades and
// shrinks to this share of its size.
constexpr float BURST_WHOLE = 0.45f;
constexpr float BURST_END_SIZE = 0.35f;
}  // namespace

void ParticleEmitter::Burst(Vec2 from, float spread, int count, std::shared_ptr<Sprite> shown, Color color) {
  if (Engine::Get().reducedMotion) return;
  // Set before the loop, so even a burst of zero particles counts as emitted for destroyWhenDone.
  burst_ = true;
  // Its particles move from the next frame on.
  Engine::Get().WakeWithin(0);
  constexpr float TURN = 6.28318530718f;
  for (int i = 0; i < count; ++i) {
    Particle p;
    p.position = {from.x + Uniform(-spread / 2, spread / 2), from.y + Uniform(-spread / 2, spread / 2)};
    float heading = Uniform(0, TURN), pace = Uniform(burstSpeed.x, burstSpeed.y);
    p.velocity = {std::cos(heading) * pace, std::sin(heading) * pace};
    p.size = Uniform(size.x, size.y);
    p.age = 0;
    p.life = Uniform(burstLife.x, burstLife.y);
    p.angle = Uniform(0, 360);
    // Without a positive upper bound nothing is drawn from the generator here, so switching spin
    // on changes every later draw of a seeded emitter.
    p.spin = spin.y > 0 ? Uniform(spin.x, spin.y) * (Uniform(0, 1) < 0.5f ? -1.0f : 1.0f) : 0;
    p.color = color;
    p.sprite = shown;
    p.burst = true;
    p.serial = nextSerial_++;
    particles_.push_back(std::move(p));
  }
}

void ParticleEmitter::Update() {
  if (Engine::Get().reducedMotion) {
    particles_.clear();
    pending_ = 0;
    if (destroyWhenDone && burst_) Engine::Get().Destroy(Owner());
    return;
  }
  float dt = Time::deltaTime();
  for (auto& p : particles_) {
    p.age += dt;
    if (p.burst) {
      // The floor at 0 keeps a long frame from reversing the motion: drag 30 with dt 0.05 gives
      // -0.5, which becomes a full stop.
      p.velocity = p.velocity * std::max(0.0f, 1 - drag * dt);
      p.velocity.y -= gravity * dt;
      p.angle += p.spin * dt;
    }
    p.position = p.position + p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
  if (destroyWhenDone && burst_ && particles_.empty()) {
    Engine::Get().Destroy(Owner());
    return;
  }
  // Its particles move every frame.
  if (rate > 0 || !particles_.empty()) Engine::Get().WakeWithin(0);
  // Fractions carry over between frames: at rate 4 and dt 0.1 the sum runs 0.4, 0.8, 1.2, so the
  // third frame spawns one and keeps 0.2.
  pending_ += rate * dt;
  // With no colors, size() - 1 below would wrap round, hence the second condition.
  while (pending_ >= 1 && !colors.empty()) {
    pending_ -= 1;
    Particle p;
    // The draws in this order: the rising particles come out the same for a given seed.
    p.position.x = Uniform(-area.x / 2, area.x / 2);
    p.position.y = Uniform(-area.y / 2, area.y / 2);
    p.velocity = {0, Uniform(speed.x, speed.y)};
    p.size = Uniform(size.x, size.y);
    p.age = 0;
    p.life = lifetime * Uniform(0.6f, 1.0f);
    p.color = colors[std::uniform_int_distribution<size_t>(0, colors.size() - 1)(random_)];
    p.serial = nextSerial_++;
    particles_.push_back(p);
  }
}

void ParticleEmitter::Submit(DrawList& list) {
  Affine2 world = Owner()->WorldMatrix();
  float opacity = Owner()->Opacity();
  for (const auto& p : particles_) {
    float t = p.age / p.life;
    float fade, shown = p.size;
    if (p.burst) {
      // Stays above 1 until t reaches 0.45, which the clamp below holds at full; at t = 0.725 it
      // is 0.5.
      fade = (1 - t) / (1 - BURST_WHOLE);
      // Size falls linearly from birth, to 0.675 of the start at half life.
      shown *= 1 - (1 - BURST_END_SIZE) * t;
    } else {
      fade = std::min(t, 1 - t) * 4;  // fade in over the first quarter, out over the last
    }
    DrawItem item;
    item.sprite = p.sprite ? p.sprite : sprite;
    item.color = p.color;
    item.color.a = p.color.a * maxAlpha * std::clamp(fade, 0.0f, 1.0f) * opacity;
    item.transform = world * Affine2::Trs(p.position, p.angle, {shown, shown});
    item.layer = sortingLayer;
    item.order = sortingOrder;
    item.debugName = "particle";
    item.source = Id();
    // Together with the source this is the key RedrawTracker matches between frames. A list index
    // would not do, since erasing expired particles shifts it.
    item.part = p.serial;
    list.world.push_back(std::move(item));
  }
}

void ParticleEmitter::Load(const nlohmann::json& j, SceneLoadContext&) {
  if (j.contains("sprite")) sprite = Resources::Load<Sprite>(j["sprite"].get<std::string>());
  area = SceneLoadContext::ReadVec2(j, "area", area);
  rate = j.value("rate", rate);
  lifetime = j.value("lifetime", lifetime);
  speed = SceneLoadContext::ReadVec2(j, "speed", speed);
  size = SceneLoadContext::ReadVec2(j, "size", size);
  if (j.contains("colors")) {
    colors.clear();
    for (size_t i = 0; i < j["colors"].size(); ++i) {
      // ReadColor looks a color up by key, so each array element is wrapped in an object first.
      nlohmann::json holder = {{"c", j["colors"][i]}};
      colors.push_back(SceneLoadContext::ReadColor(holder, "c", Color::White()));
    }
  }
  maxAlpha = j.value("maxAlpha", maxAlpha);
  if (j.contains("layer")) sortingLayer = SortingLayerFromName(j["layer"].get<std::string>());
  sortingOrder = j.value("order", sortingOrder);
  burstSpeed = SceneLoadContext::ReadVec2(j, "burstSpeed", burstSpeed);
  burstLife = SceneLoadContext::ReadVec2(j, "burstLife", burstLife);
  drag = j.value("drag", drag);
  gravity = j.value("gravity", gravity);
  spin = SceneLoadContext::ReadVec2(j, "spin", spin);
  destroyWhenDone = j.value("destroyWhenDone", destroyWhenDone);
}

NF_REGISTER_COMPONENT(ParticleEmitter);

}  // namespace nf
