#include "engine/backend/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/log.h"

namespace nf {
namespace {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// ALSA prints its own lines on stderr while SDL looks for a sound device
// (eight of them where there is no sound card). SDL loads the library by
// name; loading it first and giving it a handler that drops them keeps the
// terminal to the game's own one line. Without the library nothing changes.
void SilenceAlsa() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);  // kept loaded, as SDL keeps it
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(&IgnoreAlsaError);
#endif
}

constexpr int OUTPUT_FREQUENCY = 44100;
constexpr int OUTPUT_CHANNELS = 2;
constexpr int CHUNK_SAMPLES = 1024;
// Upper bound on mixer channels; past it a new one-shot takes over the
// channel of the oldest one-shot still sounding.
constexpr int MAX_MIXER_CHANNELS = 64;

// Each mixer channel is either free, the channel of a voice's own playback,
// or lent to one of a voice's one-shots until it falls silent.
struct Channel {
  enum class Role { Free, Main, OneShot } role = Role::Free;
  int voice = -1;
  uint64_t startedAt = 0;  // one-shot start order, for stealing the oldest
};

struct Voice {
  bool alive = true;
  bool mute = false;
  float volume = 1;
  int channel = -1;  // the main channel; -1 when the mixer is not open
};

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice() { Open(); }

  ~SdlAudioDevice() override {
    if (open_) {
      Mix_HaltChannel(-1);
      for (auto& [file, chunk] : chunks_)
        if (chunk) Mix_FreeChunk(chunk);
      Mix_CloseAudio();
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void SetPaused(bool paused) override {
    if (!open_) return;
    if (paused) {
      Mix_Pause(-1);
    } else {
      Mix_Resume(-1);
    }
  }

  int CreateVoice() override {
    Voice v;
    if (open_) v.channel = TakeChannel(Channel::Role::Main, static_cast<int>(voices_.size()));
    voices_.push_back(v);
    return static_cast<int>(voices_.size()) - 1;
  }

  void DestroyVoice(int voice) override {
    Voice* v = Find(voice);
    if (!v) return;
    HaltAll(voice);
    if (v->channel >= 0) channels_[v->channel] = {};
    for (Channel& c : channels_)
      if (c.voice == voice) c = {};
    *v = {};
    v->alive = false;
  }

  void Play(int voice, const AudioClip& clip, bool loop) override {
    Voice* v = Find(voice);
    if (!v || v->channel < 0) return;
    Mix_HaltChannel(v->channel);
    Mix_Chunk* chunk = Decode(clip);
    if (!chunk) return;
    Mix_Volume(v->channel, Level(*v));
    if (Mix_PlayChannel(v->channel, chunk, loop ? -1 : 0) < 0) Log::Warning(std::string("Mix_PlayChannel: ") + Mix_GetError());
  }

  void PlayOneShot(int voice, const AudioClip& clip) override {
    Voice* v = Find(voice);
    if (!v || v->channel < 0) return;
    Mix_Chunk* chunk = Decode(clip);
    if (!chunk) return;
    int channel = TakeChannel(Channel::Role::OneShot, voice);
    if (channel < 0) return;
    Mix_Volume(channel, Level(*v));
    if (Mix_PlayChannel(channel, chunk, 0) < 0) Log::Warning(std::string("Mix_PlayChannel: ") + Mix_GetError());
  }

  // Stops the voice's own playback and its one-shots.
  void Stop(int voice) override {
    if (Find(voice)) HaltAll(voice);
  }

  void SetVolume(int voice, float volume) override {
    Voice* v = Find(voice);
    if (!v) return;
    v->volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    ApplyLevel(voice);
  }

  void SetMute(int voice, bool mute) override {
    Voice* v = Find(voice);
    if (!v) return;
    v->mute = mute;
    ApplyLevel(voice);
  }

  // The voice's own playback only; its one-shots do not count.
  bool IsPlaying(int voice) const override {
    const Voice* v = Find(voice);
    return v && v->channel >= 0 && Mix_Playing(v->channel) != 0;
  }

 private:
  // Opens the mixer on the driver the environment names (or SDL's choice),
  // then on the dummy driver so the game runs without a sound device.
  void Open() {
    const char* wanted = SDL_getenv("SDL_AUDIODRIVER");
    // Offscreen runs (dummy video) draw screenshots for tests and tools: they
    // go straight to the dummy audio driver rather than probe sound hardware,
    // unless the environment asks for a driver.
    const char* video = SDL_GetCurrentVideoDriver();
    bool probe = wanted || !(video && std::string(video) == "dummy");
    if (probe) {
      SilenceAlsa();
      if (TryOpen()) return;
      // The one line a player without a sound device sees; the game plays on silently.
      Log::Warning(std::string("no sound") + (wanted ? std::string(" (SDL_AUDIODRIVER=") + wanted + ")" : "") + ": " +
                   error_ + "; playing without it");
    }
    // The override beats the environment for this one attempt; the reset lets
    // a later device honour the environment again.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    bool ok = TryOpen();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!ok) Log::Error("audio disabled: " + error_);
  }

  bool TryOpen() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error_ = SDL_GetError();
      return false;
    }
    if (Mix_OpenAudio(OUTPUT_FREQUENCY, MIX_DEFAULT_FORMAT, OUTPUT_CHANNELS, CHUNK_SAMPLES) != 0) {
      error_ = Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    subsystem_ = true;
    open_ = true;
    channels_.assign(static_cast<size_t>(std::max(Mix_AllocateChannels(-1), 0)), Channel{});
    return true;
  }

  Voice* Find(int voice) {
    if (voice < 0 || voice >= static_cast<int>(voices_.size()) || !voices_[voice].alive) return nullptr;
    return &voices_[voice];
  }
  const Voice* Find(int voice) const { return const_cast<SdlAudioDevice*>(this)->Find(voice); }

  static int Level(const Voice& v) {
    return v.mute ? 0 : static_cast<int>(std::lround(v.volume * MIX_MAX_VOLUME));
  }

  void ApplyLevel(int voice) {
    const Voice& v = voices_[voice];
    if (!open_) return;
    int level = Level(v);
    for (size_t i = 0; i < channels_.size(); ++i)
      if (channels_[i].voice == voice) Mix_Volume(static_cast<int>(i), level);
  }

  void HaltAll(int voice) {
    if (!open_) return;
    for (size_t i = 0; i < channels_.size(); ++i)
      if (channels_[i].voice == voice) Mix_HaltChannel(static_cast<int>(i));
  }

  // A channel for `role`: a free one, one whose one-shot has finished, a new
  // one, or (one-shots only, at the limit) the oldest one-shot's. -1 if none.
  int TakeChannel(Channel::Role role, int voice) {
    int chosen = -1;
    for (size_t i = 0; i < channels_.size() && chosen < 0; ++i) {
      const Channel& c = channels_[i];
      if (c.role == Channel::Role::Free || (c.role == Channel::Role::OneShot && !Mix_Playing(static_cast<int>(i))))
        chosen = static_cast<int>(i);
    }
    if (chosen < 0 && static_cast<int>(channels_.size()) < MAX_MIXER_CHANNELS) {
      int grown = Mix_AllocateChannels(static_cast<int>(channels_.size()) + 8);
      if (grown > static_cast<int>(channels_.size())) {
        chosen = static_cast<int>(channels_.size());
        channels_.resize(static_cast<size_t>(grown));
      }
    }
    if (chosen < 0 && role == Channel::Role::OneShot) {
      uint64_t oldest = UINT64_MAX;
      for (size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].role == Channel::Role::OneShot && channels_[i].startedAt < oldest) {
          oldest = channels_[i].startedAt;
          chosen = static_cast<int>(i);
        }
    }
    if (chosen < 0) {
      Log::Warning("no free mixer channel");
      return -1;
    }
    Mix_HaltChannel(chosen);
    channels_[chosen] = {role, voice, ++oneShotCounter_};
    return chosen;
  }

  // Decoded once per file and kept until the device closes; a file that
  // cannot be decoded warns once and stays silent.
  Mix_Chunk* Decode(const AudioClip& clip) {
    std::string key = clip.file.string();
    auto it = chunks_.find(key);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV(key.c_str());
    if (!chunk) Log::Warning("cannot decode sound " + key + ": " + Mix_GetError());
    chunks_[key] = chunk;
    return chunk;
  }

  bool subsystem_ = false;
  bool open_ = false;
  std::string error_;
  std::vector<Voice> voices_;
  std::vector<Channel> channels_;
  std::map<std::string, Mix_Chunk*> chunks_;
  uint64_t oneShotCounter_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace nf
