#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/backend/backend.h"

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace nf {

struct SdlOptions {
  int width = 720;
  int height = 1280;
  // SDL's dummy video driver with the software renderer: nothing on screen,
  // but frames are drawn and can be saved.
  bool offscreen = false;
  // Frames are paced to Application::targetFrameRate unless this is off. In
  // the browser the page's animation frame paces them, and a frame must
  // never sleep.
#ifdef __EMSCRIPTEN__
  bool pace = false;
#else
  bool pace = true;
#endif
  // Above 0: the clock advances this many seconds a frame, without pacing,
  // so offscreen runs are as fast and as repeatable as the headless backend.
  double fixedStep = 0;
};

// SDL2 window (or offscreen surface), SDL_Renderer drawing, mouse and touch
// as the primary pointer, SDL_mixer sound, SDL2_ttf text in DejaVu Sans.
//
// The picture always has the start size (options width x height) as its
// logical size: a resized window shows it scaled to fit and letterboxed, with
// its aspect ratio kept. ScreenSize() stays the logical size, and pointer
// positions arrive in the same logical pixels.
class SdlBackend : public Backend {
 public:
  // Throws std::runtime_error when SDL cannot start.
  explicit SdlBackend(const SdlOptions& options);
  ~SdlBackend() override;

  const char* Name() const override { return "sdl"; }
  bool PollEvents(PointerSample& pointer) override;
  double Clock() override;
  bool SetStep(double seconds) override;
  Vec2 ScreenSize() const override;
  void Render(const DrawList& list) override;
  void BeginGui() override;
  void RenderGui(ImDrawData* data) override;
  void ShutdownGui() override;
  void Present() override;
  bool SaveScreenshot(const std::string& path) override;
  AudioDevice& Audio() override { return *audio_; }
  bool InBackground() const override { return hidden_ || !focused_; }
  void WaitInBackground() override;
  // Pixels at `size` pixels per em, widest line by line count times the line
  // height; an estimate when the font cannot be loaded.
  Vec2 MeasureText(const std::string& text, float size, bool bold) override;

  SDL_Renderer* Renderer() const { return renderer_; }

 private:
  struct TextCache;

  SDL_Texture* TextureFor(const Sprite& sprite);
  // Whether the event presses or releases the pointer.
  bool ChangesPress(const SDL_Event& e) const;
  void DrawQuad(const DrawItem& item, const DrawList& list);
  void DrawText(const DrawItem& item);

  SdlOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::map<std::string, SDL_Texture*> textures_;
  std::unique_ptr<TextCache> text_;
  std::unique_ptr<AudioDevice> audio_;
  PointerSample pointer_;
  long long touchFinger_ = -1;
  bool guiReady_ = false;
  unsigned long long frameStart_ = 0;
  double fixedClock_ = 0;
  bool hidden_ = false;
  bool focused_ = true;
};

}  // namespace nf
