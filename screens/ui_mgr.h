#pragma once

#include <any>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene_node.h"
#include "startup/singleton.h"

namespace nf {

// Values handed to a view when it opens; each view knows what it expects.
using UserDatas = std::optional<std::vector<std::any>>;

// Base of every view controller, attached to the view's root node by UIMgr.
class UICtrl : public Component {
 public:
  virtual void OnShowView(const UserDatas& userDatas) = 0;
  virtual void OnCloseView() = 0;

  // The content root: the child "node" of the view's root, or nullptr.
  SceneNode* Node() const { return Owner()->FindChild("node"); }
  // The node at `viewName` below the content root; throws when there is none.
  SceneNode* ViewNode(const std::string& viewName) const;
  // The component T on the node at `viewName`, or nullptr; throws when the
  // path names no node.
  template <class T>
  T* View(const std::string& viewName) const {
    return ViewNode(viewName)->GetComponent<T>();
  }
  void AddButtonListener(const std::string& viewName, std::function<void()> onclick);
  const std::string& ViewName() const { return Owner()->Name(); }
};

// The view stack: opens views by name on the canvas's two layers and keeps
// the list of open views in opening order.
class UIMgr : public SceneSingleton<UIMgr> {
 public:
  void Init();
  UICtrl* ShowView(const std::string& viewPath, const UserDatas& userDatas = std::nullopt, bool isEffect = false);
  void CloseView(const std::string& viewPath, bool isEffect = false);
  void CloseView(UICtrl* panel, bool isEffect = false);
  UICtrl* GetView(const std::string& name) const;
  // The view the player faces: the last opened of the open views on the
  // dialog layer, else the last opened panel; nullptr when none is open.
  UICtrl* TopView() const;
  // Destroys every open view at once, and whatever else hangs on the canvas
  // besides its "View" and "Panel" layers, which stay for the next views.
  void CloseAllViews();
  bool CheckCanvasViewIsHasChild() const;

  SceneNode* uiCanvas() const { return uiCanvas_.Get(); }
  SceneNode* View() const { return view_.Get(); }
  SceneNode* Panel() const { return panel_.Get(); }
  static size_t OpenCount() { return stack().size(); }

 private:
  bool IsContains(const std::string& name) const;
  void Push(UICtrl* view);
  static void Pop(UICtrl* view);
  void CloseFound(UICtrl* view, bool isEffect);
  static std::vector<Ref<UICtrl>>& stack();

  Ref<SceneNode> uiCanvas_;
  Ref<SceneNode> view_;
  Ref<SceneNode> panel_;
};

}  // namespace nf
