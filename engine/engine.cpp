/*
 * Runs the frame loop and ties input, scene, physics, tweens, tasks, drawing and GUI together.
 * Frame drives them in a fixed order: input, component Start and Update, physics, tweens, waits,
 * deferred destruction, then drawing and GUI. The component passes share one cached list of active
 * components, rebuilt when the scene's structure version has moved. Time, Screen and Input at the
 * end read the current engine or, without one, default values, while their setters need a running
 * engine.
 */
#include "engine/engine.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio.h"
#include "engine/backend/null/null_backend.h"
#include "engine/check.h"
#include "engine/gui.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene_loader.h"
#include "engine/store.h"

namespace nf {
namespace {
Engine* current = nullptr;
}

Engine::Engine(Backend backend)
    : platform_(std::move(backend.platform)),
      renderer_(std::move(backend.renderer)),
      audio_(std::move(backend.audio)),
      root_(std::make_unique<SceneNode>("SceneRoot")) {
  // CheckFailed only logs, so construction goes on and the later engine becomes the current one.
  if (current) detail::CheckFailed("Engine", "a second engine while one runs; the new one takes over");
  current = this;
  if (!platform_) platform_ = std::make_unique<NullPlatform>();
  if (!renderer_) renderer_ = std::make_unique<NullRenderDevice>();
  if (!audio_) audio_ = std::make_unique<NullAudioDevice>();
  gui_ = ImGui::CreateContext(Gui::SharedFontAtlas());
  ImGui::SetCurrentContext(gui_);
  ImGuiIO& io = ImGui::GetIO();
  // With null names ImGui neither loads nor saves an ini file and has no default log file.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The screen is known before the first scene loads: components sized by
  // it at creation (the camera fitting) must see the real one.
  Vec2 size = platform_->ScreenSize();
  screen_.width = static_cast<int>(size.x);
  screen_.height = static_cast<int>(size.y);
  io.DisplaySize = {size.x, size.y};
  // Both clocks start equal, so the first frame's delta counts from here.
  startClock_ = lastClock_ = platform_->Clock();
}

Engine::~Engine() {
  // Tasks go before the scene their coroutines point into, and again after
  // it, for any that OnDestroy handlers spawned.
  tasks_.Clear();
  tweens_.Clear();
  root_.reset();
  tasks_.Clear();
  store_.reset();
  // The device's GUI part shuts down while the ImGui context and the device itself still exist.
  renderer_->ShutdownGui();
  ImGui::DestroyContext(gui_);
  // The devices drawing into the platform's window go before it.
  audio_.reset();
  renderer_.reset();
  platform_.reset();
  // A later engine may have taken over; its pointer must stay.
  if (current == this) current = nullptr;
}

Engine& Engine::Get() {
  if (!current) [[unlikely]]
    detail::CheckFatal("Engine::Get", "no engine is running");
  return *current;
}
bool Engine::Exists() { return current != nullptr; }

KeyValueStore& Engine::Store() {
  if (!store_) store_ = KeyValueStore::InMemory();
  return *store_;
}

// Deletes the store held before, so a reference from an earlier Store() call must not be kept
// across this. After a null, the next Store() call creates an in-memory one.
void Engine::SetStore(std::unique_ptr<KeyValueStore> store) { store_ = std::move(store); }

bool Engine::LoadScene(const std::string& path) {
  // Loaded before anything is destroyed, so a missing file leaves the present scene as it was.
  auto scene = Resources::Load<NodeTemplate>(path);
  if (!scene) return false;
  // Walks backwards because DestroyImmediate takes the child out of the list: of children 0, 1, 2,
  // removing 2 leaves 0 and 1 at their indices.
  for (size_t i = root_->ChildCount(); i-- > 0;) {
    SceneNode* child = root_->GetChild(i);
    if (!child->SurvivesSceneLoad()) DestroyImmediate(child);
  }
  return SceneLoader::LoadSceneInto(*scene, *root_);
}

void Engine::Destroy(SceneNode* node) {
  NF_CHECK(node, "null node");
  NF_CHECK(node != root_.get(), "the scene root is never destroyed");
  // Held by Ref and not as a raw pointer, so FlushDestroyed can skip a node that is gone by then.
  pendingNodes_.emplace_back(node);
}

void Engine::Destroy(Component* component) {
  NF_CHECK(component, "null component");
  pendingComponents_.emplace_back(component);
}

void Engine::DestroyImmediate(SceneNode* node) {
  NF_CHECK(node, "null node");
  NF_CHECK(node != root_.get(), "the scene root is never destroyed");
  // The OnDestroy handlers run while the node is still attached, so they can still reach its
  // parents.
  node->NotifyDestroy();
  if (SceneNode* parent = node->Parent()) parent->DetachChild(node);  // deletes it
}

bool Engine::Frame() {
  if (!Application::runInBackground && platform_->InBackground()) return PausedFrame();
  if (pausedInBackground_) {
    pausedInBackground_ = false;
    // Sound stays paused if the host still hides the program, since both reasons are weighed
    // there.
    UpdateAudioPause();
  }
  bool running = ReadInput();
  // Reset before component code runs, so the WakeWithin requests of this frame gather here for
  // ComputeNextDue.
  wakeWithin_ = std::numeric_limits<double>::infinity();
  Store().BeginBatch();  // the frame's saves, clicks' included, commit together
  RoutePointer();
  StartComponents();
  UpdateComponents();
  RefreshActive();  // the physics step reads the same list
  physics_.Step(active_, activeVersion_);  // triggers
  tweens_.Update(time_.deltaTime);
  tasks_.ResumeDue(time_.time);  // waits
  // Comes after the updating passes, so what they queued stays valid through them, and before
  // Render, so it is no longer drawn. Saves made by OnDestroy handlers still fall inside the
  // batch.
  FlushDestroyed();
  Store().CommitBatch();
  Render();
  RunGui();
  renderer_->Present();
  nextDue_ = ComputeNextDue();
  platform_->Pace();
  // Past the frame's period nothing is due: the platform waits for input,
  // never longer than the longest frame, so the game time that passes
  // meanwhile is all counted and a stop request is seen soon.
  const double period = Application::targetFrameRate > 0 ? 1.0 / Application::targetFrameRate : 0;
  // At 50 frames a second the period is 0.02: with nextDue_ 0.1 and maximumDeltaTime 0.25 the wait
  // is 0.08. When something is due at once the result is zero or less and nothing waits.
  const double wait = std::min(nextDue_, static_cast<double>(time_.maximumDeltaTime)) - period;
  if (wait > 0 && running && !quitRequested_) platform_->WaitForInput(wait);
  return running && !quitRequested_;
}

// The shortest request of the frame wins: 2 and then 0.5 leaves 0.5. A negative one counts as 0.
void Engine::WakeWithin(double seconds) { wakeWithin_ = std::min(wakeWithin_, std::max(seconds, 0.0)); }

double Engine::ComputeNextDue() const {
  if (input_.PointerHeld() || input_.PointerReleased() || input_.Wheel() != 0) return 0;
  if (tweens_.ActiveCount() > 0 || renderer_->PictureChanged()) return 0;
  double due = wakeWithin_;
  if (auto wait = tasks_.NextDue()) {
    // Waits are kept in game time but the result is real time: 1 second left at timeScale 0.5
    // takes 2 real seconds.
    double scale = time_.timeScale;
    // A wait on a stopped clock is never due; one that is due already is due now.
    due = std::min(due, scale > 0 ? std::max(*wait - time_.time, 0.0) / scale : std::numeric_limits<double>::infinity());
  }
  return due;
}

void Engine::SetHostHidden(bool hidden) {
  hostHidden_ = hidden;
  UpdateAudioPause();
}

void Engine::UpdateAudioPause() {
  bool paused = pausedInBackground_ || hostHidden_;
  // Only a change reaches the device, so overlapping reasons pause it once and it resumes when
  // both are gone.
  if (paused == audioPaused_) return;
  audioPaused_ = paused;
  Audio().SetPaused(paused);
}

bool Engine::PausedFrame() {
  if (!pausedInBackground_) {
    pausedInBackground_ = true;
    UpdateAudioPause();
  }
  // The pointer sample is dropped here; only the events reach input_.
  PointerSample pointer;
  std::vector<InputEvent> events;
  bool running = platform_->PollEvents(pointer, events);
  // Nothing acts on them, but a key let go in the background is up after it.
  input_.FeedEvents(std::move(events));
  platform_->WaitInBackground();
  lastClock_ = platform_->Clock();  // the pause is no game time
  return running && !quitRequested_;
}

bool Engine::ReadInput() {
  PointerSample pointer;
  std::vector<InputEvent> events;
  // Polled even while both overrides are set, because the request to quit comes from this call
  // too.
  bool running = platform_->PollEvents(pointer, events);
  // A scripted pointer is not cancelled by what happens to the platform's.
  input_.Feed(pointerOverride_ ? *pointerOverride_ : pointer, !pointerOverride_ && platform_->PointerCancelled());
  if (eventsOverride_) {
    input_.FeedEvents(std::move(*eventsOverride_));
    // Emptied but still set: the next frame gets no events, yet the platform's stay shut out until
    // nullopt is handed in.
    eventsOverride_->clear();
  } else {
    input_.FeedEvents(std::move(events));
  }
  Vec2 size = platform_->ScreenSize();
  screen_.width = static_cast<int>(size.x);
  screen_.height = static_cast<int>(size.y);
  double now = platform_->Clock();
  // A clock that steps back counts as 0, and a stall counts up to the limit: with maximumDeltaTime
  // 0.25, a 3 second stall advances the game by 0.25 at timeScale 1.
  double delta = std::clamp(now - lastClock_, 0.0, static_cast<double>(time_.maximumDeltaTime));
  lastClock_ = now;
  time_.deltaTime = static_cast<float>(delta) * time_.timeScale;
  time_.time += time_.deltaTime;
  // Neither clamped nor scaled, so it runs on through stalls, background pauses and a stopped game
  // clock.
  time_.realtimeSinceStartup = now - startClock_;
  ++time_.frameCount;
  tasks_.SetNow(time_.time);
  return running;
}

void Engine::RoutePointer() {
  try {
    // An exception costs the rest of this pointer pass, not the frame.
    EventSystem::Process();
  } catch (const std::exception& e) {
    Log::Error(std::string("pointer pass failed: ") + e.what());
  }
}

void Engine::CollectActive(SceneNode& node) {
  // Stopping here leaves out the whole subtree, so testing each node's own flag is enough to find
  // those active in the hierarchy.
  if (!node.ActiveSelf()) return;
  for (auto& c : node.Components())
    if (c->Enabled()) {
      // The two lists stay in step index for index, since ForEachActive swaps a pointer for the id
      // at the same position.
      active_.push_back(c.get());
      activeIds_.push_back(c->Id());
    }
  for (auto& child : node.Children()) CollectActive(*child);
}

void Engine::RefreshActive() {
  // activeValid_ covers the first call, when the version could equal the initial 0 with no list
  // built yet.
  if (activeValid_ && activeVersion_ == SceneNode::StructureVersion()) return;
  active_.clear();
  activeIds_.clear();
  CollectActive(*root_);
  activeVersion_ = SceneNode::StructureVersion();
  activeValid_ = true;
}

template <class F>
void Engine::ForEachActive(F&& f) {
  // While the pass changes nothing in the tree the pointers are alive; once
  // it does, a component may be gone, and each is looked up by its id.
  const uint64_t version = activeVersion_;
  for (size_t i = 0; i < active_.size(); ++i) {
    Component* c = active_[i];
    // The static_cast holds because activeIds_ takes its ids from components only.
    if (SceneNode::StructureVersion() != version) c = static_cast<Component*>(objects_.Resolve(activeIds_[i]));
    if (c) f(c);
  }
}

template <class F>
static void Guarded(Component* c, const char* stage, F&& f) {
  // Keeps one component's failure from ending the pass for the others. Only exceptions derived
  // from std::exception are caught.
  try {
    f();
  } catch (const std::exception& e) {
    Log::Error(std::string(stage) + " of " + c->Owner()->Name() + " failed: " + e.what());
  }
}

void Engine::StartComponents() {
  RefreshActive();
  ForEachActive([](Component* c) {
    // Asked again because an earlier Start in this pass may have disabled this component or its
    // node.
    if (c->started_ || !c->IsActiveAndEnabled()) return;
    // Set before the call, so a Start that throws is not run again on the next frame.
    c->started_ = true;
    Guarded(c, "Start", [&] { c->Start(); });
  });
}

void Engine::UpdateComponents() {
  // Picks up components added during the Start pass. They are not started yet, so the check below
  // passes them over until the next frame.
  RefreshActive();
  ForEachActive([](Component* c) {
    if (!c->started_ || !c->IsActiveAndEnabled()) return;
    Guarded(c, "Update", [&] { c->Update(); });
  });
}

void Engine::FlushDestroyed() {
  // Destruction may queue more destruction (OnDestroy handlers); drain fully.
  while (!pendingNodes_.empty() || !pendingComponents_.empty()) {
    // Moved out before the walk, since OnDestroy handlers may append to the pending list and would
    // upset a loop over it. What they add is taken by the next round.
    auto components = std::move(pendingComponents_);
    pendingComponents_.clear();
    for (auto& ref : components)
      if (Component* c = ref.Get()) c->Owner()->RemoveComponent(c);
    auto nodes = std::move(pendingNodes_);
    pendingNodes_.clear();
    for (auto& ref : nodes)
      if (SceneNode* n = ref.Get()) DestroyImmediate(n);
  }
}

void Engine::Render() {
  drawList_.Clear();
  // Without a main camera these fields stay as Clear left them.
  if (Camera* cam = Camera::Main()) {
    Vec3 p = cam->Owner()->WorldPosition();
    drawList_.cameraPosition = {p.x, p.y};
    drawList_.orthographicSize = cam->orthographicSize;
    drawList_.clearColor = cam->background;
  }
  // Drawing changes no node, so the GUI pass reuses this list.
  RefreshActive();
  ForEachActive([&](Component* c) {
    if (Renderer* r = c->AsRenderer()) r->Submit(drawList_);
  });
  // Sort keys, not the items: an item carries strings and a shared sprite.
  auto& world = drawList_.world;
  order_.resize(world.size());
  for (size_t i = 0; i < world.size(); ++i) order_[i] = i;
  // Equal keys keep their submission order, which follows the tree. Items with layer and order
  // (1,0), (0,5), (0,2) give the indices 2, 1, 0.
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    if (world[a].layer != world[b].layer) return world[a].layer < world[b].layer;
    return world[a].order < world[b].order;
  });
  sorted_.clear();
  // Each index occurs once in order_, so no item is moved from twice.
  for (size_t i : order_) sorted_.push_back(std::move(world[i]));
  // Swapping leaves the old buffer in sorted_, where the next frame can reuse its capacity.
  world.swap(sorted_);
  renderer_->Render(drawList_);
}

