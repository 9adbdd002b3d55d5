/*
 * Compares the screen's height over width with the design ratio in Awake and enlarges the
 * orthographic size of the camera on the same node when the screen is taller.
 */
#include "screens/fit_camera.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"
#include "engine/screen.h"
#include "services/debugger.h"

namespace nf {

void FitCamera::Awake() {
  auto* camera = Owner()->GetComponent<Camera>();
  Debugger::Log(fmt::format("当前屏幕分辨率 w：{} h:{}", Screen::width(), Screen::height()));
  float ratio = static_cast<float>(Screen::height()) / static_cast<float>(Screen::width());
  if (ratio > designRatio) {
    if (!camera) throw std::runtime_error("FitCamera needs a camera on its node");
    // At 1080 by 2400 the ratio is about 2.22, so the size becomes 5 + (2.22 - 1.78) / 0.3, about
    // 6.47. Wider screens keep the scene's own size.
    camera->orthographicSize = designSize + (ratio - designRatio) / difRatio;
  }
}

NF_REGISTER_COMPONENT(FitCamera);

}  // namespace nf
