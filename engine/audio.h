#pragma once

#include <string>
#include <vector>

#include "engine/resources.h"

namespace nf {

// The audio side of a backend. A voice is the channel of one audio source;
// one-shots play on extra channels so they overlap the voice's own playback.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual int CreateVoice() = 0;
  virtual void DestroyVoice(int voice) = 0;
  // Replaces what the voice plays.
  virtual void Play(int voice, const AudioClip& clip, bool loop) = 0;
  // Plays once beside whatever the voice plays, at the voice's volume and mute.
  virtual void PlayOneShot(int voice, const AudioClip& clip) = 0;
  virtual void Stop(int voice) = 0;
  virtual void SetVolume(int voice, float volume) = 0;
  virtual void SetMute(int voice, bool mute) = 0;
  virtual bool IsPlaying(int voice) const = 0;
  // Holds every voice where it is, or lets them go on.
  virtual void SetPaused(bool /*paused*/) {}
};

// Plays nothing; records the requests so tests can assert on them, the
// newest MAX_EVENTS at least: a long headless run must not grow with them.
class NullAudioDevice : public AudioDevice {
 public:
  static constexpr size_t MAX_EVENTS = 1024;
  struct Event {
    std::string what;  // "play", "oneshot", "stop", "volume", "mute", "pause", "resume"
    int voice;
    std::string clip;
    bool loop = false;
    float value = 0;
  };
  int CreateVoice() override;
  void DestroyVoice(int voice) override;
  void Play(int voice, const AudioClip& clip, bool loop) override;
  void PlayOneShot(int voice, const AudioClip& clip) override;
  void Stop(int voice) override;
  void SetVolume(int voice, float volume) override;
  void SetMute(int voice, bool mute) override;
  bool IsPlaying(int voice) const override;
  void SetPaused(bool paused) override { Record({paused ? "pause" : "resume", -1, {}}); }

  std::vector<Event> events;  // oldest first

 private:
  void Record(Event e);

  struct Voice {
    bool alive = true, playing = false, loop = false, mute = false;
    float volume = 1;
  };
  std::vector<Voice> voices_;
};

}  // namespace nf
