#include "engine/backend/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "engine/backend/letterbox.h"
#include "engine/log.h"
#include "engine/time.h"

namespace nf {
namespace {
constexpr Uint32 SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER;

// SDL falls back to a driver that shows nothing when no display answers: a
// window nobody can see, running until it is killed. Such a driver is only
// taken when the user names it.
bool ShowsNothing(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}


const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

[[maybe_unused]] bool DriverChosenByUser() { return Env("SDL_VIDEODRIVER") != nullptr; }

std::string NoDisplay(const std::string& detail) {
  std::string which;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = Env(name)) which += (which.empty() ? "" : " and ") + std::string(name) + "=" + value;
  std::string text = which.empty() ? "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
                                   : "no display: " + which + " does not answer";
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// Letters by what the layout prints on them (Ctrl+Q is Q wherever Q is);
// digits and the rest by their place on the keyboard, so the digit row is
// 1, 2, 3 on layouts that print other signs there.
std::optional<Key> KeyOf(const SDL_Keysym& k) {
  if (k.sym >= SDLK_a && k.sym <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k.sym - SDLK_a));
  const SDL_Scancode s = k.scancode;
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9)
    return static_cast<Key>(static_cast<int>(Key::Num1) + (s - SDL_SCANCODE_KP_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_0:
    case SDL_SCANCODE_KP_0: return Key::Num0;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER: return Key::Enter;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return Key::Shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return Key::Ctrl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return Key::Alt;
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI: return Key::Gui;
    default: return std::nullopt;
  }
}

uint8_t ModsOf(Uint16 mod) {
  uint8_t m = KeyMod::NONE;
  if (mod & KMOD_SHIFT) m |= KeyMod::SHIFT;
  if (mod & KMOD_CTRL) m |= KeyMod::CTRL;
  if (mod & KMOD_ALT) m |= KeyMod::ALT;
  if (mod & KMOD_GUI) m |= KeyMod::GUI;
  return m;
}

static_assert(static_cast<int>(PadButton::DPadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT &&
              static_cast<int>(PadButton::Start) == SDL_CONTROLLER_BUTTON_START);
static_assert(static_cast<int>(PadAxis::TriggerRight) == SDL_CONTROLLER_AXIS_TRIGGERRIGHT);

// SDL's axis range is -32768..32767, its triggers 0..32767.
float AxisValue(Sint16 v) { return v < -32767 ? -1.0f : static_cast<float>(v) / 32767.0f; }
}  // namespace

SdlPlatform::SdlPlatform(const SdlPlatformOptions& options)
    : options_(options), shape_{static_cast<float>(options.width), static_cast<float>(options.height)} {
  if (options.hidden) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  // Touches are handled as the primary pointer, not turned into mouse events.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
#ifdef __EMSCRIPTEN__
  // The page's canvas is the display; the environment names none.
  const bool mustShow = false;
#else
  const bool mustShow = !options.hidden && !DriverChosenByUser();
#endif
  if (mustShow) {
    // Only the display the environment names is tried: one that does not
    // answer then fails alone, without the other's complaints on stderr.
    bool x11 = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
    if (!x11 && !wayland) throw std::runtime_error(NoDisplay(""));
    if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
  }
  if (SDL_InitSubSystem(SUBSYSTEMS) != 0) {
    std::string error = SDL_GetError();
    throw std::runtime_error(mustShow ? NoDisplay(error) : "SDL_Init failed: " + error);
  }
  if (mustShow && ShowsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SUBSYSTEMS);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    throw std::runtime_error(NoDisplay(""));
  }
  Uint32 flags = options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  windowX_ = windowY_ = SDL_WINDOWPOS_CENTERED;
  // Room for a window manager's frame, which is known only once the window is on screen.
  if (options.fitDisplay) FitDisplay(FRAME_ROOM_WIDTH, FRAME_ROOM_HEIGHT, FRAME_ROOM_HEIGHT / 2, FRAME_ROOM_WIDTH / 2);
  window_ = SDL_CreateWindow("Ninefold", windowX_, windowY_, options_.width, options_.height, flags);
  if (!window_) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SUBSYSTEMS);
    throw std::runtime_error("SDL_CreateWindow failed: " + error);
  }
  if (options.fitDisplay && !options.hidden) FitFrame();
  // The picture's size, from the window's size at the start.
  float w = static_cast<float>(options_.width), h = static_cast<float>(options_.height);
  if (options.widestRatio > 0) w = std::min(w, std::round(h * options.widestRatio));
  picture_ = {w, h};
  if (options.fixedClock) fixed_.emplace();
  // Controllers are a bonus: a machine where they cannot start still plays.
  // Those already plugged in arrive as SDL_CONTROLLERDEVICEADDED events.
  controllers_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!controllers_) Log::Warning(std::string("game controllers are off: ") + SDL_GetError());
  frameStart_ = SDL_GetPerformanceCounter();
}

