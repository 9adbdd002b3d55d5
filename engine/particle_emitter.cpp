#include "engine/particle_emitter.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/time.h"

namespace nf {

void ParticleEmitter::Update() {
  if (Engine::Get().reducedMotion) {
    particles_.clear();
    pending_ = 0;
    return;
  }
  // Its particles move every frame.
  Engine::Get().WakeWithin(0);
  float dt = Time::deltaTime();
  for (auto& p : particles_) {
    p.age += dt;
    p.position.y += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random_); };
  pending_ += rate * dt;
  while (pending_ >= 1 && !colors.empty()) {
    pending_ -= 1;
    Particle p;
    p.position = {uniform(-area.x / 2, area.x / 2), uniform(-area.y / 2, area.y / 2)};
    p.velocity = uniform(speed.x, speed.y);
    p.size = uniform(size.x, size.y);
    p.age = 0;
    p.life = lifetime * uniform(0.6f, 1.0f);
    p.color = colors[std::uniform_int_distribution<size_t>(0, colors.size() - 1)(random_)];
    p.serial = nextSerial_++;
    particles_.push_back(p);
  }
}

void ParticleEmitter::Submit(DrawList& list) {
  Affine2 world = Owner()->WorldMatrix();
  for (const auto& p : particles_) {
    float t = p.age / p.life;
    float fade = std::min(t, 1 - t) * 4;  // fade in over the first quarter, out over the last
    DrawItem item;
    item.sprite = sprite;
    item.color = p.color;
    item.color.a = maxAlpha * std::clamp(fade, 0.0f, 1.0f);
    item.transform = world * Affine2::Trs(p.position, 0, {p.size, p.size});
    item.layer = sortingLayer;
    item.order = sortingOrder;
    item.debugName = "particle";
    item.source = Id();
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
      nlohmann::json holder = {{"c", j["colors"][i]}};
      colors.push_back(SceneLoadContext::ReadColor(holder, "c", Color::White()));
    }
  }
  maxAlpha = j.value("maxAlpha", maxAlpha);
  if (j.contains("layer")) sortingLayer = SortingLayerFromName(j["layer"].get<std::string>());
  sortingOrder = j.value("order", sortingOrder);
}

NF_REGISTER_COMPONENT(ParticleEmitter);

}  // namespace nf
