/*
 * Shows a number on the badge by swapping digit sprites on two nodes, hiding the second when one
 * digit is enough.
 */
#include "pieces/combo.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/renderer.h"
#include "engine/scene_loader.h"

namespace nf {
namespace {
void ShowDigit(SceneNode* node, const std::vector<std::shared_ptr<Sprite>>& icons, int digit) {
  // A missing node or a digit without a sprite leaves the current picture in place.
  if (!node || digit < 0 || digit >= static_cast<int>(icons.size())) return;
  if (auto* sprite = node->GetComponent<SpriteRenderer>()) sprite->sprite = icons[digit];
}
}  // namespace

void Combo::SetIcon(int num) {
  // Negative numbers show as 0.
  num = std::clamp(num, 0, 99);
  if (num < 10) {
    if (num2 && num2->ActiveSelf()) num2->SetActive(false);
    ShowDigit(num1.Get(), icons, num);
    return;
  }
  // An earlier one-digit number may have hidden this node. For 47, num1 then gets 47 / 10 = 4 and
  // num2 gets 47 % 10 = 7.
  if (num2) num2->SetActive(true);
  ShowDigit(num1.Get(), icons, num / 10);
  ShowDigit(num2.Get(), icons, num % 10);
}

void Combo::Load(const nlohmann::json& j, SceneLoadContext& ctx) {
  if (j.contains("icons"))
    for (auto& path : j["icons"]) icons.push_back(Resources::Load<Sprite>(path.get<std::string>()));
  if (j.contains("num1")) ctx.ResolveNode(j["num1"], [this](SceneNode* n) { num1 = n; });
  if (j.contains("num2")) ctx.ResolveNode(j["num2"], [this](SceneNode* n) { num2 = n; });
}

NF_REGISTER_COMPONENT(Combo);

}  // namespace nf
