#include "engine/backend/sdl/sdl_render_device.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_opengl.h>
#include <SDL_ttf.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/backend/letterbox.h"
#include "engine/fonts.h"
#include "engine/log.h"

#ifdef __EMSCRIPTEN__
// web/library_ninefold.js: the page's WebGL context keeps the framebuffer
// checks' answers.
extern "C" void nf_web_cache_framebuffer_checks();
#endif

namespace nf {
namespace {

// Open fonts (one per pixel size and weight) kept at most; tweens that scale
// text ask for many sizes in a row.
constexpr size_t MAX_FONTS = 16;
// A text texture unused for this many frames is released.
constexpr uint64_t TEXT_KEEP_FRAMES = 120;
// A scaled copy unused for this many frames is released; a size a tween
// passes through is used once.
constexpr uint64_t COPY_KEEP_FRAMES = 30;
// Scaled copies kept at most, in bytes; one copy takes at most a quarter.
constexpr size_t COPY_BYTES = size_t{24} << 20;

SDL_Color ToSdl(const Color& c) {
  auto byte = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

float Length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char ch : text) {
    if (ch == '\n') lines.emplace_back();
    else lines.back() += ch;
  }
  return lines;
}

// Maps an item's unit square to output pixels: world units through the
// camera to the picture's pixels, the picture's pixels through the letterbox.
struct ScreenMapping {
  const DrawItem& item;
  const DrawList& list;
  const Letterbox& view;
  float width, height, ppu;
  ScreenMapping(const DrawItem& i, const DrawList& l, const Letterbox& v, int w, int h)
      : item(i), list(l), view(v), width(static_cast<float>(w)), height(static_cast<float>(h)),
        ppu(height / (2 * l.orthographicSize)) {}
  Vec2 operator()(Vec2 local) const {
    Vec2 p = item.transform.Apply(local);
    if (item.space == DrawSpace::World)
      p = {(p.x - list.cameraPosition.x) * ppu + width * 0.5f, height * 0.5f - (p.y - list.cameraPosition.y) * ppu};
    return view.ToOutput(p);
  }
};

SDL_Rect ToRect(const ScreenBox& b) {
  return {static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(b.x1 - b.x0), static_cast<int>(b.y1 - b.y0)};
}

// Texels a scaled draw may reach past where a clipped one starts: the
// rounding of its source rectangle and the filter's neighbour.
constexpr int EVEN_INSET = 3;

ScreenBox BoxAround(const Vec2 (&corners)[4]) {
  ScreenBox box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Vec2& p : corners) {
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
  }
  return box;
}

// The GL driver's name for its renderer when `renderer` draws with OpenGL
// or OpenGL ES, whose context is then current; empty otherwise.
std::string GlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return {};
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const GLubyte* name = getString ? getString(GL_RENDERER) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

bool RasterisesOnTheCpu(const std::string& glRenderer) {
  for (const char* known : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR", "SwiftShader"})
    if (glRenderer.find(known) != std::string::npos) return true;
  return false;
}

}  // namespace

