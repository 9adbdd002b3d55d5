/*
 * Runs a window, its input, its drawing and its sound on SDL2. The constructor brings up SDL, the
 * window, the renderer and the audio device in that order, and the destructor releases what hangs
 * on each before the thing itself. In a frame, polling folds SDL's events into one kept pointer
 * state, Render clears and draws quads, BeginGui must come before RenderGui, and Present shows the
 * result and waits out the frame time.
 */
#include "engine/backend/sdl/sdl_backend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#include <stdexcept>
#include <vector>

#include "engine/audio.h"
#include "engine/backend/sdl/sdl_audio.h"
#include "engine/log.h"
#include "engine/time.h"

namespace nf {

SdlBackend::SdlBackend(const SdlOptions& options) : options_(options) {
  // Has to come before SDL_Init, which is where the video driver is picked.
  if (options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  // Touches are handled as the primary pointer, not turned into mouse events.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // The reverse as well, or a mouse click could arrive a second time as a finger.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
    throw std::runtime_error(std::string("SDL_Init failed: ") + SDL_GetError());
  // Not fatal: a sprite whose texture cannot be loaded is still drawn, as a plain coloured quad.
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) Log::Warning(std::string("IMG_Init: ") + IMG_GetError());
  Uint32 flags = options.offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  window_ = SDL_CreateWindow("Ninefold", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                             options.height, flags);
  if (!window_) throw std::runtime_error(std::string("SDL_CreateWindow failed: ") + SDL_GetError());
  if (!options.offscreen) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  // Offscreen runs come straight here; a windowed one does so only when no accelerated renderer
  // could be made.
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) throw std::runtime_error(std::string("SDL_CreateRenderer failed: ") + SDL_GetError());
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Needs SDL's video running, as it checks the current video driver to decide whether to probe
  // for sound hardware.
  audio_ = CreateSdlAudioDevice();
  frameStart_ = SDL_GetPerformanceCounter();
}

SdlBackend::~SdlBackend() {
  // The GUI and the textures belong to the renderer, so they go first; the audio device still
  // calls SDL while closing, so it goes before SDL_Quit.
  ShutdownGui();
  for (auto& [path, tex] : textures_) SDL_DestroyTexture(tex);
  audio_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  IMG_Quit();
  SDL_Quit();
}

double SdlBackend::Clock() {
  return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

Vec2 SdlBackend::ScreenSize() const {
  int w = options_.width, h = options_.height;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

bool SdlBackend::PollEvents(PointerSample& pointer) {
  bool running = true;
  // Position and press carry over from poll to poll, but the wheel is movement within one: three
  // notches in a poll add up to 3, and the next starts at 0.
  pointer_.wheel = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: running = false; break;
      case SDL_MOUSEMOTION: pointer_.position = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}; break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
          pointer_.down = e.type == SDL_MOUSEBUTTONDOWN;
          pointer_.position = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
        }
        break;
      case SDL_MOUSEWHEEL: pointer_.wheel += static_cast<float>(e.wheel.y); break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Only the first touch is the pointer; later fingers are ignored until it lifts.
        if (e.type == SDL_FINGERDOWN && touchFinger_ < 0) touchFinger_ = e.tfinger.fingerId;
        // A finger that landed while another was tracked stays ignored after that one lifts, since
        // only a new touch-down claims the pointer.
        if (e.tfinger.fingerId != touchFinger_) break;
        Vec2 size = ScreenSize();
        // SDL gives touches as fractions of the window: on a 720 x 1280 output, (0.5, 0.25)
        // becomes (360, 320).
        pointer_.position = {e.tfinger.x * size.x, e.tfinger.y * size.y};
        pointer_.down = e.type != SDL_FINGERUP;
        if (e.type == SDL_FINGERUP) touchFinger_ = -1;
        break;
      }
      default: break;
    }
  }
  pointer = pointer_;
  return running;
}

SDL_Texture* SdlBackend::TextureFor(const Sprite& sprite) {
  std::string key = sprite.file.string();
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  SDL_Texture* tex = IMG_LoadTexture(renderer_, key.c_str());
  if (!tex) Log::Warning("cannot load texture " + key + ": " + IMG_GetError());
  else SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  // A failed load is stored too, as null, so its warning comes once and the file is not tried
  // again every frame.
  textures_[key] = tex;
  return tex;
}