void Engine::RunGui() {
  bool drawn = false;
  // One drawing component is enough to open the pass; OnGui then runs on all started, active ones,
  // whatever their DrawsGui says.
  ForEachActive([&](Component* c) { drawn = drawn || (c->started_ && c->IsActiveAndEnabled() && c->DrawsGui()); });
  if (!drawn) {
    // Returns before NewFrame, so that NewFrame and ImGui::Render stay paired.
    renderer_->RenderGui(nullptr);
    return;
  }
  ImGui::SetCurrentContext(gui_);
  renderer_->BeginGui();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {static_cast<float>(screen_.width), static_cast<float>(screen_.height)};
  // With timeScale 0 deltaTime is 0, but ImGui requires a positive step after its first frame.
  io.DeltaTime = std::max(time_.deltaTime, 1e-4f);
  Vec2 p = input_.PointerPosition();
  io.MousePos = {p.x, p.y};
  io.MouseDown[0] = input_.PointerHeld();
  io.MouseWheel = input_.Wheel();
  ImGui::NewFrame();
  ForEachActive([](Component* c) {
    if (!c->started_ || !c->IsActiveAndEnabled()) return;
    Guarded(c, "OnGui", [&] { c->OnGui(); });
  });
  ImGui::Render();
  renderer_->RenderGui(ImGui::GetDrawData());
}