bool SdlPlatform::FitDisplay(int frameWidth, int frameHeight, int frameTop, int frameLeft) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= frameWidth || usable.h <= frameHeight) return false;
  const double aspectW = shape_.x, aspectH = shape_.y;
  double scale = std::min((usable.w - frameWidth) / aspectW, (usable.h - frameHeight) / aspectH);
  options_.width = std::max(1, static_cast<int>(aspectW * scale));
  options_.height = std::max(1, static_cast<int>(aspectH * scale));
  // Centred in the usable area, not the whole display: clear of panels and docks.
  windowX_ = usable.x + frameLeft + (usable.w - frameWidth - options_.width) / 2;
  windowY_ = usable.y + frameTop + (usable.h - frameHeight - options_.height) / 2;
  return true;
}

void SdlPlatform::FitFrame() {
  // A window manager tells the frame's size a moment after the window is
  // mapped; without one there is no frame and nothing arrives. The events
  // pumped meanwhile stay queued for the first frame.
  int top = 0, left = 0, bottom = 0, right = 0;
  const Uint64 start = SDL_GetTicks64();
  for (;;) {
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;  // no frames here at all
    if (top + left + bottom + right > 0) break;
    if (SDL_GetTicks64() - start >= FRAME_WAIT_MS) return;
    SDL_Delay(10);
  }
  // Within the room left for it the window stays as the window manager
  // placed it; a bigger frame shrinks it.
  if (left + right <= FRAME_ROOM_WIDTH && top + bottom <= FRAME_ROOM_HEIGHT) return;
  if (!FitDisplay(left + right, top + bottom, top, left)) return;
  SDL_SetWindowSize(window_, options_.width, options_.height);
  SDL_SetWindowPosition(window_, windowX_, windowY_);
}

SdlPlatform::~SdlPlatform() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
  pads_.clear();
  if (controllers_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SUBSYSTEMS);
  // The last SDL device to go releases what SDL keeps (hints among it).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool SdlPlatform::SetStep(double seconds) {
  if (!fixed_) return false;
  fixed_->SetStep(seconds);
  return true;
}

double SdlPlatform::Clock() {
  if (fixed_) return fixed_->Now();
  return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

Vec2 SdlPlatform::ScreenSize() const { return picture_; }

Vec2 SdlPlatform::ToPicture(Vec2 window) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return Letterbox::Fit(picture_, {static_cast<float>(w), static_cast<float>(h)}).ToPicture(window);
}

uint32_t SdlPlatform::TouchCancelEvent() {
  static const uint32_t type = SDL_RegisterEvents(1);
  return type;
}

void SdlPlatform::PostTouchCancel() {
  uint32_t type = TouchCancelEvent();
  if (type == static_cast<uint32_t>(-1)) return;  // SDL has no user events left
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

bool SdlPlatform::ChangesPress(const SDL_Event& e) const {
  if (e.type == TouchCancelEvent()) return touchFinger_ >= 0 && pointer_.down;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.button == SDL_BUTTON_LEFT && (e.type == SDL_MOUSEBUTTONDOWN) != pointer_.down;
    case SDL_FINGERDOWN: return touchFinger_ < 0 && !pointer_.down;
    case SDL_FINGERUP: return e.tfinger.fingerId == touchFinger_ && pointer_.down;
    default: return false;
  }
}