// Rendered text, white on transparent so one texture serves every colour
// (vertex colours tint it): keyed by text, pixel size, weight and alignment.
struct SdlRenderDevice::TextCache {
  struct Font {
    TTF_Font* font = nullptr;
    uint64_t lastUse = 0;
  };
  struct Entry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    uint64_t lastUse = 0;
  };

  bool ready = false;
  bool warned = false;
  uint64_t frame = 0;
  std::map<std::pair<int, bool>, Font> fonts;
  std::unordered_map<std::string, Entry> entries;

  TextCache() {
    ready = TTF_Init() == 0;
    if (!ready) Log::Warning(std::string("TTF_Init failed: ") + TTF_GetError());
  }
  ~TextCache() {
    for (auto& [key, e] : entries)
      if (e.texture) SDL_DestroyTexture(e.texture);
    for (auto& [key, f] : fonts)
      if (f.font) TTF_CloseFont(f.font);
    if (ready) TTF_Quit();
  }

  TTF_Font* FontFor(int px, bool bold) {
    if (!ready || px < 1) return nullptr;
    auto key = std::make_pair(px, bold);
    if (auto it = fonts.find(key); it != fonts.end()) {
      it->second.lastUse = frame;
      return it->second.font;
    }
    if (fonts.size() >= MAX_FONTS) {
      auto oldest = std::min_element(fonts.begin(), fonts.end(),
                                     [](auto& a, auto& b) { return a.second.lastUse < b.second.lastUse; });
      if (oldest->second.font) TTF_CloseFont(oldest->second.font);
      fonts.erase(oldest);
    }
    TTF_Font* font = TTF_OpenFont(bold ? FONT_BOLD : FONT_REGULAR, px);
    if (!font && !warned) {
      Log::Warning(std::string("cannot open font: ") + TTF_GetError());
      warned = true;
    }
    fonts[key] = {font, frame};
    return font;
  }

  const Entry* Get(SDL_Renderer* renderer, const std::string& text, int px, bool bold, int align) {
    std::string key = text;
    key += '\x1f';
    key += std::to_string(px);
    key += bold ? 'b' : 'r';
    key += static_cast<char>('1' + align);
    if (auto it = entries.find(key); it != entries.end()) {
      it->second.lastUse = frame;
      return &it->second;
    }
    TTF_Font* font = FontFor(px, bold);
    if (!font) return nullptr;
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* surface = nullptr;
    if (text.find('\n') != std::string::npos) {
      TTF_SetFontWrappedAlign(font, align < 0   ? TTF_WRAPPED_ALIGN_LEFT
                                    : align > 0 ? TTF_WRAPPED_ALIGN_RIGHT
                                                : TTF_WRAPPED_ALIGN_CENTER);
      surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, 0);
    } else {
      surface = TTF_RenderUTF8_Blended(font, text.c_str(), white);
    }
    Entry entry;
    entry.lastUse = frame;
    if (surface) {
      entry.texture = SDL_CreateTextureFromSurface(renderer, surface);
      entry.w = surface->w;
      entry.h = surface->h;
      SDL_FreeSurface(surface);
      if (entry.texture) {
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
      }
    }
    // A failed render is remembered too, so it is not retried every frame.
    return &(entries[key] = entry);
  }

  // Ends a frame: drops text not drawn for a while.
  void Sweep() {
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second.lastUse + TEXT_KEEP_FRAMES < frame) {
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    ++frame;
  }
};

SdlRenderDevice::SdlRenderDevice(int width, int height) : width_(width), height_(height) {
  // Sprites are drawn at many sizes; filter them smoothly.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) Log::Warning(std::string("IMG_Init: ") + IMG_GetError());
}

