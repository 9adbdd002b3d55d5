/*
 * Animates the loading screen's progress bar with a sequence of one tween and reports its end
 * through a callback.
 */
#include "screens/load_panel_ui_ctrl.h"

#include "engine/scene_loader.h"
#include "engine/tween.h"
#include "engine/ui/slider.h"

namespace nf {

void LoadPanel_UICtrl::LoadingFinish(std::function<void()> callBack) {
  auto* bar = View<Slider>("progressBar");
  if (!bar) throw std::runtime_error("LoadPanel has no slider at progressBar");
  Ref<Slider> ref(bar);
  Sequence seq = MakeSequence();
  seq.Append(Tweens::Float(
                 bar, [ref] { return ref->value; }, [ref](float v) { ref->SetValue(v); }, 1.0f, 2.0f)
                 .SetEase(Ease::Linear));
  // An empty function is not passed on, since calling one would throw std::bad_function_call.
  if (callBack) seq.OnComplete(std::move(callBack));
}

NF_REGISTER_COMPONENT(LoadPanel_UICtrl);

}  // namespace nf
