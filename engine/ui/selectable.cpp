/*
 * Keeps the target graphic's tint in step with the widget's state and resolves node paths from
 * scene files. Loading only records the path; Awake looks it up, and Update refreshes the tint
 * before handing over to UpdateWidget. The press itself is kept by the event system, which
 * IsPressed asks.
 */
#include "engine/ui/selectable.h"

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"

namespace nf {

bool Selectable::IsPressed() const { return EventSystem::PressedSelectable() == this && EventSystem::PressedInside(); }

void Selectable::RefreshTint() {
  Graphic* g = targetGraphic.Get();
  if (!g) return;
  // Disabled is tested first, so a widget disabled in the middle of a press shows disabledColor.
  if (!IsInteractable()) g->tint = disabledColor;
  else if (IsPressed()) g->tint = pressedColor;
  else g->tint = normalColor;
}

SceneNode* Selectable::FindPart(const std::string& path, const char* field) const {
  // An empty path means the part is optional and not used, so it gives no warning.
  if (path.empty()) return nullptr;
  SceneNode* node = Owner()->Find(path);
  if (!node) Log::Warning(Owner()->Name() + ": " + field + " " + path + " not found");
  return node;
}

void Selectable::Awake() {
  if (!targetGraphicPath_.empty()) {
    if (SceneNode* node = FindPart(targetGraphicPath_, "targetGraphic")) targetGraphic = node->GetComponent<Graphic>();
  }
  if (!targetGraphic) targetGraphic = Owner()->GetComponent<Image>();
  RefreshTint();
}

void Selectable::Update() {
  // Picks up an Image added after Awake, but only when no path was configured.
  if (!targetGraphic && targetGraphicPath_.empty()) targetGraphic = Owner()->GetComponent<Image>();
  RefreshTint();
  UpdateWidget();
}

void Selectable::LoadSelectable(const nlohmann::json& j) {
  interactable = j.value("interactable", interactable);
  targetGraphicPath_ = j.value("targetGraphic", targetGraphicPath_);
  normalColor = SceneLoadContext::ReadColor(j, "normalColor", normalColor);
  pressedColor = SceneLoadContext::ReadColor(j, "pressedColor", pressedColor);
  disabledColor = SceneLoadContext::ReadColor(j, "disabledColor", disabledColor);
}

void Selectable::Load(const nlohmann::json& j, SceneLoadContext&) { LoadSelectable(j); }

std::string Selectable::NodeName() const { return Owner()->Name(); }

void Selectable::LogListenerFailure(const char* what, const std::string& node, const char* error) {
  Log::Error(std::string(what) + " listener of " + node + " failed: " + error);
}

}  // namespace nf