bool SdlPlatform::PollEvents(PointerSample& pointer, std::vector<InputEvent>& events) {
  if (fixed_) fixed_->Advance();
  bool running = true;
  pointer_.wheel = 0;
  cancelled_ = false;
  // One press or release a frame: a click quicker than a frame would
  // otherwise be pressed and released unseen, so a second transition waits
  // in the queue for the next frame.
  SDL_PumpEvents();
  bool transitioned = false;
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    if (transitioned && ChangesPress(e)) break;
    SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    bool wasDown = pointer_.down;
    Handle(e, running, events);
    if (pointer_.down != wasDown) transitioned = true;
  }
  pointer = pointer_;
  return running;
}

void SdlPlatform::Handle(const SDL_Event& e, bool& running, std::vector<InputEvent>& events) {
  if (e.type == TouchCancelEvent()) {
    // SDL still holds that finger down; its id no longer names the pointer.
    if (touchFinger_ >= 0 && pointer_.down) {
      pointer_.down = false;
      cancelled_ = true;
    }
    touchFinger_ = -1;
    return;
  }
  // The window's own keys are not the game's.
  if (e.type == SDL_KEYDOWN && HandleWindowKey(e, running)) return;
  if (HandleKeyOrPad(e, events)) return;
  switch (e.type) {
    case SDL_QUIT: running = false; break;
    // Mouse coordinates arrive in the window's points.
    case SDL_MOUSEMOTION:
      pointer_.position = ToPicture({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) {
        pointer_.down = e.type == SDL_MOUSEBUTTONDOWN;
        pointer_.position = ToPicture({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
      }
      break;
    case SDL_MOUSEWHEEL: pointer_.wheel += static_cast<float>(e.wheel.y); break;
    case SDL_WINDOWEVENT: HandleWindowEvent(e); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Only the first touch is the pointer; later fingers are ignored until it lifts.
      if (e.type == SDL_FINGERDOWN && touchFinger_ < 0) touchFinger_ = e.tfinger.fingerId;
      if (e.tfinger.fingerId != touchFinger_) break;
      // Touches arrive as shares (0..1) of the window.
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      pointer_.position = ToPicture({e.tfinger.x * static_cast<float>(w), e.tfinger.y * static_cast<float>(h)});
      pointer_.down = e.type != SDL_FINGERUP;
      if (e.type == SDL_FINGERUP) touchFinger_ = -1;
      break;
    }
    default: break;
  }
}

bool SdlPlatform::HandleKeyOrPad(const SDL_Event& e, std::vector<InputEvent>& events) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (auto key = KeyOf(e.key.keysym)) {
        InputEvent k = InputEvent::KeyDown(*key, ModsOf(e.key.keysym.mod), e.key.repeat != 0);
        k.down = e.type == SDL_KEYDOWN;
        events.push_back(k);
      }
      return true;
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is the device index here; every later event names the instance.
      SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
      if (!pad) {
        Log::Warning(std::string("a game controller could not be opened: ") + SDL_GetError());
        return true;
      }
      int id = static_cast<int>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
      if (pads_.count(id)) {
        SDL_GameControllerClose(pad);  // told twice (plugged in while SDL started): opened once
        return true;
      }
      pads_[id] = pad;
      const char* name = SDL_GameControllerName(pad);
      Log::Info(std::string("game controller connected: ") + (name ? name : "unnamed"));
      events.push_back(InputEvent::Connected(id, true));
      return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      int id = static_cast<int>(e.cdevice.which);
      if (auto it = pads_.find(id); it != pads_.end()) {
        SDL_GameControllerClose(it->second);
        pads_.erase(it);
        Log::Info("game controller disconnected");
      }
      events.push_back(InputEvent::Connected(id, false));
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (e.cbutton.button < static_cast<Uint8>(PadButton::COUNT))  // the layout's order is SDL's
        events.push_back(InputEvent::Button(static_cast<int>(e.cbutton.which), static_cast<PadButton>(e.cbutton.button),
                                            e.type == SDL_CONTROLLERBUTTONDOWN));
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (e.caxis.axis < static_cast<Uint8>(PadAxis::COUNT))
        events.push_back(
            InputEvent::Axis(static_cast<int>(e.caxis.which), static_cast<PadAxis>(e.caxis.axis), AxisValue(e.caxis.value)));
      return true;
    default: return false;
  }
}

