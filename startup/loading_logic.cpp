#include "startup/loading_logic.h"

#include <nlohmann/json.hpp>

#include "data/excel_data_mgr.h"
#include "data/game_data_manager.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene_loader.h"
#include "engine/time.h"
#include "rules/game_logic.h"
#include "screens/load_panel_ui_ctrl.h"
#include "screens/save_notice.h"
#include "screens/ui_mgr.h"
#include "services/debugger.h"
#include "services/event_mgr.h"
#include "services/res_mgr.h"
#include "services/sound_mgr.h"
#include "services/timer_mgr.h"

namespace nf {

void LoadingLogic::Load(const nlohmann::json& j, SceneLoadContext&) {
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
  node->AddComponent<TimerMgr>()->Init();
  attached("TimerMgr");
  node->AddComponent<SoundMgr>()->Init();
  attached("SoundMgr");
  node->AddComponent<UIMgr>()->Init();
  attached("UIMgr");
  // Not a service of the start-up node: the notice lives with the canvas it draws on.
  if (SceneNode* canvas = UIMgr::Instance().uiCanvas()) canvas->AddComponent<SaveNotice>();
  ExcelDataMgr::Instance().Init();
  attached("ExcelDataMgr");
  node->AddComponent<SceneMgr>();
  attached("SceneMgr");
}

void LoadingLogic::Start() {
  loadTimes = 0;
  ShowLoadPanel();
  LoadGame();
}

void LoadingLogic::ShowLoadPanel() {
  UICtrl* view = UIMgr::Instance().ShowView("LoadPanel");
  auto* panel = dynamic_cast<LoadPanel_UICtrl*>(view);
  if (!panel) throw std::runtime_error("LoadPanel did not open");
  Ref<LoadingLogic> self(this);
  panel->LoadingFinish([self] {
    if (!self) return;
    self->loadTimes += 1;
    self->EnterGame();
  });
}

void LoadingLogic::LoadGame() {
  if (!LoadExcelData()) {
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

std::vector<std::string> LoadingLogic::SplitShapeLines(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find("\r\n", start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  pieces.pop_back();  // the piece after the last CR LF, whatever it holds
  return pieces;
}

bool LoadingLogic::LoadExcelData() {
  static const char* const kPaths[] = {"Excels/BaseShapeConfig", "Excels/NormalShapeConfig", "Excels/HardShapeConfig"};
  for (const char* path : kPaths) {
    auto text = Resources::Load<TextAsset>(path);
    if (!text) {
      Log::Error(std::string("cannot read the shape table ") + path);
      return false;
    }
    auto& tables = GameDataManager::Instance().SpecShapeConfigs;
    tables.emplace_back(SplitShapeLines(text->text));
    Log::Info(nlohmann::json(tables.back().SpecShapeList()).dump());
  }
  return true;
}

void LoadingLogic::EnterGame() {
  if (loadTimes != 2) return;
  UIMgr::Instance().CloseView("LoadPanel");
  UIMgr::Instance().ShowView("HomePanel");
}

NF_REGISTER_COMPONENT(LoadingLogic);

}  // namespace nf
