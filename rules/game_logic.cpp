/*
 * Takes the game's root node from the scene data and switches it on or off to show or hide the
 * game.
 */
#include "rules/game_logic.h"

#include <nlohmann/json.hpp>

#include "engine/scene_loader.h"
#include "services/debugger.h"

namespace nf {

void GameLogic::Load(const nlohmann::json& j, SceneLoadContext& ctx) {
  // Without this key gameNode stays unset, and ThisIsShow then does nothing.
  if (j.contains("gameNode")) ctx.ResolveNode(j["gameNode"], [this](SceneNode* n) { gameNode = n; });
}

void GameLogic::InitGame(const std::function<void()>& callBack) {
  Debugger::Log("InitGame");
  // Calling an empty std::function would throw, so a caller may pass none.
  if (callBack) callBack();
}

void GameLogic::ThisIsShow(bool isShow) {
  if (gameNode) gameNode->SetActive(isShow);
}

NF_REGISTER_COMPONENT(GameLogic);

}  // namespace nf