std::unique_ptr<SdlRenderDevice> SdlRenderDevice::ForWindow(SDL_Window* window, int width, int height, bool vsync) {
  std::unique_ptr<SdlRenderDevice> device(new SdlRenderDevice(width, height));
  // With vsync, where the display grants it, Present waits for the display
  // and the platform's pacing has little left to sleep.
  device->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
  // A GL driver that rasterises on the CPU (a machine with no GPU) runs its
  // shaders over every pixel of the canvas copy and of the frame on several
  // threads; SDL's software renderer into the window's own framebuffer
  // draws just the pixels a frame changed, for a fraction of that CPU. A
  // driver the player chose (SDL_RENDER_DRIVER) is kept.
  if (device->renderer_ && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
    std::string gl = GlRendererName(device->renderer_);
    if (RasterisesOnTheCpu(gl)) {
      Log::Info("GL renderer " + gl + " rasterises on the CPU; drawing with SDL's software renderer");
      SDL_DestroyRenderer(device->renderer_);
      device->renderer_ = nullptr;
    }
  }
  if (!device->renderer_) {
    // The window's framebuffer as the window system keeps it, not one more
    // GL texture to upload and draw every frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    device->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!device->renderer_) throw std::runtime_error(std::string("SDL_CreateRenderer failed: ") + SDL_GetError());
#ifdef __EMSCRIPTEN__
  nf_web_cache_framebuffer_checks();
#endif
  device->Start();
  return device;
}

std::unique_ptr<SdlRenderDevice> SdlRenderDevice::Offscreen(int width, int height) {
  std::unique_ptr<SdlRenderDevice> device(new SdlRenderDevice(width, height));
  // The format of SDL's own window framebuffers, so a frame drawn here is the
  // frame a software-rendered window shows, pixel for pixel.
  device->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  if (!device->surface_) throw std::runtime_error(std::string("SDL_CreateRGBSurfaceWithFormat failed: ") + SDL_GetError());
  device->renderer_ = SDL_CreateSoftwareRenderer(device->surface_);
  if (!device->renderer_) throw std::runtime_error(std::string("SDL_CreateSoftwareRenderer failed: ") + SDL_GetError());
  device->Start();
  return device;
}

void SdlRenderDevice::Start() {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  text_ = std::make_unique<TextCache>();
  SDL_RendererInfo info;
  scaledCopies_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
                  SDL_RenderTargetSupported(renderer_);
  SDL_AddEventWatch(&SdlRenderDevice::OnEvent, this);
}

int SdlRenderDevice::OnEvent(void* self, SDL_Event* event) {
  // Some drivers lose the contents of render targets (a device reset, a
  // mode change): the canvas is then drawn again whole.
  auto* device = static_cast<SdlRenderDevice*>(self);
  if (event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET) device->canvasLost_ = true;
  // The window system may have dropped what the window showed (uncovered,
  // resized, restored; a browser clears a resized canvas): the next frame
  // presents again even when its picture did not change.
  if (event->type == SDL_WINDOWEVENT) {
    switch (event->window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED: device->windowLost_ = true; break;
      default: break;
    }
  }
  return 0;
}

SdlRenderDevice::~SdlRenderDevice() {
  if (renderer_) SDL_DelEventWatch(&SdlRenderDevice::OnEvent, this);
  ShutdownGui();
  if (canvas_) SDL_DestroyTexture(canvas_);
  for (auto& [key, copy] : copies_) SDL_DestroyTexture(copy.texture);
  for (auto& [path, tex] : textures_) SDL_DestroyTexture(tex);
  text_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  IMG_Quit();
  // The last SDL device to go releases what SDL keeps (hints among it).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

SDL_Texture* SdlRenderDevice::TextureFor(const Sprite& sprite) {
  std::string key = sprite.file.string();
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  SDL_Texture* tex = nullptr;
  if (SDL_Surface* surface = IMG_Load(key.c_str())) {
    tex = SDL_CreateTextureFromSurface(renderer_, surface);
    evenMiddles_[key] = EvenMiddle(surface);
    SDL_FreeSurface(surface);
  }
  if (!tex) Log::Warning("cannot load texture " + key + ": " + IMG_GetError());
  else SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  textures_[key] = tex;
  return tex;
}

SdlRenderDevice::Texels SdlRenderDevice::EvenMiddle(SDL_Surface* surface) {
  SDL_Surface* s = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
  if (!s) return {};
  auto at = [s](int x, int y) {
    return static_cast<const Uint32*>(s->pixels)[static_cast<size_t>(y) * static_cast<size_t>(s->pitch / 4) +
                                                 static_cast<size_t>(x)];
  };
  SDL_LockSurface(s);
  const Uint32 c = at(s->w / 2, s->h / 2);
  int x0 = s->w / 2, y0 = s->h / 2, x1 = x0 + 1, y1 = y0 + 1;  // [x0, x1) x [y0, y1)
  auto column = [&](int x) {
    for (int y = y0; y < y1; ++y)
      if (at(x, y) != c) return false;
    return true;
  };
  auto row = [&](int y) {
    for (int x = x0; x < x1; ++x)
      if (at(x, y) != c) return false;
    return true;
  };
  for (bool grew = true; grew;) {
    grew = false;
    if (x0 > 0 && column(x0 - 1)) --x0, grew = true;
    if (x1 < s->w && column(x1)) ++x1, grew = true;
    if (y0 > 0 && row(y0 - 1)) --y0, grew = true;
    if (y1 < s->h && row(y1)) ++y1, grew = true;
  }
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  x0 += EVEN_INSET, y0 += EVEN_INSET, x1 -= EVEN_INSET, y1 -= EVEN_INSET;
  if (x1 - x0 < 4 || y1 - y0 < 4) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool SdlRenderDevice::Sliced(const DrawItem& item) {
  const Sprite* sp = item.sprite.get();
  return sp && sp->width > 0 && sp->height > 0 && item.sliceSize.x > 0 && item.sliceSize.y > 0 &&
         (sp->borderL > 0 || sp->borderR > 0 || sp->borderT > 0 || sp->borderB > 0);
}

int SdlRenderDevice::QuadVertices(const DrawItem& item, const DrawList& list, SDL_Color c, SDL_Vertex* v, int* indices,
                                  int& count) {
  ScreenMapping toScreen(item, list, view_, width_, height_);
  // In world space the unit square's top is +y; in screen space it is -y.
  float top = item.space == DrawSpace::World ? 0.5f : -0.5f;
  float down = -2 * top;  // unit-square y step from the top edge towards the bottom
  SDL_Texture* tex = item.sprite ? TextureFor(*item.sprite) : nullptr;
  // The software renderer cuts an upright quad at whole pixels, its corner
  // and its size each rounded down: corners on whole output pixels are cut
  // where they are, and quads (or slices) that meet leave no seam.
  const Affine2& m = item.transform;
  bool upright = m.b == 0 && m.c == 0;
  auto snap = [upright](Vec2 q) { return upright ? Vec2{std::round(q.x), std::round(q.y)} : q; };

  const Sprite* sp = item.sprite.get();
  if (!(tex && Sliced(item))) {
    Vec2 corners[4] = {snap(toScreen({-0.5f, top})), snap(toScreen({0.5f, top})), snap(toScreen({0.5f, -top})),
                       snap(toScreen({-0.5f, -top}))};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {{corners[i].x, corners[i].y}, c, {uv[i][0], uv[i][1]}};
    const int quad[6] = {0, 1, 2, 0, 2, 3};
    std::copy(quad, quad + 6, indices);
    count = 6;
    return 4;
  }

  // Nine-slice: borders keep their share of sliceSize; when the box is
  // smaller than both borders together, they shrink in proportion.
  auto shares = [](float a, float b, float extent) {
    float sa = a / extent, sb = b / extent;
    if (sa + sb > 1) {
      float k = 1 / (sa + sb);
      sa *= k;
      sb *= k;
    }
    return std::make_pair(sa, sb);
  };
  auto [l, r] = shares(sp->borderL, sp->borderR, item.sliceSize.x);
  auto [t, b] = shares(sp->borderT, sp->borderB, item.sliceSize.y);
  float xs[4] = {-0.5f, -0.5f + l, 0.5f - r, 0.5f};
  float ys[4] = {top, top + down * t, -top - down * b, -top};
  float u1 = std::min(sp->borderL / sp->width, 1.0f), u2 = std::max(1 - sp->borderR / sp->width, u1);
  float v1 = std::min(sp->borderT / sp->height, 1.0f), v2 = std::max(1 - sp->borderB / sp->height, v1);
  float us[4] = {0, u1, u2, 1};
  float vs[4] = {0, v1, v2, 1};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      Vec2 q = snap(toScreen({xs[col], ys[row]}));
      v[row * 4 + col] = {{q.x, q.y}, c, {us[col], vs[row]}};
    }
  count = 0;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      int i0 = row * 4 + col;
      for (int k : {i0, i0 + 1, i0 + 5, i0, i0 + 5, i0 + 4}) indices[count++] = k;
    }
  return 16;
}

void SdlRenderDevice::DrawQuad(const Placed& p, const DrawList& list) {
  const DrawItem& item = *p.item;
  SDL_Color c = ToSdl(item.color);
  if (p.copy) {
    const ScreenBox& b = p.box;
    SDL_Vertex v[4] = {{{b.x0, b.y0}, c, {0, 0}}, {{b.x1, b.y0}, c, {1, 0}}, {{b.x1, b.y1}, c, {1, 1}},
                       {{b.x0, b.y1}, c, {0, 1}}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, p.copy, v, 4, indices, 6);
    return;
  }
  SDL_Texture* tex = item.sprite ? TextureFor(*item.sprite) : nullptr;
  if (p.bleeds) {
    SDL_Vertex v[4] = {{{0, 0}, c, {0, 0}},
                       {{static_cast<float>(outW_), 0}, c, {1, 0}},
                       {{static_cast<float>(outW_), static_cast<float>(outH_)}, c, {1, 1}},
                       {{0, static_cast<float>(outH_)}, c, {0, 1}}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, tex, v, 4, indices, 6);
    return;
  }
  SDL_Vertex v[16];
  int indices[54];
  int count = 0;
  int n = QuadVertices(item, list, c, v, indices, count);
  if (n > 0) SDL_RenderGeometry(renderer_, tex, v, n, indices, count);
}

SDL_Texture* SdlRenderDevice::ScaledCopyFor(const DrawItem& item, const DrawList& list, const ScreenBox& box) {
  SDL_Texture* tex = item.sprite ? TextureFor(*item.sprite) : nullptr;
  if (!tex) return nullptr;
  SDL_Vertex v[16];
  int indices[54];
  int count = 0;
  int n = QuadVertices(item, list, SDL_Color{255, 255, 255, 255}, v, indices, count);
  // Upright and unmirrored: the first vertex is the box's top left, the bottom right's is the box's too.
  const SDL_Vertex& last = v[n == 16 ? 15 : 2];
  if (n == 0 || v[0].position.x != box.x0 || v[0].position.y != box.y0 || last.position.x != box.x1 ||
      last.position.y != box.y1)
    return nullptr;
  const int w = static_cast<int>(box.x1 - box.x0), h = static_cast<int>(box.y1 - box.y0);
  if (w < 1 || h < 1 || static_cast<size_t>(w) * static_cast<size_t>(h) * 4 > COPY_BYTES / 4) return nullptr;
  CopyKey key{};
  key[0] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(tex));
  key[1] = w;
  key[2] = h;
  if (n == 16) {
    // The slices' cuts and the texels they take.
    for (int i = 1; i < 3; ++i) {
      key[2 + i] = static_cast<int64_t>(v[i].position.x - box.x0);
      key[4 + i] = static_cast<int64_t>(v[i * 4].position.y - box.y0);
      key[6 + i] = static_cast<int64_t>(std::lround(v[i].tex_coord.x * 65536.0f));
      key[8 + i] = static_cast<int64_t>(std::lround(v[i * 4].tex_coord.y * 65536.0f));
    }
  }
  if (auto it = copies_.find(key); it != copies_.end()) {
    it->second.lastUse = frame_;
    return it->second.texture;
  }
  Uint32 format = SDL_PIXELFORMAT_ARGB8888;
  SDL_QueryTexture(tex, &format, nullptr, nullptr, nullptr);
  SDL_Texture* copy = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!copy) return nullptr;
  SDL_Texture* target = SDL_GetRenderTarget(renderer_);
  if (SDL_SetRenderTarget(renderer_, copy) != 0) {
    SDL_DestroyTexture(copy);
    return nullptr;
  }
  // The texels as they are, alpha included: the scaling a whole draw does
  // before it blends, done once.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
  SDL_RenderClear(renderer_);
  for (int i = 0; i < n; ++i) {
    v[i].position.x -= box.x0;
    v[i].position.y -= box.y0;
  }
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
  SDL_RenderGeometry(renderer_, tex, v, n, indices, count);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderTarget(renderer_, target);
  SDL_SetTextureBlendMode(copy, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(copy, SDL_ScaleModeNearest);
  size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  copies_[key] = {copy, bytes, frame_};
  copyBytes_ += bytes;
  return copy;
}

