/*
 * Opens and closes views by name and keeps the open ones on a stack, newest last. ShowView
 * instantiates a template under one of two canvas layers, creates its controller through the
 * registry, pushes it and calls OnShowView. CloseFound undoes this: pop, OnCloseView, then
 * destruction of the node, after an animation if asked for. Init must have found the layers before
 * a view can be shown.
 */
#include "screens/ui_mgr.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "engine/ui/button.h"
#include "screens/tween_effect_utils.h"
#include "services/debugger.h"
#include "services/res_mgr.h"
#include "util/scene_utils.h"

namespace nf {

// Throws rather than returning nullptr, so callers use the node unchecked.
SceneNode* UICtrl::ViewNode(const std::string& viewName) const {
  SceneNode* base = Node() ? Node() : Owner();
  SceneNode* found = base->Find(viewName);
  if (!found) throw std::runtime_error("view " + ViewName() + " has no node " + viewName);
  return found;
}

void UICtrl::AddButtonListener(const std::string& viewName, std::function<void()> onclick) {
  auto* button = View<Button>(viewName);
  if (!button) {
    Log::Warning("UI_manager add_button_listener: not Button Component!");
    return;
  }
  button->AddListener(std::move(onclick));
}

// Each call also prunes dead entries, so loops can dereference what they find. The pruning may
// move elements: don't call this, or GetView, while iterating over the stack.
std::vector<Ref<UICtrl>>& UIMgr::stack() {
  static std::vector<Ref<UICtrl>> s = [] {
    std::vector<Ref<UICtrl>> v;
    v.reserve(100);
    return v;
  }();
  // Views whose nodes were destroyed behind the stack's back are forgotten.
  std::erase_if(s, [](const Ref<UICtrl>& r) { return !r; });
  return s;
}

void UIMgr::Init() {
  SceneNode* canvas = Engine::Get().Root().FindChild("UICanvas");
  if (!canvas) {
    Log::Warning("UI manager load  uiCanvas failed!!!!!");
  } else {
    canvas->SetSurvivesSceneLoad(true);
    SceneNode* view = canvas->FindChild("View");
    SceneNode* panel = canvas->FindChild("Panel");
    if (!view || !panel) throw std::runtime_error("UICanvas needs the children View and Panel");
    uiCanvas_ = canvas;
    view_ = view;
    panel_ = panel;
  }
  if (SceneNode* events = Engine::Get().Root().FindChild("EventSystem")) events->SetSurvivesSceneLoad(true);
}

bool UIMgr::IsContains(const std::string& name) const { return GetView(name) != nullptr; }

UICtrl* UIMgr::GetView(const std::string& name) const {
  for (auto& ref : stack())
    if (ref->ViewName() == name) return ref.Get();
  return nullptr;
}

// Walks back from the newest. A view in the View layer wins even over a newer panel; the newest
// panel is returned only when that layer has none on the stack, and nullptr when the stack is
// empty.
UICtrl* UIMgr::TopView() const {
  UICtrl* panel = nullptr;
  const auto& s = stack();
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    UICtrl* view = it->Get();
    if (view->Owner()->Parent() == view_.Get()) return view;
    if (!panel) panel = view;
  }
  return panel;
}

void UIMgr::Push(UICtrl* view) {
  if (IsContains(view->ViewName())) {
    Debugger::Log("view " + view->ViewName() + " is exist.");
    return;
  }
  stack().emplace_back(view);
}

void UIMgr::Pop(UICtrl* view) {
  auto& s = stack();
  s.erase(std::remove(s.begin(), s.end(), Ref<UICtrl>(view)), s.end());
}

UICtrl* UIMgr::ShowView(const std::string& viewPath, const UserDatas& userDatas, bool isEffect) {
  if (IsContains(viewPath)) {
    Debugger::Log("view " + viewPath + " is has");
    return nullptr;
  }
  auto tpl = ResMgr::Instance().LoadResAsset<NodeTemplate>("prefabs/panel/" + viewPath);
  if (!tpl) throw std::runtime_error("no template for view " + viewPath);
  // The name picks the layer: HomeSetView contains "View" and goes there, LoadPanel goes to Panel.
  SceneNode* layer = viewPath.find("View") != std::string::npos ? view_.Get() : panel_.Get();
  if (!layer) throw std::runtime_error("the UI canvas is missing");
  SceneNode* root = SceneLoader::Instantiate(*tpl, layer);
  root->SetName(tpl->data.value("name", viewPath));
  if (isEffect)
    if (SceneNode* content = root->FindChild("node")) TweenEffectUtils::ShowSpringEffect(content);
  std::string ctrlName = root->Name() + "_UICtrl";
  auto component = ComponentRegistry::Create(ctrlName);
  auto* ctrl = dynamic_cast<UICtrl*>(component.get());
  if (!ctrl) throw std::runtime_error("no view controller class " + ctrlName);
  root->AttachComponent(std::move(component), true);
  // Pushed before OnShowView, so a lookup by name from inside that hook already finds the view.
  Push(ctrl);
  ctrl->OnShowView(userDatas);
  return ctrl;
}

void UIMgr::CloseView(const std::string& viewPath, bool isEffect) {
  if (UICtrl* view = GetView(viewPath)) CloseFound(view, isEffect);
}

void UIMgr::CloseView(UICtrl* panel, bool isEffect) {
  if (!panel) return;
  if (UICtrl* view = GetView(panel->ViewName())) CloseFound(view, isEffect);
}

void UIMgr::CloseFound(UICtrl* view, bool isEffect) {
  // Popped first: a repeated close then finds nothing, and the same view can be opened again while
  // the old node still shrinks away.
  Pop(view);
  view->OnCloseView();
  SceneNode* root = view->Owner();
  SceneNode* content = root->FindChild("node");
  if (!isEffect || !content) {
    Engine::Get().Destroy(root);
    return;
  }
  TweenEffectUtils::ShowCloseEffect(content, root);
}

void UIMgr::CloseAllViews() {
  // Every view goes at once; the two layers stay, so views open again.
  if (SceneNode* canvas = uiCanvas_.Get()) {
    // Counts down, so removing a child leaves the lower indices valid.
    for (size_t i = canvas->ChildCount(); i-- > 0;) {
      SceneNode* child = canvas->GetChild(i);
      if (child == view_.Get() || child == panel_.Get()) {
        SceneUtils::DestroyAllChildren(child);
      } else {
        Engine::Get().DestroyImmediate(child);
      }
    }
  }
  // Unlike CloseFound, this path calls no OnCloseView itself.
  stack().clear();
}

// Looks at nodes, not the stack: open panels don't count, but a view still playing its closing
// animation does.
bool UIMgr::CheckCanvasViewIsHasChild() const { return view_ && view_->ChildCount() > 0; }

NF_REGISTER_COMPONENT(UIMgr);

}  // namespace nf