void SdlBackend::DrawQuad(const DrawItem& item, const DrawList& list) {
  Vec2 size = ScreenSize();
  // Pixels per world unit, orthographicSize being half the view's height: 5 on a 1280 pixel high
  // output gives 1280 / 10 = 128.
  float ppu = size.y / (2 * list.orthographicSize);
  auto toScreen = [&](Vec2 local) {
    Vec2 p = item.transform.Apply(local);
    if (item.space == DrawSpace::Screen) return p;
    return Vec2{(p.x - list.cameraPosition.x) * ppu + size.x * 0.5f, size.y * 0.5f - (p.y - list.cameraPosition.y) * ppu};
  };
  // Adding 0.5 before the cast rounds to the nearest value: 0.5 becomes 128, not 127.
  SDL_Color c{static_cast<Uint8>(item.color.r * 255 + 0.5f), static_cast<Uint8>(item.color.g * 255 + 0.5f),
              static_cast<Uint8>(item.color.b * 255 + 0.5f), static_cast<Uint8>(item.color.a * 255 + 0.5f)};
  // In world space the unit square's top is +y; in screen space it is -y.
  float top = item.space == DrawSpace::World ? 0.5f : -0.5f;
  Vec2 corners[4] = {toScreen({-0.5f, top}), toScreen({0.5f, top}), toScreen({0.5f, -top}), toScreen({-0.5f, -top})};
  SDL_Texture* tex = item.sprite ? TextureFor(*item.sprite) : nullptr;
  SDL_Vertex v[4];
  // In the order of the corners, from the top left clockwise, so the image stands upright in both
  // spaces.
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) v[i] = {{corners[i].x, corners[i].y}, c, {uv[i][0], uv[i][1]}};
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, tex, v, 4, indices, 6);
}

void SdlBackend::Render(const DrawList& list) {
  const Color& bg = list.clearColor;
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(bg.r * 255), static_cast<Uint8>(bg.g * 255),
                         static_cast<Uint8>(bg.b * 255), 255);
  SDL_RenderClear(renderer_);
  // World items go first so that screen items cover them; within a list, later items cover earlier
  // ones.
  for (const DrawItem& item : list.world) DrawQuad(item, list);
  for (const DrawItem& item : list.screen)
    if (item.text.empty()) DrawQuad(item, list);
}

void SdlBackend::BeginGui() {
  // Done on the first GUI frame rather than in the constructor, because the ImGui context must
  // exist by then.
  if (!guiReady_) {
    ImGui_ImplSDLRenderer_Init(renderer_);
    guiReady_ = true;
  }
  ImGui_ImplSDLRenderer_NewFrame();
}

void SdlBackend::RenderGui(ImDrawData* data) { ImGui_ImplSDLRenderer_RenderDrawData(data); }

void SdlBackend::ShutdownGui() {
  // The destructor calls this again, so a second call has to do nothing.
  if (!guiReady_) return;
  ImGui_ImplSDLRenderer_Shutdown();
  guiReady_ = false;
}

void SdlBackend::Present() {
  SDL_RenderPresent(renderer_);
  if (!options_.pace || Application::targetFrameRate <= 0) return;
  double frame = 1.0 / Application::targetFrameRate;
  double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  for (;;) {
    double elapsed = static_cast<double>(SDL_GetPerformanceCounter() - frameStart_) / freq;
    if (elapsed >= frame) break;
    double left = frame - elapsed;
    // SDL_Delay may oversleep, so this stops about a millisecond short and the loop spins through
    // the rest: 10.5 ms left sleeps 9, under 2 ms only spins.
    if (left > 0.002) SDL_Delay(static_cast<Uint32>((left - 0.001) * 1000));
  }
  // Counted from the end of the wait, so a late frame is not made up for by shorter ones after it.
  frameStart_ = SDL_GetPerformanceCounter();
}

bool SdlBackend::SaveScreenshot(const std::string& path) {
  Vec2 size = ScreenSize();
  int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return false;
  // The read asks for the surface's own pixel format and pitch, so rows land as the PNG writer
  // expects; a failed read writes no file.
  bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, surface->pixels, surface->pitch) == 0 &&
            IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) Log::Error("screenshot failed: " + std::string(SDL_GetError()));
  SDL_FreeSurface(surface);
  return ok;
}

Vec2 SdlBackend::MeasureText(const std::string& text, float size, bool bold) {
  int codepoints = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. Five regular
  // characters at size 20 measure 55 by 23.4.
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++codepoints;
  return {codepoints * size * (bold ? 0.6f : 0.55f), size * 1.17f};
}

}  // namespace nf
