#pragma once

#include <functional>
#include <vector>

#include "engine/ui/selectable.h"

namespace nf {

// Calls its listeners when clicked: pressed and then released over this same
// button. Releasing elsewhere, or pressing elsewhere and releasing here, is
// no click. Listeners run on the main loop in the order they were added; one
// that throws is logged and the others still run; a listener may destroy the
// button (the remaining ones are then skipped).
//
// Scene file fields: those of Selectable.
class Button : public Selectable {
 public:
  void AddListener(std::function<void()> onClick);
  void RemoveAllListeners();
  size_t ListenerCount() const { return listeners_.size(); }
  // Runs the listeners as a click does.
  void Click();

  void OnPointerClick() override { Click(); }

 private:
  std::vector<std::function<void()>> listeners_;
};

}  // namespace nf
