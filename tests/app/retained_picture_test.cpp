#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/sdl/sdl_platform.h"
#include "engine/backend/sdl/sdl_render_device.h"
#include "tests/game_support.h"

namespace nf {
namespace {

// Two SDL render devices in hidden windows of SDL's dummy video driver, fed
// the same frames: the engine's own, which keeps its picture and draws again
// only what changed, and a reference that draws every frame whole. After
// each frame the two windows' pixels, letterbox bars included, are compared.
class TwinDevice : public RenderDevice {
 public:
  TwinDevice(SDL_Window* keptWindow, SDL_Window* wholeWindow, int width, int height)
      : keptWindow_(keptWindow), wholeWindow_(wholeWindow),
        kept_(SdlRenderDevice::ForWindow(keptWindow, width, height, false)),
        whole_(SdlRenderDevice::ForWindow(wholeWindow, width, height, false)) {}

  struct Mismatch {
    std::string phase;
    int frame = 0;
    long pixels = 0;
  };

  const char* Name() const override { return "twin"; }
  void Render(const DrawList& list) override {
    kept_->Render(list);
    whole_->ForgetPicture();
    whole_->Render(list);
    // Both have drawn everything they queued into their windows' pixels.
    SDL_RenderFlush(kept_->Renderer());
    SDL_RenderFlush(whole_->Renderer());
    ++frame_;
    long differing = Differing();
    if (differing != 0) mismatches_.push_back({phase_, frame_, differing});
  }
  // The overlay's renderer is one per process: only the kept device draws it,
  // after the comparison.
  void BeginGui() override { kept_->BeginGui(); }
  void RenderGui(ImDrawData* data) override { kept_->RenderGui(data); }
  void ShutdownGui() override { kept_->ShutdownGui(); }
  void Present() override {
    kept_->Present();
    whole_->Present();
  }
  bool SaveScreenshot(const std::string& path) override { return kept_->SaveScreenshot(path); }
  Vec2 MeasureText(const std::string& text, float size, bool bold) override { return kept_->MeasureText(text, size, bold); }

  // Both windows take the size, as a player's drag of the window's edge does.
  void Resize(int width, int height) {
    SDL_SetWindowSize(keptWindow_, width, height);
    SDL_SetWindowSize(wholeWindow_, width, height);
  }
  void SetPhase(std::string phase) { phase_ = std::move(phase); }
  const std::vector<Mismatch>& Mismatches() const { return mismatches_; }
  int FramesCompared() const { return frame_; }
  const SdlRenderDevice& Kept() const { return *kept_; }
  // The size of the kept window's pixels, as last compared.
  std::pair<int, int> OutputSize() const { return {lastW_, lastH_}; }

 private:
  long Differing() {
    SDL_Surface* a = SDL_GetWindowSurface(keptWindow_);
    SDL_Surface* b = SDL_GetWindowSurface(wholeWindow_);
    if (!a || !b) return -1;
    lastW_ = a->w;
    lastH_ = a->h;
    if (a->w != b->w || a->h != b->h || a->format->format != b->format->format) return -2;
    long n = 0;
    for (int y = 0; y < a->h; ++y) {
      const auto* pa = static_cast<const Uint32*>(a->pixels) + y * (a->pitch / 4);
      const auto* pb = static_cast<const Uint32*>(b->pixels) + y * (b->pitch / 4);
      if (std::memcmp(pa, pb, static_cast<size_t>(a->w) * 4) == 0) continue;
      for (int x = 0; x < a->w; ++x) n += pa[x] != pb[x];
    }
    return n;
  }

  SDL_Window* keptWindow_;
  SDL_Window* wholeWindow_;
  std::unique_ptr<SdlRenderDevice> kept_;
  std::unique_ptr<SdlRenderDevice> whole_;
  std::string phase_ = "loading";
  int frame_ = 0;
  int lastW_ = 0, lastH_ = 0;
  std::vector<Mismatch> mismatches_;
};

// The real program (scene, templates, store, pointer path) drawn by the
// twin devices.
class RetainedPictureTest : public test::GameTest {
 protected:
  void TearDown() override {
    program.reset();
    if (wholeWindow) SDL_DestroyWindow(wholeWindow);
    test::GameTest::TearDown();
  }
  // False (with `skip` set) when SDL's dummy video driver cannot start.
  bool BootTwins(int width, int height) {
    audioDriver.emplace("SDL_AUDIODRIVER", "dummy");
    ResetProcessState();
    SdlPlatformOptions sdl;
    sdl.width = width;
    sdl.height = height;
    sdl.hidden = true;
    sdl.pace = false;
    sdl.fixedClock = true;
    sdl.widestRatio = Program::PORTRAIT_RATIO;
    Backend backend;
    try {
      auto platform = std::make_unique<SdlPlatform>(sdl);
      wholeWindow = SDL_CreateWindow("whole", 0, 0, width, height, SDL_WINDOW_HIDDEN);
      if (!wholeWindow) throw std::runtime_error(SDL_GetError());
      Vec2 picture = platform->ScreenSize();
      auto device = std::make_unique<TwinDevice>(platform->Window(), wholeWindow, static_cast<int>(picture.x),
                                                 static_cast<int>(picture.y));
      twin = device.get();
      backend.renderer = std::move(device);
      backend.platform = std::move(platform);
      backend.audio = std::make_unique<NullAudioDevice>();
    } catch (const std::exception& e) {
      skip = e.what();
      return false;
    }
    ProgramOptions o;
    o.dataDir = dataDir.string();
    o.seed = 7;
    program = std::make_unique<Program>(o, std::move(backend));
    return RunUntil([] { return UIMgr::Instance().GetView("HomePanel") != nullptr; }, 400);
  }
  void Resize(int width, int height) {
    twin->Resize(width, height);
    twin->SetPhase(phase + " at " + std::to_string(width) + "x" + std::to_string(height));
  }
  void Phase(std::string what) {
    phase = std::move(what);
    twin->SetPhase(phase);
  }
  std::string Report() const {
    std::string out;
    size_t shown = 0;
    for (const TwinDevice::Mismatch& m : twin->Mismatches()) {
      if (++shown > 12) break;
      out += "\n  frame " + std::to_string(m.frame) + " (" + m.phase + "): " + std::to_string(m.pixels) + " pixels";
    }
    return out;
  }

