#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/backend/sdl/sdl_render_device.h"
#include "engine/engine.h"
#include "engine/particle_emitter.h"
#include "engine/renderer.h"
#include "engine/task.h"
#include "engine/tween.h"
#include "services/timer_mgr.h"
#include "tests/test_support.h"

namespace nf {
namespace {

constexpr double NEVER = std::numeric_limits<double>::infinity();

Task WaitFor(int ms) { co_await Wait(ms); }

// A component that asks for a frame within a fixed time, every frame.
struct Asker : Component {
  double seconds = 0;
  void Update() override { Engine::Get().WakeWithin(seconds); }
};

class NextFrameTest : public test::EngineTest {};

// What is left after a frame decides when the next one is needed: each row
// sets one thing up on an otherwise idle engine and reads the answer after
// two frames.
TEST_F(NextFrameTest, EachSourceOfChangeSetsWhenTheNextFrameIsDue) {
  struct Case {
    const char* what;
    std::function<void(Engine&, NullPlatform&)> setUp;
    double due;  // seconds, within a frame's step
  };
  const double step = 1.0 / 60;
  const Case cases[] = {
      {"nothing at all", [](Engine&, NullPlatform&) {}, NEVER},
      {"a running tween",
       [](Engine& e, NullPlatform&) {
         SceneNode* n = e.Root().CreateChild("n");
         MakeSequence().Append(Tweens::Scale(n, {2, 2, 2}, 1.0f));
       },
       0},
      {"a parked wait of 600 ms", [](Engine& e, NullPlatform&) { e.Tasks().Spawn(WaitFor(600)); }, 0.6 - 2 * step},
      {"the pointer held", [](Engine&, NullPlatform& p) { p.SetPointer(true, {10, 10}); }, 0},
      {"a component asking within 0.25 s",
       [](Engine& e, NullPlatform&) { e.Root().CreateChild("a")->AddComponent<Asker>()->seconds = 0.25; }, 0.25},
      {"a timer due in 1.5 s",
       [](Engine& e, NullPlatform&) {
         e.Root().CreateChild("timers")->AddComponent<TimerMgr>()->Init();
         TimerMgr::Instance().ScheduleOnce([](const std::any&) {}, 1.5f);
       },
       1.5 - step},
      {"particles", [](Engine& e, NullPlatform&) { e.Root().CreateChild("p")->AddComponent<ParticleEmitter>(); }, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setUp(*engine, *platform);
    Frames(2);
    if (std::isinf(c.due)) EXPECT_TRUE(std::isinf(engine->NextFrameDue())) << c.what << ": " << engine->NextFrameDue();
    else EXPECT_NEAR(engine->NextFrameDue(), c.due, step + 1e-6) << c.what;
    TearDown();
  }
  SetUp();
}

// A wait that has come due is due at once; the frame after it resumed, the
// engine is idle again.
TEST_F(NextFrameTest, AWaitIsDueUntilItResumesAndThenNothingIs) {
  engine->Tasks().Spawn(WaitFor(100));
  Frames(1);
  EXPECT_GT(engine->NextFrameDue(), 0);
  for (int i = 0; i < 10; ++i) Frames(1);
  EXPECT_EQ(engine->Tasks().ParkedCount(), 0u);
  EXPECT_TRUE(std::isinf(engine->NextFrameDue()));
}

// The SDL device drawing offscreen: a frame that would draw the same picture
// reports no change, and the first frame after a change reports one.
TEST(NextFramePictureTest, TheSdlDeviceReportsWhetherTheFrameChangedThePicture) {
  Log::SetQuiet(true);
  Backend b = MakeNullBackend({64, 64});
  std::unique_ptr<SdlRenderDevice> device;
  try {
    device = SdlRenderDevice::Offscreen(64, 64);
  } catch (const std::exception& e) {
    Log::SetQuiet(false);
    GTEST_SKIP() << e.what();
  }
  b.renderer = std::move(device);
  Engine engine(std::move(b));
  SceneNode* camera = engine.Root().CreateChild("camera");
  camera->AddComponent<Camera>();
  SceneNode* box = engine.Root().CreateChild("box");
  box->AddComponent<SpriteRenderer>()->size = {1, 1};
  engine.Frame();
  EXPECT_TRUE(engine.GetRenderDevice().PictureChanged()) << "the first frame";
  engine.Frame();
  EXPECT_FALSE(engine.GetRenderDevice().PictureChanged()) << "the same picture again";
  EXPECT_TRUE(std::isinf(engine.NextFrameDue()));
  box->SetLocalPosition({1, 0, 0});
  engine.Frame();
  EXPECT_TRUE(engine.GetRenderDevice().PictureChanged()) << "the box moved";
  EXPECT_EQ(engine.NextFrameDue(), 0);
  engine.Frame();
  EXPECT_FALSE(engine.GetRenderDevice().PictureChanged());
  Log::SetQuiet(false);
}

// A component that counts its GUI calls, drawing GUI or not.
struct GuiCounter : Component {
  bool draws = false;
  int calls = 0;
  void OnGui() override { ++calls; }
  bool DrawsGui() const override { return draws; }
};

// The GUI pass, which costs a frame of the GUI library whatever it draws,
// runs only while a component that draws GUI is active, and then for all.
TEST_F(NextFrameTest, TheGuiPassRunsOnlyWhileAComponentDrawsGui) {
  auto* quiet = engine->Root().CreateChild("quiet")->AddComponent<GuiCounter>();
  auto* overlay = engine->Root().CreateChild("overlay")->AddComponent<GuiCounter>();
  overlay->draws = true;
  overlay->SetEnabled(false);
  Frames(3);
  EXPECT_EQ(quiet->calls, 0);
  overlay->SetEnabled(true);
  Frames(3);
  EXPECT_EQ(overlay->calls, 3);
  EXPECT_EQ(quiet->calls, 3);
  overlay->Owner()->SetActive(false);
  Frames(3);
  EXPECT_EQ(quiet->calls, 3);
}

}  // namespace
}  // namespace nf
