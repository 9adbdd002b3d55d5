/*
 * Keeps a button's click callbacks and passes them to NotifyListeners on a click.
 */
#include "engine/ui/button.h"

#include <exception>

#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {

void Button::AddListener(std::function<void()> onClick) {
  // Empty functions are dropped, since calling one would throw.
  if (onClick) listeners_.push_back(std::move(onClick));
}

void Button::RemoveAllListeners() { listeners_.clear(); }

void Button::Click() {
  NotifyListeners(listeners_, "click");
}

NF_REGISTER_COMPONENT(Button);

}  // namespace nf