// The facades: the running engine's state, or a fresh engine's without one.
namespace {
const TimeState& ReadTime() {
  static const TimeState fresh;
  return current ? current->Clock() : fresh;
}
const ScreenState& ReadScreen() {
  static const ScreenState fresh;
  return current ? current->GetScreen() : fresh;
}
const InputState& ReadInputState() {
  static const InputState fresh;
  return current ? current->GetInput() : fresh;
}
}  // namespace

float Time::deltaTime() { return ReadTime().deltaTime; }
double Time::time() { return ReadTime().time; }
double Time::realtimeSinceStartup() { return ReadTime().realtimeSinceStartup; }
uint64_t Time::frameCount() { return ReadTime().frameCount; }
float Time::timeScale() { return ReadTime().timeScale; }
// Shows from the next frame on, as ReadInput has already scaled this frame's deltaTime.
void Time::SetTimeScale(float scale) { Engine::Get().Clock().timeScale = scale; }
float Time::maximumDeltaTime() { return ReadTime().maximumDeltaTime; }
void Time::SetMaximumDeltaTime(float seconds) { Engine::Get().Clock().maximumDeltaTime = seconds; }

int Screen::width() { return ReadScreen().width; }
int Screen::height() { return ReadScreen().height; }

bool Input::PointerPressed() { return ReadInputState().PointerPressed(); }
bool Input::PointerHeld() { return ReadInputState().PointerHeld(); }
bool Input::PointerReleased() { return ReadInputState().PointerReleased(); }
bool Input::PointerCancelled() { return ReadInputState().PointerCancelled(); }
Vec2 Input::PointerPosition() { return ReadInputState().PointerPosition(); }
float Input::Wheel() { return ReadInputState().Wheel(); }
// Testing current first keeps the UI query from running without an engine.
bool Input::PointerOverUI() { return current && UI::IsPointerOverUI(); }
void Input::SetMultiTouchEnabled(bool enabled) { Engine::Get().GetInput().multiTouchEnabled = enabled; }
// Hands out a reference, not a copy, so it must not be kept beyond the engine's life.
const std::vector<InputEvent>& Input::Events() { return ReadInputState().Events(); }
bool Input::KeyPressed(Key key, bool repeats) { return ReadInputState().KeyPressed(key, repeats); }
bool Input::KeyHeld(Key key) { return ReadInputState().KeyHeld(key); }
uint8_t Input::Modifiers() { return ReadInputState().Modifiers(); }
bool Input::PadPressed(PadButton button) { return ReadInputState().PadPressed(button); }
bool Input::PadHeld(PadButton button) { return ReadInputState().PadHeld(button); }
float Input::PadAxisValue(PadAxis axis) { return ReadInputState().PadAxisValue(axis); }
int Input::PadCount() { return ReadInputState().PadCount(); }

}  // namespace nf
