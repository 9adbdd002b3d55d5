#pragma once

#include <memory>

#include "engine/component.h"
#include "engine/resources.h"

namespace nf {

// A sound emitter on a node: one voice of the engine's audio device, created
// in Awake and released in OnDestroy. `clip` and `loop` are read when Play
// runs; volume and mute apply at once to what the source is playing, its
// one-shots included. Scene-file fields: "clip" (resource path), "loop",
// "volume", "mute", "playOnAwake".
class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool playOnAwake = false;

  void Awake() override;
  void OnDestroy() override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;

  // Starts `clip` from the beginning, replacing the source's own playback.
  // Without a clip it only stops that playback.
  void Play();
  // Plays `shot` once over whatever the source plays, at its volume and mute.
  void PlayOneShot(const AudioClip& shot);
  // Stops the source's own playback and its one-shots.
  void Stop();
  // The source's own playback; one-shots do not count.
  bool IsPlaying() const;

  // Gain 0..1; values outside are clamped.
  void SetVolume(float volume);
  float Volume() const { return volume_; }
  // Silences without stopping.
  void SetMute(bool mute);
  bool Mute() const { return mute_; }

  // The device voice; -1 before Awake and after OnDestroy.
  int Voice() const { return voice_; }

 private:
  int voice_ = -1;
  float volume_ = 1;
  bool mute_ = false;
};

}  // namespace nf
