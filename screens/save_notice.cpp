#include "screens/save_notice.h"

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/store.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "services/res_mgr.h"

namespace nf {

void SaveNotice::Update() {
  const std::string& problem = Engine::Get().Store().Problem();
  if (problem == shown_) return;
  if (!notice_ && !problem.empty()) {
    SceneNode* canvas = Owner();
    if (!canvas || templateMissing_) return;
    auto tpl = ResMgr::Instance().LoadResAsset<NodeTemplate>(TEMPLATE);
    // ResMgr has warned once; the log line of the store stays.
    templateMissing_ = !tpl;
    if (!tpl) return;
    notice_ = Ref<SceneNode>(SceneLoader::Instantiate(*tpl, canvas));
  }
  shown_ = problem;
  if (!notice_) return;
  // Drawn after the view layers, so above any dialog.
  if (SceneNode* canvas = notice_->Parent()) notice_->SetParent(canvas, false);
  notice_->SetActive(!problem.empty());
  if (SceneNode* line = notice_->Find("node/text"))
    if (auto* text = line->GetComponent<Text>()) {
      if (baseFontSize_ <= 0) baseFontSize_ = text->fontSize;
      text->fontSize = baseFontSize_;
      text->SetText(PREFIX + problem);
      // A long reason shrinks to the pill's width rather than running off the screen.
      auto* rect = line->GetComponent<RectTransform>();
      float width = rect ? rect->sizeDelta.x : 0;
      float wanted = text->PreferredSize().x;
      if (width > 0 && wanted > width) text->fontSize = baseFontSize_ * width / wanted;
    }
}

}  // namespace nf