void SdlPlatform::HandleWindowEvent(const SDL_Event& e) {
  switch (e.window.event) {
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED: hidden_ = true; break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED: hidden_ = false; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
    default: break;
  }
}

bool SdlPlatform::HandleWindowKey(const SDL_Event& e, bool& running) {
  const SDL_Keysym& key = e.key.keysym;
  const bool alt = key.mod & KMOD_ALT, ctrl = key.mod & KMOD_CTRL;
  const bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
  if ((key.sym == SDLK_F11 || (alt && enter && !ctrl)) && !e.key.repeat) {
    // Full screen at the desktop's own mode: the picture is letterboxed into it.
    bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return true;
  }
  if (key.sym == SDLK_q && ctrl && !alt) {
    running = false;  // as a closed window: the loop ends and the store closes
    return true;
  }
  return false;
}

void SdlPlatform::WaitInBackground() { SDL_WaitEventTimeout(nullptr, 100); }

void SdlPlatform::WaitForInput(double seconds) {
  if (fixed_ || !options_.pace || seconds <= 0) return;
  // A wait that ends on an event leaves the event queued for the next frame.
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(seconds * 1000)));
  // The next frame's period starts after the wait, not before it.
  frameStart_ = SDL_GetPerformanceCounter();
}

void SdlPlatform::Pace() {
  if (fixed_ || !options_.pace || Application::targetFrameRate <= 0) return;
  // The next frame is due one period after this one started; the rest of
  // the period is slept, never spun, so a frame costs only its own work (a
  // sleep ends within a fraction of a millisecond of its time). A frame that
  // ran late starts the next one at once, and the lost time is not made up
  // by a burst of short frames.
  const Uint64 freq = SDL_GetPerformanceFrequency();
  const Uint64 due = frameStart_ + freq / static_cast<Uint64>(Application::targetFrameRate);
  const Uint64 now = SDL_GetPerformanceCounter();
  ++paceWork_.clockReads;
  if (now >= due) {
    ++paceWork_.late;
    frameStart_ = now;
    return;
  }
  ++paceWork_.sleeps;
  std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(due - now) / static_cast<double>(freq)));
  frameStart_ = due;
}

bool SdlPlatform::SetClipboardText(const std::string& text) {
#ifdef __EMSCRIPTEN__
  // SDL's clipboard stays inside the page there; the page's own is the
  // browser's, which takes the text while the click that asked is handled.
  EM_ASM(
      {
        var text = UTF8ToString($0);
        window.ninefoldClipboard = text;
        if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).catch(function() {});
      },
      text.c_str());
#endif
  return ::SDL_SetClipboardText(text.c_str()) == 0;
}

void SdlPlatform::Vibrate(int milliseconds) {
#ifdef __EMSCRIPTEN__
  EM_ASM(
      {
        if (typeof navigator.vibrate === 'function') navigator.vibrate($0);
      },
      milliseconds);
#else
  // A controller with motors rumbles instead (SDL ignores one without).
  constexpr Uint16 LOW = 0x4000, HIGH = 0xC000;
  for (auto& [id, pad] : pads_) SDL_GameControllerRumble(pad, LOW, HIGH, static_cast<Uint32>(milliseconds));
#endif
}

std::optional<bool> SdlPlatform::PrefersReducedMotion() const {
#ifdef __EMSCRIPTEN__
  // -1: a browser without media queries, which tells nothing.
  int reduce = EM_ASM_INT({
    if (typeof window === 'undefined' || !window.matchMedia) return -1;
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : 0;
  });
  if (reduce >= 0) return reduce == 1;
#endif
  return std::nullopt;
}

std::string SdlPlatform::ClipboardText() const {
  char* text = ::SDL_GetClipboardText();
  std::string out = text ? text : "";
  ::SDL_free(text);
  return out;
}

}  // namespace nf
