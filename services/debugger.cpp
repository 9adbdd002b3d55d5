/*
 * Sends messages to the platform log and, while an overlay is alive, into its bounded line buffer.
 * Main-loop lines go straight into the buffer; lines from other threads wait in a mutex-guarded
 * inbox, which Log, Update and OnGui empty on the main loop. Init must run on that loop, as it
 * records the thread that callers are compared with. Update measures the frame rate that OnGui
 * draws along with the log window.
 */
#include "services/debugger.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/gui.h"
#include "engine/log.h"
#include "engine/scene_loader.h"
#include "engine/screen.h"
#include "engine/time.h"

namespace nf {
namespace {

Ref<Debugger> instance;
std::thread::id mainThread;
// Lines logged off the main loop while the overlay exists wait here.
std::mutex inboxMutex;
std::vector<std::string> inbox;
std::atomic<bool> overlayAlive{false};

}  // namespace

void Debugger::Log(const char* message) {
  if (!message) throw std::invalid_argument("Debugger.Log: message is absent");
  Log(std::string_view(message));
}

void Debugger::Log(std::nullptr_t) { throw std::invalid_argument("Debugger.Log: message is absent"); }

void Debugger::Log(std::string_view message) {
  nf::Log::Info(message);
  if (!overlayAlive.load(std::memory_order_acquire)) return;
  if (std::this_thread::get_id() != mainThread) {
    std::lock_guard lock(inboxMutex);
    inbox.emplace_back(message);
    return;
  }
  if (Debugger* d = instance.Get()) {
    // Lines that other threads queued earlier go in first, so this message lands after them.
    d->DrainOtherThreads();
    d->Keep(std::string(message));
  }
}

Debugger* Debugger::Instance() { return instance.Get(); }

void Debugger::Init() {
  instance = this;
  mainThread = std::this_thread::get_id();
  prevComputeTime = Time::realtimeSinceStartup();
  iFrameCount = 0;
  // Stored last: a thread that reads true with acquire also sees the mainThread written above.
  overlayAlive.store(true, std::memory_order_release);
}

void Debugger::OnDestroy() {
  // A Debugger that a later Init has replaced must not switch off its successor.
  if (instance.Get() != this) return;
  overlayAlive.store(false, std::memory_order_release);
  instance = nullptr;
  std::lock_guard lock(inboxMutex);
  inbox.clear();
}

void Debugger::Keep(std::string line) {
  lines.push_back(std::move(line));
  while (lines.size() > MAX_LINES) lines.pop_front();
}

void Debugger::DrainOtherThreads() {
  std::vector<std::string> arrived;
  {
    // The lock covers just the swap, so logging threads do not wait while Keep trims the buffer.
    std::lock_guard lock(inboxMutex);
    arrived.swap(inbox);
  }
  for (auto& line : arrived) Keep(std::move(line));
}

std::vector<std::string_view> Debugger::WindowLines() const {
  // The views point into `lines`, so they must not be used once that buffer changes.
  return std::vector<std::string_view>(lines.rbegin(), lines.rend());
}

void Debugger::Update() {
  DrainOtherThreads();
  ++iFrameCount;
  double now = Time::realtimeSinceStartup();
  if (now >= prevComputeTime + timeDelta) {
    // Divides by the time really elapsed, not by timeDelta: 33 frames in 0.55 s give 60.
    fps = static_cast<float>(iFrameCount / (now - prevComputeTime));
    prevComputeTime = now;
    iFrameCount = 0;
  }
}

void Debugger::OnGui() {
  DrainOtherThreads();
  float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
  Gui::BeginLayout();
  Gui::Space(40);
  if (Gui::Button("ShowError", 100, 50)) {
    isDebugWindowShow = !isDebugWindowShow;
  } else if (Gui::Button("Clear", 100, 50)) {
    lines.clear();
  }
  Gui::EndLayout();
  if (isDebugWindowShow) {
    Gui::BeginWindow(1, "Debug Log Window", {80, 20, w - 80, h - 40});
    DebugErrorWindow(1);
    Gui::EndWindow();
  }
  Gui::LabelAt({0, h - 20, 200, 200}, fmt::format("FPS:{:.2f}", fps));
}

void Debugger::DebugErrorWindow(int /*id*/) {
  float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
  Gui::BeginScrollView(errorInfoPos, w - 100, h - 40, true);
  for (std::string_view line : WindowLines()) Gui::Label(line, w - 100);
  Gui::EndScrollView(errorInfoPos);
}

NF_REGISTER_COMPONENT(Debugger);

}  // namespace nf
