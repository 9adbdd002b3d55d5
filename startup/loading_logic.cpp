/*
 * Start-up runs in two stages: Awake builds the services, then Start resets loadTimes and sets two
 * independent tasks going. One is the loading panel, the other is reading the shape tables and
 * preparing the rules. Each task ends in a callback that adds one to loadTimes and calls
 * EnterGame, which acts only when the count is 2, so the tasks may finish in either order. A table
 * failure asks the engine to quit instead, and the second callback is then never handed out.
 */
#include "startup/loading_logic.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/excel_data_mgr.h"
#include "data/game_data_manager.h"
#include "data/shape_table_check.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene_loader.h"
#include "engine/time.h"
#include "rules/game_logic.h"
#include "screens/key_control.h"
#include "screens/load_panel_ui_ctrl.h"
#include "screens/save_notice.h"
#include "screens/ui_mgr.h"
#include "services/debugger.h"
#include "services/display_settings.h"
#include "services/event_mgr.h"
#include "services/haptics.h"
#include "services/res_mgr.h"
#include "services/sound_mgr.h"
#include "services/timer_mgr.h"

namespace nf {

void LoadingLogic::Load(const nlohmann::json& j, SceneLoadContext&) {
  // A scene without the field keeps the current value. The command-line flag can only turn the
  // overlay on: false in the scene with the flag set gives true, while true in the scene stays
  // true without it.
  isShowDebugLogWindow = j.value("isShowDebugLogWindow", isShowDebugLogWindow) || debugOverlayAsked;
}

void LoadingLogic::Awake() {
  Application::targetFrameRate = 60;
  Application::runInBackground = true;
  InitFramework();
}

void LoadingLogic::InitFramework() {
  SceneNode* node = Owner();
  // Each service is attached (and registered as its kind's instance) in this order.
  auto attached = [](const char* name) { Log::Info(std::string("InitFramework: ") + name); };
  if (isShowDebugLogWindow) {
    node->AddComponent<Debugger>()->Init();
    attached("Debugger");
  }
  Debugger::Log("InitFramework ...");
  node->AddComponent<ResMgr>();
  attached("ResMgr");
  node->AddComponent<EventMgr>()->Init();
  attached("EventMgr");
  // TimerMgr registers itself when it is created, so later Instance() calls return this one
  // instead of making a node for another.
  node->AddComponent<TimerMgr>()->Init();
  attached("TimerMgr");
  node->AddComponent<SoundMgr>()->Init();
  attached("SoundMgr");
  node->AddComponent<UIMgr>()->Init();
  attached("UIMgr");
  // Not a service of the start-up node: the notice lives with the canvas it draws on.
  if (SceneNode* canvas = UIMgr::Instance().uiCanvas()) {
    // Without a canvas these four components are skipped and start-up goes on.
    canvas->AddComponent<SaveNotice>();
    canvas->AddComponent<DisplaySettings>()->Init();
    canvas->AddComponent<Haptics>()->Init();
    canvas->AddComponent<KeyControl>();
  }
  ExcelDataMgr::Instance().Init();
  attached("ExcelDataMgr");
  node->AddComponent<SceneMgr>();
  attached("SceneMgr");
}

void LoadingLogic::Start() {
  // Zeroed before either task starts, because both callbacks count from here.
  loadTimes = 0;
  ShowLoadPanel();
  LoadGame();
}

void LoadingLogic::ShowLoadPanel() {
  UICtrl* view = UIMgr::Instance().ShowView("LoadPanel");
  // The cast gives null both for a view that did not open and for one of another class, so one
  // check covers both.
  auto* panel = dynamic_cast<LoadPanel_UICtrl*>(view);
  if (!panel) throw std::runtime_error("LoadPanel did not open");
  // The callback may outlive this component, so it holds a Ref and does nothing once that reads as
  // empty.
  Ref<LoadingLogic> self(this);
  panel->LoadingFinish([self] {
    if (!self) return;
    self->loadTimes += 1;
    self->EnterGame();
  });
}

void LoadingLogic::LoadGame() {
  if (!LoadExcelData()) {
    // Returning here leaves loadTimes at 1 at most, so the home screen cannot open while the
    // program is quitting.
    Engine::Get().RequestQuit(1);
    return;
  }
  GameLogic::Instance().ThisIsShow(false);
  Ref<LoadingLogic> self(this);
  GameLogic::Instance().InitGame([self] {
    if (!self) return;
    self->loadTimes += 1;
    self->EnterGame();
  });
}

std::vector<std::string> LoadingLogic::SplitShapeLines(const std::string& text) { return SplitShapeText(text); }

namespace {

// The first few of a list of problems, for one log line.
std::string Listed(const std::vector<std::string>& problems) {
  std::string listed;
  for (size_t i = 0; i < problems.size() && i < 3; ++i) listed += (i ? "; " : "") + problems[i];
  // Five problems a to e give "a; b; c; and 2 more"; exactly three give no tail.
  if (problems.size() > 3) listed += fmt::format("; and {} more", problems.size() - 3);
  return listed;
}

}  // namespace

bool LoadingLogic::LoadExcelData() {
  static const char* const kPaths[] = {"Excels/BaseShapeConfig", "Excels/NormalShapeConfig", "Excels/HardShapeConfig"};
  std::vector<std::string> problems;
  for (const char* path : kPaths) {
    auto text = Resources::Load<TextAsset>(path);
    if (!text) {
      Log::Error(std::string("cannot read the shape table ") + path);
      return false;
    }
    // Only a base table that deals nothing stops the game: every new game
    // would end at its first deal. Anything else the designer hears of once.
    const std::string file = std::string(path) + ".txt";
    TableCheck check = CheckShapeTable(text->text);
    std::vector<std::string> found;
    for (const TableProblem& p : check.problems) found.push_back(DescribeProblem(file, p));
    // Comparing pointers is enough here, since path is taken from kPaths itself.
    if (path == kPaths[0] && !check.dealable) {
      Log::Error(fmt::format("no game can be dealt from the shape table {}: {}", file, Listed(found)));
      return false;
    }
    problems.insert(problems.end(), found.begin(), found.end());
    auto& tables = GameDataManager::Instance().SpecShapeConfigs;
    // Tables are appended in the order of kPaths: base, normal, hard.
    tables.emplace_back(SplitShapeLines(text->text));
    Log::Info(nlohmann::json(tables.back().SpecShapeList()).dump());
  }
  if (!problems.empty())
    Log::Warning(fmt::format("the shape tables have {} problem{} (the game plays on): {}", problems.size(),
                             problems.size() == 1 ? "" : "s", Listed(problems)));
  return true;
}

void LoadingLogic::EnterGame() {
  // The first task to finish arrives with 1 and returns; the second arrives with 2 and switches
  // screens. A further call would see 3 and do nothing.
  if (loadTimes != 2) return;
  UIMgr::Instance().CloseView("LoadPanel");
  UIMgr::Instance().ShowView("HomePanel");
}

NF_REGISTER_COMPONENT(LoadingLogic);

}  // namespace nf
