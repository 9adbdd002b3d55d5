#pragma once

#include "engine/component.h"
#include "engine/render.h"

namespace nf {

// A component that draws: the engine asks every active one, in tree order,
// to add its items to the frame's draw list.
class Renderer : public Component {
 public:
  virtual void Submit(DrawList& list) = 0;
  Renderer* AsRenderer() final { return this; }
};

// A sprite (or a plain coloured quad) of a given size in the node's local units.
class SpriteRenderer : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color = Color::White();
  // Local size; zero means the sprite's pixel size over its pixels per unit.
  Vec2 size{};
  SortingLayer sortingLayer = SortingLayer::Default;
  int sortingOrder = 0;

  Vec2 DrawnSize() const;
  void Submit(DrawList& list) override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

// Orthographic camera looking down the screen axis from its node.
class Camera : public Component {
 public:
  float orthographicSize = 5;  // half the visible height, world units
  float nearClipPlane = 0.3f;
  Color background{0.11f, 0.13f, 0.18f, 1};

  static Camera* Main();
  // Screen pixels (origin top-left, y down) to world units; z = node z + depth.
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  Vec2 WorldToScreenPoint(Vec3 world) const;

  void Awake() override;
  void OnDestroy() override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
