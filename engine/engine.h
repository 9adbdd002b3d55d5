#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/backend/backend.h"
#include "engine/input.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/render.h"
#include "engine/scene_node.h"
#include "engine/screen.h"
#include "engine/task.h"
#include "engine/time.h"
#include "engine/tween.h"
#include "engine/ui/event_system.h"

struct ImGuiContext;

namespace nf {

class KeyValueStore;

// The running engine: owns the scene and its object table, the platform, the
// render and audio devices, the clocks, the pointer, the UI pointer state, the tasks, the tweens and the
// store, and runs the frame loop. One at a time per process; game code
// reaches it through Engine::Get() or the facades (Time, Screen, Input,
// MakeSequence, Wait). Everything it owns goes with it, so the next engine
// starts from nothing.
class Engine {
 public:
  // Takes the three devices; a missing one is replaced by its null one.
  explicit Engine(Backend backend);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The running engine; aborts with a logged error when there is none.
  static Engine& Get();
  static bool Exists();

  // The invisible container of the scene's top-level nodes.
  SceneNode& Root() { return *root_; }
  Platform& GetPlatform() { return *platform_; }
  RenderDevice& GetRenderDevice() { return *renderer_; }
  AudioDevice& Audio() { return *audio_; }
  TaskScheduler& Tasks() { return tasks_; }
  TweenRunner& Tweens() { return tweens_; }
  ObjectRegistry& Objects() { return objects_; }
  TimeState& Clock() { return time_; }
  const ScreenState& GetScreen() const { return screen_; }
  InputState& GetInput() { return input_; }
  UiPointerState& UiPointer() { return uiPointer_; }
  KeyValueStore& Store();
  void SetStore(std::unique_ptr<KeyValueStore> store);

  // Replaces every top-level node that does not survive scene loads by the
  // nodes of the scene file at `path`. False when the file is missing.
  bool LoadScene(const std::string& path);

  // Deferred: the node stays in its parent until the end of the frame.
  void Destroy(SceneNode* node);
  void Destroy(Component* component);
  // At once: OnDestroy for the whole subtree, then the node is deleted.
  void DestroyImmediate(SceneNode* node);

  // While set, the primary pointer reads this sample instead of the
  // platform's: a scripted player drives the real input path on any platform.
  void OverridePointer(std::optional<PointerSample> sample) { pointerOverride_ = sample; }
  // While set, the frame's key and controller events are the ones handed
  // here instead of the platform's: the next frame takes `events`, and the
  // frames after it none until handed more (a replay hands each frame its
  // own). nullopt gives the platform's back.
  void OverrideEvents(std::optional<std::vector<InputEvent>> events) { eventsOverride_ = std::move(events); }

  // Reduced motion: changes only what is drawn. Tweens of a node's position
  // or scale keep their duration, easing and callbacks but show no travel
  // (the node takes its end value at the tween's end), and particle
  // emitters emit and draw nothing.
  bool reducedMotion = false;

  // One frame in the fixed order (see engine/README.md); false once the
  // platform asked to quit. After it, a real-time platform paces the frame
  // and, while nothing is due (NextFrameDue), waits for input.
  bool Frame();

  // The host stopped running frames while the program is out of sight (a
  // browser page that is hidden runs none): the audio device holds, as in a
  // frame paused in the background, until the host shows it again. The
  // sound settings and the store are not touched.
  void SetHostHidden(bool hidden);
  bool HostHidden() const { return hostHidden_; }

  // Asks for a frame within `seconds` of real time (0: the next one at the
  // frame rate). Asked during a frame, it covers the wait after that frame:
  // whatever changes with time and is no tween, no wait and no input asks
  // each frame (a timer, a particle).
  void WakeWithin(double seconds);
  // Seconds of real time from the end of the last frame until another is
  // needed: 0 while a tween runs, the pointer is held or pressed, the
  // picture changed or a frame was asked for at once; the time to the next
  // due wait or asked wake otherwise; infinity when only input can change
  // anything.
  double NextFrameDue() const { return nextDue_; }
  // Ends the loop after this frame; the program exits with `exitCode`.
  void RequestQuit(int exitCode = 0) {
    quitRequested_ = true;
    if (exitCode != 0) exitCode_ = exitCode;
  }
  int ExitCode() const { return exitCode_; }
  const DrawList& LastDrawList() const { return drawList_; }
  const Physics2D& Physics() const { return physics_; }

  // Any component of kind T in the scene (active ones only unless asked).
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    return root_->GetComponentInChildren<T>(includeInactive);
  }

 private:
  bool ReadInput();
  // A frame while paused in the background: events only, no game time.
  bool PausedFrame();
  // Whether the audio device should hold: paused in the background or
  // hidden by the host.
  void UpdateAudioPause();
  // NextFrameDue, from what this frame left behind.
  double ComputeNextDue() const;
  void RoutePointer();
  void StartComponents();
  void UpdateComponents();
  void FlushDestroyed();
  void Render();
  void RunGui();
  // The enabled components on active nodes, in tree order: walked again
  // only when SceneNode::StructureVersion moved since the last walk.
  void RefreshActive();
  void CollectActive(SceneNode& node);
  // Calls f for each component of the list that is still alive, the list as
  // it stood when the pass began.
  template <class F>
  void ForEachActive(F&& f);

  // First in, last out: every object below unregisters from it.
  ObjectRegistry objects_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<RenderDevice> renderer_;
  std::unique_ptr<AudioDevice> audio_;
  TimeState time_;
  ScreenState screen_;
  InputState input_;
  UiPointerState uiPointer_;
  std::unique_ptr<SceneNode> root_;
  TaskScheduler tasks_;
  TweenRunner tweens_{time_.frameCount};
  Physics2D physics_;
  std::unique_ptr<KeyValueStore> store_;
  ImGuiContext* gui_ = nullptr;
  std::vector<Ref<SceneNode>> pendingNodes_;
  std::vector<Ref<Component>> pendingComponents_;
  std::vector<Component*> active_;
  std::vector<ObjectId> activeIds_;
  uint64_t activeVersion_ = 0;
  bool activeValid_ = false;
  DrawList drawList_;
  std::vector<size_t> order_;
  std::vector<DrawItem> sorted_;
  double startClock_ = 0;
  double lastClock_ = 0;
  std::optional<PointerSample> pointerOverride_;
  std::optional<std::vector<InputEvent>> eventsOverride_;
  bool quitRequested_ = false;
  bool pausedInBackground_ = false;
  bool hostHidden_ = false;
  bool audioPaused_ = false;
  double wakeWithin_ = 0;
  double nextDue_ = 0;
  int exitCode_ = 0;
};

// Shorthands for game code.
inline void Destroy(SceneNode* node) { Engine::Get().Destroy(node); }
inline void DestroyImmediate(SceneNode* node) { Engine::Get().DestroyImmediate(node); }

}  // namespace nf