void SdlRenderDevice::SweepCopies() {
  for (auto it = copies_.begin(); it != copies_.end();) {
    if (it->second.lastUse + COPY_KEEP_FRAMES < frame_) {
      copyBytes_ -= it->second.bytes;
      SDL_DestroyTexture(it->second.texture);
      it = copies_.erase(it);
    } else {
      ++it;
    }
  }
  while (copyBytes_ > COPY_BYTES) {
    auto oldest = std::min_element(copies_.begin(), copies_.end(),
                                   [](auto& a, auto& b) { return a.second.lastUse < b.second.lastUse; });
    if (oldest == copies_.end() || oldest->second.lastUse == frame_) break;
    copyBytes_ -= oldest->second.bytes;
    SDL_DestroyTexture(oldest->second.texture);
    copies_.erase(oldest);
  }
  ++frame_;
}

SDL_Texture* SdlRenderDevice::TextQuad(const DrawItem& item, Vec2 (&corners)[4]) {
  if (item.space != DrawSpace::Screen || item.fontSize <= 0) return nullptr;
  // Glyphs are rendered at the output's resolution, so a window enlarged
  // past the picture's size still shows crisp text.
  float scale = view_.scale > 0 ? view_.scale : 1;
  int px = static_cast<int>(std::lround(item.fontSize * scale));
  if (px < 1) return nullptr;
  int align = item.align < 0 ? -1 : item.align > 0 ? 1 : 0;
  const TextCache::Entry* entry = text_->Get(renderer_, item.text, px, item.bold, align);
  if (!entry || !entry->texture) return nullptr;
  float tw = entry->w / scale, th = entry->h / scale;

  const Affine2& m = item.transform;
  Vec2 centre = m.Apply({0, 0});
  Vec2 ex = m.ApplyVector({1, 0}), ey = m.ApplyVector({0, 1});
  float boxW = Length(ex), boxH = Length(ey);
  Vec2 ux = boxW > 1e-6f ? ex * (1 / boxW) : Vec2{1, 0};
  Vec2 uy = boxH > 1e-6f ? ey * (1 / boxH) : Vec2{-ux.y, ux.x};
  float offset = align < 0 ? -boxW / 2 + tw / 2 : align > 0 ? boxW / 2 - tw / 2 : 0;
  Vec2 mid = centre + ux * offset;
  Vec2 hx = ux * (tw / 2), hy = uy * (th / 2);
  corners[0] = view_.ToOutput(mid - hx - hy);
  corners[1] = view_.ToOutput(mid + hx - hy);
  corners[2] = view_.ToOutput(mid + hx + hy);
  corners[3] = view_.ToOutput(mid - hx + hy);
  if (ux.y == 0 && ux.x > 0 && uy.x == 0 && uy.y > 0) {
    // Upright: the glyphs copied pixel for pixel, from a whole output pixel.
    Vec2 at{std::round(corners[0].x), std::round(corners[0].y)};
    float w = static_cast<float>(entry->w), h = static_cast<float>(entry->h);
    corners[0] = at;
    corners[1] = {at.x + w, at.y};
    corners[2] = {at.x + w, at.y + h};
    corners[3] = {at.x, at.y + h};
  }
  return entry->texture;
}

