#include "screens/save_notice.h"

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/store.h"
#include "engine/ui/text.h"
#include "services/res_mgr.h"

namespace nf {

void SaveNotice::Update() {
  const std::string& problem = Engine::Get().Store().Problem();
  if (problem == shown_) return;
  if (!notice_ && !problem.empty()) {
    SceneNode* canvas = Owner();
    auto tpl = ResMgr::Instance().LoadResAsset<NodeTemplate>(TEMPLATE);
    if (!canvas || !tpl) return;  // ResMgr has warned; the log line of the store stays
    notice_ = Ref<SceneNode>(SceneLoader::Instantiate(*tpl, canvas));
  }
  shown_ = problem;
  if (!notice_) return;
  // Drawn after the view layers, so above any dialog.
  if (SceneNode* canvas = notice_->Parent()) notice_->SetParent(canvas, false);
  notice_->SetActive(!problem.empty());
  if (SceneNode* line = notice_->Find("node/text"))
    if (auto* text = line->GetComponent<Text>()) text->SetText(PREFIX + problem);
}

}  // namespace nf
