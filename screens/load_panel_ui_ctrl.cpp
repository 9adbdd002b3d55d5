#include "screens/load_panel_ui_ctrl.h"

#include "engine/scene_loader.h"
#include "engine/tween.h"

namespace nf {

void LoadPanel_UICtrl::LoadingFinish(std::function<void()> callBack) {
  Sequence seq = MakeSequence();
  seq.Append(Tweens::Float(this, [this] { return progress_; }, [this](float v) { progress_ = v; }, 1.0f, 2.0f)
                 .SetEase(Ease::Linear));
  if (callBack) seq.OnComplete(std::move(callBack));
}

NF_REGISTER_COMPONENT(LoadPanel_UICtrl);

}  // namespace nf
