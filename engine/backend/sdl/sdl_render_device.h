#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/backend/render_device.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace nf {

// SDL_Renderer drawing, SDL2_ttf text in DejaVu Sans, the ImGui SDL renderer,
// into a window or into an offscreen surface of its own.
//
// The picture always has its start size as its logical size: in a resized
// window it is scaled to fit and letterboxed, with its aspect ratio kept.
class SdlRenderDevice : public RenderDevice {
 public:
  // Into `window` (an SdlPlatform's), accelerated where possible; `vsync`
  // asks Present to wait for the display. Throws std::runtime_error.
  static std::unique_ptr<SdlRenderDevice> ForWindow(SDL_Window* window, int width, int height, bool vsync);
  // The software renderer into a surface of its own: frames are drawn and
  // can be saved with no window and no video driver. Throws std::runtime_error.
  static std::unique_ptr<SdlRenderDevice> Offscreen(int width, int height);
  ~SdlRenderDevice() override;
  SdlRenderDevice(const SdlRenderDevice&) = delete;
  SdlRenderDevice& operator=(const SdlRenderDevice&) = delete;

  const char* Name() const override { return "sdl"; }
  void Render(const DrawList& list) override;
  void BeginGui() override;
  void RenderGui(ImDrawData* data) override;
  void ShutdownGui() override;
  void Present() override;
  bool SaveScreenshot(const std::string& path) override;
  // Pixels at `size` pixels per em, widest line by line count times the line
  // height; an estimate when the font cannot be loaded.
  Vec2 MeasureText(const std::string& text, float size, bool bold) override;

  SDL_Renderer* Renderer() const { return renderer_; }

 private:
  struct TextCache;

  SdlRenderDevice(int width, int height);
  // After renderer_ is made.
  void Start();
  SDL_Texture* TextureFor(const Sprite& sprite);
  void DrawQuad(const DrawItem& item, const DrawList& list);
  void DrawText(const DrawItem& item);

  int width_;
  int height_;
  SDL_Surface* surface_ = nullptr;  // offscreen only
  SDL_Renderer* renderer_ = nullptr;
  std::map<std::string, SDL_Texture*> textures_;
  std::unique_ptr<TextCache> text_;
  bool guiReady_ = false;
};

}  // namespace nf
