/*
 * Turns sprite components into draw items and converts between screen pixels and world units
 * through a camera. SpriteRenderer reads its fields from JSON in Load; Submit combines them with
 * its node's matrix and opacity into one world-space item, appended unsorted to the frame's list.
 * Awake and OnDestroy maintain the shared reference that Camera::Main returns. Both components
 * register by class name at static initialization, so scene files can create them.
 */
#include "engine/renderer.h"

#include <nlohmann/json.hpp>

#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/screen.h"

namespace nf {
namespace {
Ref<Camera> mainCamera;
}

SortingLayer SortingLayerFromName(const std::string& name) {
  if (name == "Element") return SortingLayer::Element;
  if (name == "UI") return SortingLayer::UI;
  return SortingLayer::Default;
}

const char* SortingLayerName(SortingLayer layer) {
  switch (layer) {
    case SortingLayer::Element: return "Element";
    case SortingLayer::UI: return "UI";
    default: return "Default";
  }
}

// Without an explicit size, a 200 × 100 pixel sprite at 100 pixels per unit measures 2 × 1 units.
Vec2 SpriteRenderer::DrawnSize() const {
  if (size.x != 0 || size.y != 0) return size;
  if (sprite) return {sprite->width / sprite->pixelsPerUnit, sprite->height / sprite->pixelsPerUnit};
  return {1, 1};
}

void SpriteRenderer::Submit(DrawList& list) {
  Vec2 s = DrawnSize();
  DrawItem item;
  item.sprite = sprite;
  item.color = color;
  item.color.a *= Owner()->Opacity();
  item.transform = Owner()->WorldMatrix() * Affine2::Trs({0, 0}, 0, s);
  item.layer = sortingLayer;
  item.order = sortingOrder;
  item.debugName = Owner()->Name();
  item.source = Id();
  list.world.push_back(std::move(item));
}

void SpriteRenderer::Load(const nlohmann::json& j, SceneLoadContext&) {
  if (j.contains("sprite")) sprite = Resources::Load<Sprite>(j["sprite"].get<std::string>());
  color = SceneLoadContext::ReadColor(j, "color", color);
  size = SceneLoadContext::ReadVec2(j, "size", size);
  if (j.contains("layer")) sortingLayer = SortingLayerFromName(j["layer"].get<std::string>());
  sortingOrder = j.value("order", sortingOrder);
}

NF_REGISTER_COMPONENT(SpriteRenderer);

Camera* Camera::Main() { return mainCamera.Get(); }

void Camera::Awake() {
  // The first camera to wake stays the main one; later ones do not replace it while it lives.
  if (!mainCamera) mainCamera = this;
}

void Camera::OnDestroy() {
  if (mainCamera.Get() == this) mainCamera = nullptr;
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
  // Pixels per world unit: at height 600 and orthographicSize 5 this is 600 / 10 = 60, so a point
  // 120 pixels above the centre is 2 units up.
  float ppu = Screen::height() / (2 * orthographicSize);
  Vec3 c = Owner()->WorldPosition();
  return {c.x + (screen.x - Screen::width() * 0.5f) / ppu, c.y + (Screen::height() * 0.5f - screen.y) / ppu,
          c.z + screen.z};
}

Vec2 Camera::WorldToScreenPoint(Vec3 world) const {
  float ppu = Screen::height() / (2 * orthographicSize);
  Vec3 c = Owner()->WorldPosition();
  return {(world.x - c.x) * ppu + Screen::width() * 0.5f, Screen::height() * 0.5f - (world.y - c.y) * ppu};
}

void Camera::Load(const nlohmann::json& j, SceneLoadContext&) {
  orthographicSize = j.value("orthographicSize", orthographicSize);
  background = SceneLoadContext::ReadColor(j, "background", background);
}

NF_REGISTER_COMPONENT(Camera);

}  // namespace nf
