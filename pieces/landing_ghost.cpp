/*
 * Draws the drop preview with two pools of child sprites, one for the piece's squares and one for
 * the lit squares. Show places and restyles both pools, and Hide requests zero nodes from each,
 * which switches them off but keeps them for the next drag. The active children are the only
 * record of what is visible, and Shown and Glowing read their answers from them.
 */
#include "pieces/landing_ghost.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {
namespace {

std::vector<Vec3> ActivePositions(const SceneNode& owner, const std::string& prefix) {
  std::vector<Vec3> out;
  for (size_t i = 0; i < owner.ChildCount(); ++i) {
    const SceneNode* child = owner.GetChild(i);
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    if (child->ActiveSelf() && child->Name().rfind(prefix, 0) == 0) out.push_back(child->WorldPosition());
  }
  return out;
}

}  // namespace

LandingGhost* LandingGhost::Find() {
  // Asked every frame of a drag; the search walks the whole scene, so the
  // last one found is kept while it is there and active.
  static Ref<LandingGhost> found;
  LandingGhost* ghost = found.Get();
  // A null result is not remembered as an answer: while the scene has no active ghost, each call
  // searches again.
  if (!ghost || !ghost->Owner()->ActiveInHierarchy()) found = ghost = Engine::Get().FindObjectOfType<LandingGhost>();
  return ghost;
}

std::vector<SceneNode*> LandingGhost::Pool(const char* prefix, size_t n) {
  std::vector<SceneNode*> nodes;
  // The loop runs past n to switch off leftovers and ends at the first missing name, so the
  // numbering must have no gaps. With five nodes and n = 3, nodes 0 to 2 are shown, 3 and 4 are
  // hidden, and the search for 5 ends it.
  for (size_t k = 0;; ++k) {
    std::string name = fmt::format("{}{}", prefix, k);
    SceneNode* node = Owner()->FindChild(name);
    if (!node && k >= n) break;
    if (!node) {
      node = Owner()->CreateChild(name);
      node->SetRuntimeOnly(true);
      node->AddComponent<SpriteRenderer>()->size = size_;
    }
    node->SetActive(k < n);
    if (k < n) nodes.push_back(node);
  }
  return nodes;
}

void LandingGhost::Show(const std::vector<Vec3>& squares, const std::shared_ptr<Sprite>& sprite,
                        const std::vector<Vec3>& glow) {
  // Above the cells, below the blocks standing on the board.
  ShowPool("ghost", squares, sprite, size_, GHOST_ALPHA, 8);
  // Over the blocks standing on the board, under the dragged piece.
  ShowPool("glow", glow, glowSprite_, glowSize_, GLOW_ALPHA, 12);
}

void LandingGhost::ShowPool(const char* prefix, const std::vector<Vec3>& at, const std::shared_ptr<Sprite>& sprite,
                            Vec2 size, float alpha, int order) {
  // Pool returns exactly one node per position, so k indexes both lists; an empty list just hides
  // the pool.
  auto nodes = Pool(prefix, at.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    nodes[k]->SetWorldPosition(at[k]);
    auto* r = nodes[k]->GetComponent<SpriteRenderer>();
    r->sprite = sprite;
    r->size = size;
    r->color = {1, 1, 1, alpha};
    // Block::SetToTargetParent puts landed blocks in this layer at order 10, so the ghost's 8
    // draws beneath them and the glow's 12 above.
    r->sortingLayer = SortingLayer::Element;
    r->sortingOrder = order;
  }
}

void LandingGhost::Hide() {
  Pool("ghost", 0);
  Pool("glow", 0);
}

std::vector<Vec3> LandingGhost::Shown() const { return ActivePositions(*Owner(), "ghost"); }
std::vector<Vec3> LandingGhost::Glowing() const { return ActivePositions(*Owner(), "glow"); }

void LandingGhost::Load(const nlohmann::json& j, SceneLoadContext&) {
  if (j.contains("glow")) glowSprite_ = Resources::Load<Sprite>(j["glow"].get<std::string>());
  // Sizes are [width, height] pairs; a missing key keeps the default from the class.
  if (j.contains("size")) size_ = {j["size"][0].get<float>(), j["size"][1].get<float>()};
  if (j.contains("glowSize")) glowSize_ = {j["glowSize"][0].get<float>(), j["glowSize"][1].get<float>()};
}

NF_REGISTER_COMPONENT(LandingGhost);

}  // namespace nf