SdlRenderDevice::Placed SdlRenderDevice::Place(const DrawItem& item, const DrawList& list) {
  Placed p;
  p.item = &item;
  if (ToSdl(item.color).a == 0) return p;  // blends to nothing
  if (!item.text.empty()) {
    p.text = TextQuad(item, p.corners);
    if (p.text) p.box = BoxAround(p.corners);
    // Upright glyphs are copied pixel for pixel from a whole pixel (TextQuad).
    const Vec2* q = p.corners;
    p.clipsExactly = q[0].y == q[1].y && q[1].x == q[2].x && q[0].x == std::round(q[0].x) &&
                     q[0].y == std::round(q[0].y) && q[1].x > q[0].x && q[2].y > q[1].y;
    return p;
  }
  // Every vertex of a quad, nine-sliced or not, lies in its unit square.
  ScreenMapping toScreen(item, list, view_, width_, height_);
  Vec2 unit[4] = {toScreen({-0.5f, -0.5f}), toScreen({0.5f, -0.5f}), toScreen({0.5f, 0.5f}), toScreen({-0.5f, 0.5f})};
  p.box = BoxAround(unit);
  // A plain screen quad over the whole picture (a backdrop, a dialog's dim)
  // covers the bars beside it too.
  const Affine2& m = item.transform;
  if (!item.sprite && item.space == DrawSpace::Screen && m.b == 0 && m.c == 0 && p.box.x0 <= picture_.x0 + 0.5f &&
      p.box.y0 <= picture_.y0 + 0.5f && p.box.x1 >= picture_.x1 - 0.5f && p.box.y1 >= picture_.y1 - 0.5f) {
    p.bleeds = true;
    p.box = {0, 0, static_cast<float>(outW_), static_cast<float>(outH_)};
  }
  // An upright quad lands on whole pixels (DrawQuad): those are its box, so a
  // box grown to hold it whole does not reach into the quad beside it.
  if (item.sprite && m.b == 0 && m.c == 0 && !p.bleeds)
    p.box = {std::round(p.box.x0), std::round(p.box.y0), std::round(p.box.x1), std::round(p.box.y1)};
  // The software renderer samples a scaled quad from where its clipped part
  // starts; drawn 1:1 from a copy at its size, clipped is exact.
  if (scaledCopies_ && item.sprite && m.b == 0 && m.c == 0 && !p.bleeds) {
    p.copy = ScaledCopyFor(item, list, p.box);
    p.clipsExactly = p.copy != nullptr;
  }
  // Its even middle, mapped the same way, less a pixel for the cut of the clip.
  if (item.sprite && m.b == 0 && m.c == 0 && !Sliced(item) && TextureFor(*item.sprite)) {
    const Texels& even = evenMiddles_[item.sprite->file.string()];
    if (even.w > 0 && item.sprite->width > 0 && item.sprite->height > 0) {
      float top = item.space == DrawSpace::World ? 0.5f : -0.5f;
      Vec2 a = toScreen({-0.5f, top}), b = toScreen({0.5f, -top});
      a = {std::round(a.x), std::round(a.y)}, b = {std::round(b.x), std::round(b.y)};
      const float w = static_cast<float>(item.sprite->width), h = static_cast<float>(item.sprite->height);
      auto x = [&](int texel) { return a.x + (b.x - a.x) * static_cast<float>(texel) / w; };
      auto y = [&](int texel) { return a.y + (b.y - a.y) * static_cast<float>(texel) / h; };
      float ex0 = x(even.x), ex1 = x(even.x + even.w), ey0 = y(even.y), ey1 = y(even.y + even.h);
      p.exact = {std::min(ex0, ex1) + 1, std::min(ey0, ey1) + 1, std::max(ex0, ex1) - 1, std::max(ey0, ey1) - 1};
    }
  }
  return p;
}

