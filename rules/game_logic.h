#pragma once

#include <functional>

#include "engine/scene_node.h"
#include "startup/singleton.h"

namespace nf {

enum class PanelName_Enum { HOME = 0, GAME = 1 };

// The controller of the game rules: the board, the dealt pieces, and the
// operations that begin, continue, restart and leave a game.
class GameLogic : public SceneSingleton<GameLogic> {
 public:
  Ref<SceneNode> gameNode;

  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
  void InitGame(const std::function<void()>& callBack);
  void ThisIsShow(bool isShow);
};

}  // namespace nf
