#pragma once

#include <string>
#include <vector>

#include "engine/component.h"

namespace nf {

// Start-up: attaches the framework services to its own node, shows the
// loading screen, reads the shape tables, prepares the game rules, and opens
// the home screen once both the loading bar and the preparation are done.
class LoadingLogic : public Component {
 public:
  bool isShowDebugLogWindow = true;
  int loadTimes = 0;

  // Set by the program while it loads the scene (--debug-overlay): the
  // overlay is attached whatever the scene's isShowDebugLogWindow says. Off
  // otherwise, so the scene's value holds.
  static inline bool debugOverlayAsked = false;

  void Awake() override;
  void Start() override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;

  // Splits a shape resource's text at CR LF and drops the last piece.
  static std::vector<std::string> SplitShapeLines(const std::string& text);

 private:
  void InitFramework();
  void ShowLoadPanel();
  void LoadGame();
  // False (after one error line) when a shape resource cannot be read.
  bool LoadExcelData();
  void EnterGame();
};

}  // namespace nf