void SdlRenderDevice::Draw(const Placed& p, const DrawList& list) {
  if (p.item->text.empty()) {
    DrawQuad(p, list);
    return;
  }
  if (!p.text) return;
  SDL_Color c = ToSdl(p.item->color);
  SDL_Vertex v[4];
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) v[i] = {{p.corners[i].x, p.corners[i].y}, c, {uv[i][0], uv[i][1]}};
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, p.text, v, 4, indices, 6);
}

uint32_t SdlRenderDevice::CanvasFormat() const {
  // The software renderer copies a canvas of its output's format row by row;
  // any other format is converted pixel by pixel.
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
    if (surface_) return surface_->format->format;
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) {
      Uint32 format = SDL_GetWindowPixelFormat(window);
      if (format != SDL_PIXELFORMAT_UNKNOWN) return format;
    }
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

bool SdlRenderDevice::CanvasReady() {
  if (canvasFailed_) return false;
  // A pixel of the canvas for each of the output's, so copying it is exact.
  if (canvas_ && outW_ == canvasW_ && outH_ == canvasH_) {
    if (canvasLost_.exchange(false)) redraw_.Invalidate();
    return true;
  }
  if (canvas_) SDL_DestroyTexture(canvas_);
  canvas_ = SDL_CreateTexture(renderer_, CanvasFormat(), SDL_TEXTUREACCESS_TARGET, outW_, outH_);
  if (!canvas_) {
    canvasFailed_ = true;
    Log::Warning(std::string("no canvas texture, every frame is drawn whole: ") + SDL_GetError());
    return false;
  }
  SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(canvas_, SDL_ScaleModeNearest);
  canvasW_ = outW_;
  canvasH_ = outH_;
  canvasLost_ = false;
  redraw_.Invalidate();
  return true;
}

