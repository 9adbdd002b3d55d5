#pragma once

#include "engine/component.h"

namespace nf {

// Widens the camera's view, once, on screens taller than the design format,
// so the board and the pieces stay in view.
class FitCamera : public Component {
 public:
  void Awake() override;

 private:
  float difRatio = 0.3f;
  float designSize = 5;
  float designRatio = 1.78f;
};

}  // namespace nf
