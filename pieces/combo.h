#pragma once

#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/resources.h"
#include "engine/scene_node.h"

namespace nf {

// The combo badge: a two-digit number drawn with digit sprites.
class Combo : public Component {
 public:
  std::vector<std::shared_ptr<Sprite>> icons;  // icons[d] shows the digit d
  Ref<SceneNode> num1;                         // tens, or the only digit
  Ref<SceneNode> num2;                         // units of a two-digit number

  // Shows `num`; the badge has two digits, so 100 and above show 99.
  void SetIcon(int num);
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