void SdlRenderDevice::DrawBox(const ScreenBox& box, const DrawList& list) {
  pixelsRedrawn_ += static_cast<long>(box.Area());
  const Color& bg = list.clearColor;
  SDL_Rect clip = ToRect(box);
  SDL_RenderSetClipRect(renderer_, &clip);
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(bg.r * 255), static_cast<Uint8>(bg.g * 255),
                         static_cast<Uint8>(bg.b * 255), 255);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_RenderFillRect(renderer_, &clip);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Everything but what covers the bars stays inside the picture.
  SDL_Rect inside = ToRect(box.Intersect(picture_));
  bool insideEmpty = inside.w <= 0 || inside.h <= 0;
  bool clippedInside = false;
  for (const Placed& p : placed_) {
    if (!p.box.Overlaps(box) || (!p.bleeds && insideEmpty)) continue;
    if (p.bleeds == clippedInside) {
      clippedInside = !p.bleeds;
      SDL_RenderSetClipRect(renderer_, clippedInside ? &inside : &clip);
    }
    Draw(p, list);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void SdlRenderDevice::Render(const DrawList& list) {
  // The output's size with no target set: the window's (or the surface's) pixels.
  SDL_SetRenderTarget(renderer_, nullptr);
  if (SDL_GetRendererOutputSize(renderer_, &outW_, &outH_) != 0 || outW_ <= 0 || outH_ <= 0) outW_ = width_, outH_ = height_;
  view_ = Letterbox::Fit({static_cast<float>(width_), static_cast<float>(height_)},
                         {static_cast<float>(outW_), static_cast<float>(outH_)});
  ScreenBox output{0, 0, static_cast<float>(outW_), static_cast<float>(outH_)};
  picture_ = ScreenBox{view_.offset.x, view_.offset.y, view_.offset.x + std::round(view_.size.x),
                       view_.offset.y + std::round(view_.size.y)}
                 .Intersect(output);
  placed_.clear();
  pixelsRedrawn_ = 0;
  for (const DrawItem& item : list.world) placed_.push_back(Place(item, list));
  for (const DrawItem& item : list.screen) placed_.push_back(Place(item, list));

  retainedFrame_ = false;
  if (!CanvasReady()) {
    changed_ = true;
    DrawBox(output, list);
    text_->Sweep();
    SweepCopies();
    return;
  }

  // Which boxes changed is known before anything goes to the renderer: a
  // frame with none sends it nothing at all.
  redraw_.Begin(output, list);
  // A quad drawn from a texture at another size is sampled from where its
  // clipped part starts: clipped, it would not be the pixels it is whole,
  // but in its even middle.
  for (const Placed& p : placed_)
    redraw_.Add(*p.item, p.box, (p.item->sprite != nullptr || p.text != nullptr) && !p.clipsExactly, p.exact);
  const std::vector<ScreenBox>& boxes = redraw_.End();
  changed_ = !boxes.empty();
  if (changed_) {
    if (SDL_SetRenderTarget(renderer_, canvas_) != 0) {
      // The canvas cannot be drawn into after all: this frame and every
      // later one go whole into the window.
      canvasFailed_ = true;
      DrawBox(output, list);
      text_->Sweep();
      SweepCopies();
      return;
    }
    for (const ScreenBox& box : boxes) DrawBox(box, list);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  retainedFrame_ = true;
  shown_ = false;
  text_->Sweep();
  SweepCopies();
}

void SdlRenderDevice::ShowCanvas() {
  if (!retainedFrame_ || shown_) return;
  shown_ = true;
  SDL_Rect all{0, 0, outW_, outH_};
  SDL_RenderCopy(renderer_, canvas_, nullptr, &all);
}

void SdlRenderDevice::BeginGui() {
  if (!guiReady_) {
    ImGui_ImplSDLRenderer_Init(renderer_);
    guiReady_ = true;
  }
  ImGui_ImplSDLRenderer_NewFrame();
}

void SdlRenderDevice::RenderGui(ImDrawData* data) {
  bool gui = data && data->TotalVtxCount > 0;
  // GUI drawn or taken away changes the picture; the canvas goes under it.
  if (gui || guiShown_) changed_ = true;
  guiShown_ = gui;
  if (windowLost_.exchange(false)) changed_ = true;
  if (changed_) ShowCanvas();
  if (!gui) return;
  // The overlay is laid out in the picture's pixels: scaled and moved with it
  // into the letterbox. The ImGui renderer draws in the renderer's scale and
  // resets the viewport to the whole window, so the offset goes into its
  // vertices and clip rects.
  float k = view_.scale > 0 ? view_.scale : 1;
  SDL_RenderSetScale(renderer_, k, k);
  ImVec2 offset(view_.offset.x / k, view_.offset.y / k);
  if (offset.x != 0 || offset.y != 0) {
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
        v.pos.x += offset.x;
        v.pos.y += offset.y;
      }
    data->DisplayPos.x -= offset.x;
    data->DisplayPos.y -= offset.y;
    // The renderer clips to DisplaySize from the window's corner: grown by
    // the bars, a wide window's offset no longer clips the overlay away.
    data->DisplaySize.x += 2 * offset.x;
    data->DisplaySize.y += 2 * offset.y;
  }
  ImGui_ImplSDLRenderer_RenderDrawData(data);
  // Its viewport, put back at this scale, is rounded to whole scaled
  // pixels: the window's own comes back whole.
  SDL_RenderSetScale(renderer_, 1, 1);
  SDL_RenderSetViewport(renderer_, nullptr);
}

void SdlRenderDevice::ShutdownGui() {
  if (!guiReady_) return;
  ImGui_ImplSDLRenderer_Shutdown();
  guiReady_ = false;
}

void SdlRenderDevice::Present() {
  // The engine's frame always has a GUI pass; a device driven without one
  // decides here.
  if (windowLost_.exchange(false)) changed_ = true;
  if (!changed_) return;
  ShowCanvas();
  SDL_RenderPresent(renderer_);
}

bool SdlRenderDevice::SaveScreenshot(const std::string& path) {
  // The picture without the letterbox bars, at the output's resolution.
  SDL_Rect rect = ToRect(picture_);
  if (rect.w <= 0 || rect.h <= 0) return false;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, rect.w, rect.h, 32, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return false;
  bool ok = SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_ABGR8888, surface->pixels, surface->pitch) == 0 &&
            IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) Log::Error("screenshot failed: " + std::string(SDL_GetError()));
  SDL_FreeSurface(surface);
  return ok;
}

Vec2 SdlRenderDevice::MeasureText(const std::string& text, float size, bool bold) {
  if (text.empty() || size <= 0) return {};
  int px = std::max(1, static_cast<int>(std::lround(size)));
  TTF_Font* font = text_->FontFor(px, bold);
  if (!font) return EstimateText(text, size, bold);
  auto lines = SplitLines(text);
  int widest = 0;
  for (const std::string& line : lines) {
    int w = 0, h = 0;
    if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0) widest = std::max(widest, w);
  }
  int height = lines.size() == 1 ? TTF_FontHeight(font) : TTF_FontLineSkip(font) * static_cast<int>(lines.size());
  // Measured at a whole pixel size; scaled to the size asked for.
  float k = size / static_cast<float>(px);
  return {widest * k, height * k};
}

}  // namespace nf
