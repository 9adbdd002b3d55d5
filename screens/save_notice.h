#pragma once

#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/scene_node.h"

namespace nf {

// The one on-screen line that tells the player their progress is not being
// saved ("Progress can't be saved: disk full"), shown while the store
// reports a problem and hidden once saving works again. It sits on top of
// the UI canvas, takes no hits, and leaves the board and pieces playable.
// Attached to the UI canvas by start-up, after UIMgr.
class SaveNotice : public Component {
 public:
  static constexpr const char* TEMPLATE = "prefabs/panel/SaveNotice";
  static constexpr const char* PREFIX = "Progress can't be saved: ";

  void Update() override;
  // The notice's root node while it exists.
  SceneNode* NoticeNode() const { return notice_.Get(); }

 private:
  std::string shown_;  // the problem on screen; empty when hidden
  float baseFontSize_ = 0;  // the template's size, before any shrinking to fit
  Ref<SceneNode> notice_;
  bool templateMissing_ = false;  // looked for once; not again at every frame
};

}  // namespace nf