  std::optional<test::ScopedEnv> audioDriver;
  SDL_Window* wholeWindow = nullptr;
  TwinDevice* twin = nullptr;
  std::string skip;
  std::string phase;
};

// Home with its drifting particles under the settings dialog, a game with
// drags, clears with their bursts and "+N", and live resizes between a portrait, a larger
// portrait and a landscape window: every frame the kept picture must be the
// picture drawn whole.
TEST_F(RetainedPictureTest, EveryFrameOfAPlayedSequenceIsTheFrameDrawnWhole) {
  if (!BootTwins(720, 1280)) GTEST_SKIP() << skip;
  Phase("home");
  Frames(30);
  Click("HomePanel", "setBtn");
  Phase("home settings over the particles");
  Frames(240);
  Resize(1080, 1920);
  Frames(40);
  Resize(1280, 720);
  Frames(40);
  Resize(720, 1280);
  Frames(20);
  Click("HomeSetView", "closeBtn");
  Phase("home");
  Frames(30);

  Phase("game");
  std::vector<int> row;
  for (int x = 1; x < 9; ++x) row.push_back(x);
  for (int x = 19; x < 27; ++x) row.push_back(x);
  ContinueWith(Saved(row, {{{"o"}}, {{"o"}}, {{"o", "o"}}}, 100));
  Phase("a drop that clears, its shards and its +N");
  AutoPlayer(*program).Perform({0, 0, 0});
  int shards = 0;
  for (const DrawItem& item : program->GetEngine().LastDrawList().world) shards += item.debugName == "particle";
  EXPECT_GT(shards, 0) << "the clear's burst is among the frames compared";
  Frames(20);
  Resize(1080, 1920);
  Settle();
  Frames(40);
  Phase("a second clear after a resize");
  AutoPlayer(*program).Perform({1, 18, 0});
  Resize(1280, 720);
  Frames(30);
  Settle();
  Phase("a drag that is put back");
  AutoPlayer(*program).Perform({2, 40, 0});
  Settle();
  Resize(720, 1280);
  Phase("game settings");
  Click("GamePanel", "top/setBtn");
  Frames(60);

  EXPECT_GT(twin->FramesCompared(), 500);
  EXPECT_TRUE(twin->Mismatches().empty()) << twin->Mismatches().size() << " frames differ from a whole redraw:" << Report();
}

// A piece held and swept across a full board, as a player looks for its
// square: each frame draws again about the piece's old and new places, not
// the board and its cells under them, and stays the picture drawn whole.
TEST_F(RetainedPictureTest, APieceDraggedOverTheBoardRedrawsAboutItselfOnly) {
  if (!BootTwins(720, 1280)) GTEST_SKIP() << skip;
  std::vector<int> board;
  for (int x = 0; x < 81; ++x)
    if (x % 9 < 4 || x % 2 == 0) board.push_back(x);
  ContinueWith(Saved(board, {{{"o"}}, {{"o"}}, {{"o"}}}, 100));
  Frames(30);
  Phase("a piece swept over the board");
  Engine& engine = program->GetEngine();
  SceneNode* piece = Piece(0).Owner();
  Vec2 from = Camera::Main()->WorldToScreenPoint(piece->WorldPosition());
  engine.OverridePointer(PointerSample{true, from, 0});
  program->Step();
  // Past the pick-up, the piece at its full size.
  for (int i = 0; i < 20; ++i) {
    engine.OverridePointer(PointerSample{true, from + Vec2{0, -8.0f * static_cast<float>(i)}, 0});
    program->Step();
  }
  const long output = 720L * 1280L;
  long most = 0, frames = 0;
  for (int i = 0; i < 90; ++i) {
    float t = static_cast<float>(i) / 90.0f;
    engine.OverridePointer(PointerSample{true, {100 + 500 * t, 300 + 400 * t}, 0});
    program->Step();
    most = std::max(most, twin->Kept().PixelsRedrawn());
    frames += twin->Kept().PixelsRedrawn() > 0;
  }
  engine.OverridePointer(PointerSample{false, from, 0});
  Settle();
  engine.OverridePointer(std::nullopt);

  EXPECT_GT(frames, 60) << "the sweep moved the piece";
  // The block and its landing preview take a few percent; the board
  // is over half of the picture.
  EXPECT_LT(most, output / 10) << "a frame of the sweep redrew " << most << " of " << output << " pixels";
  EXPECT_TRUE(twin->Mismatches().empty()) << twin->Mismatches().size() << " frames differ from a whole redraw:" << Report();
}

}  // namespace
}  // namespace nf
