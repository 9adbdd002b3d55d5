#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/backend/letterbox.h"
#include "engine/backend/render_device.h"
#include "engine/redraw.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
union SDL_Event;
struct SDL_Vertex;
struct SDL_Color;

namespace nf {

// SDL_Renderer drawing, SDL2_ttf text in DejaVu Sans, the ImGui SDL renderer,
// into a window or into an offscreen surface of its own.
//
// The picture keeps the size it was made with: in a window of another size
// it is drawn at the largest scale that fits, centred (Letterbox), in the
// output's own pixels. The bars beside it take the clear colour and the
// plain quads that cover the whole picture (a backdrop, a dialog's dim).
//
// The whole output, bars included, is retained in a texture of its
// resolution (the canvas) and each frame draws again only the boxes
// RedrawTracker finds changed, then copies the canvas to the window: on a
// software rasteriser the pixels filled, not the draw calls, are the cost of
// a frame. Where the renderer has no render targets every frame is drawn
// whole. Either way every pixel is the one a whole redraw gives. A frame
// whose picture would not change draws, copies and presents nothing: the
// window keeps showing the last one (shown again after the window system
// lost it).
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
  bool PictureChanged() const override { return changed_; }
  bool SaveScreenshot(const std::string& path) override;
  // Pixels at `size` pixels per em, widest line by line count times the line
  // height; an estimate when the font cannot be loaded.
  Vec2 MeasureText(const std::string& text, float size, bool bold) override;

  SDL_Renderer* Renderer() const { return renderer_; }
  // The next frame is drawn whole, as a new device draws its first.
  void ForgetPicture() { redraw_.Invalidate(); }
  // Output pixels the last frame cleared and drew again (each box once, however
  // many items it holds): the software renderer's work for the frame.
  long PixelsRedrawn() const { return pixelsRedrawn_; }

 private:
  struct TextCache;

  SdlRenderDevice(int width, int height);
  // After renderer_ is made.
  void Start();
  SDL_Texture* TextureFor(const Sprite& sprite);
  // An item of this frame, where its pixels fall on screen.
  struct Placed {
    const DrawItem* item = nullptr;
    ScreenBox box;                  // output pixels; empty when it draws nothing
    SDL_Texture* text = nullptr;    // a text item's rendered glyphs...
    Vec2 corners[4];                // ...and their quad in output pixels
    bool bleeds = false;            // covers the whole output, bars too
    ScreenBox exact;                // where a clipped draw is the whole draw's pixels
    SDL_Texture* copy = nullptr;    // the sprite scaled to the quad's whole pixels, drawn 1:1
    bool clipsExactly = false;      // a clipped draw gives the whole draw's pixels
  };
  // A sprite's quad (or nine-slice) scaled once to its whole output pixels:
  // copied 1:1, a clipped draw is exact and no scaling runs per frame.
  struct ScaledCopy {
    SDL_Texture* texture = nullptr;
    size_t bytes = 0;
    uint64_t lastUse = 0;
  };
  using CopyKey = std::array<int64_t, 12>;
  // Drawn as a nine-slice.
  static bool Sliced(const DrawItem& item);
  struct Texels {
    int x = 0, y = 0, w = 0, h = 0;  // w == 0: none
  };
  // The largest box about the centre of `surface` in which every texel is
  // the centre's, grown a row or a column at a time, less EVEN_INSET on each
  // side; none when there is none worth having.
  static Texels EvenMiddle(SDL_Surface* surface);
  Placed Place(const DrawItem& item, const DrawList& list);
  void Draw(const Placed& p, const DrawList& list);
  void DrawQuad(const Placed& p, const DrawList& list);
  // A textured quad's vertices in output pixels, `c` on each: 4 and 6
  // indices, or 16 and 54 for a nine-slice; 0 when it draws nothing.
  int QuadVertices(const DrawItem& item, const DrawList& list, SDL_Color c, SDL_Vertex* v, int* indices, int& count);
  // The scaled copy of an upright textured quad whose whole pixels are
  // `box`; null when there is none (made here when missing).
  SDL_Texture* ScaledCopyFor(const DrawItem& item, const DrawList& list, const ScreenBox& box);
  // Drops copies not used lately, and the oldest beyond COPY_BYTES.
  void SweepCopies();
  // Clears `box` of the current target and draws every item that meets it, clipped to it.
  void DrawBox(const ScreenBox& box, const DrawList& list);
  // A text item's rendered texture and its quad on screen; null when it
  // draws nothing.
  SDL_Texture* TextQuad(const DrawItem& item, Vec2 (&corners)[4]);
  // The canvas at the output's current resolution; false when the renderer
  // cannot draw into one.
  bool CanvasReady();
  uint32_t CanvasFormat() const;
  static int OnEvent(void* self, SDL_Event* event);
  // The canvas into the window, once in a frame that shows anything.
  void ShowCanvas();

  int width_;
  int height_;
  SDL_Surface* surface_ = nullptr;  // offscreen only
  SDL_Renderer* renderer_ = nullptr;
  std::map<std::string, SDL_Texture*> textures_;
  // By texture: the texels of its even middle (EvenMiddle), empty for none.
  std::map<std::string, Texels> evenMiddles_;
  bool scaledCopies_ = false;  // a software renderer with render targets
  std::map<CopyKey, ScaledCopy> copies_;
  size_t copyBytes_ = 0;
  uint64_t frame_ = 0;
  long pixelsRedrawn_ = 0;
  std::unique_ptr<TextCache> text_;
  bool guiReady_ = false;
  SDL_Texture* canvas_ = nullptr;
  int canvasW_ = 0, canvasH_ = 0;
  bool canvasFailed_ = false;
  int outW_ = 0, outH_ = 0;  // this frame's output in pixels
  Letterbox view_;          // where the picture stands in it
  ScreenBox picture_;       // the picture's whole output pixels
  std::atomic<bool> canvasLost_{false};  // set from SDL's event watch
  std::atomic<bool> windowLost_{true};   // the window must be shown again; set from SDL's event watch too
  bool changed_ = true;         // this frame's picture differs from the last one shown
  bool retainedFrame_ = false;  // this frame kept the canvas; its copy to the window waits for the GUI
  bool shown_ = false;          // this frame's canvas is in the window already
  bool guiShown_ = false;       // the last frame shown had GUI on it
  RedrawTracker redraw_;
  std::vector<Placed> placed_;  // this frame's items in drawing order
};

}  // namespace nf
