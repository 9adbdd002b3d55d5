/*
 * Converts between screen pixels and canvas units, and keeps the engine's list of canvases. Size
 * and ToScreen both build on ScaleFactor, which is computed from the current screen size on every
 * call, so a resize needs no notification. Awake adds a canvas to the list, and All prunes
 * destroyed ones whenever it is called.
 */
#include "engine/ui/canvas.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/screen.h"
#include "engine/ui/event_system.h"

namespace nf {

Vec2 Canvas::ScreenPixels() {
  // The backend rather than Screen: Screen is refreshed at the start of a
  // frame, and layout is also asked for before the first one.
  if (Engine::Exists()) return Engine::Get().GetPlatform().ScreenSize();
  return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

float Canvas::ScaleFactor() const {
  Vec2 screen = ScreenPixels();
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  // For a 720x1280 reference, a 1440x1280 screen gives min(2, 1) = 1, and Size is then 1440x1280.
  float scale = std::min(screen.x / referenceResolution.x, screen.y / referenceResolution.y);
  // Size divides by this, so a zero-sized screen must not yield 0.
  return scale > 0 ? scale : 1;
}

Vec2 Canvas::Size() const {
  Vec2 screen = ScreenPixels();
  float scale = ScaleFactor();
  return {screen.x / scale, screen.y / scale};
}

Affine2 Canvas::ToScreen() const {
  Vec2 screen = ScreenPixels();
  float scale = ScaleFactor();
  // The negative scale flips y: at scale 1.5 on 1080x1920, canvas (100, 100) lands on pixel (690,
  // 810).
  return {scale, 0, 0, -scale, screen.x * 0.5f, screen.y * 0.5f};
}

std::vector<Ref<Canvas>>& Canvas::All() {
  std::vector<Ref<Canvas>>& all = Engine::Get().UiPointer().canvases;
  std::erase_if(all, [](const Ref<Canvas>& c) { return !c; });
  return all;
}

void Canvas::Awake() { All().emplace_back(this); }

void Canvas::Load(const nlohmann::json& j, SceneLoadContext&) {
  referenceResolution = SceneLoadContext::ReadVec2(j, "referenceResolution", referenceResolution);
}

NF_REGISTER_COMPONENT(Canvas);

}  // namespace nf
