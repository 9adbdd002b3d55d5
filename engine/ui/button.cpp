#include "engine/ui/button.h"

#include <exception>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {

void Button::AddListener(std::function<void()> onClick) {
  if (onClick) listeners_.push_back(std::move(onClick));
}

void Button::RemoveAllListeners() { listeners_.clear(); }

void Button::Click() {
  Ref<Button> self(this);
  std::string name = Owner()->Name();
  // A copy: a listener may add listeners or destroy this button.
  auto listeners = listeners_;
  for (auto& listener : listeners) {
    if (!self) return;
    try {
      listener();
    } catch (const std::exception& e) {
      Log::Error("click listener of " + name + " failed: " + e.what());
    }
  }
}

NF_REGISTER_COMPONENT(Button);

}  // namespace nf
