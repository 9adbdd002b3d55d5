#pragma once

#include <string>
#include <vector>

#include "engine/audio_source.h"
#include "engine/object.h"
#include "startup/singleton.h"

namespace nf {

// Plays the music and the sound effects and keeps the four audio settings in
// the key-value store. Its audio sources are components on its own node.
// Clips are "sound/" + name. Sound ids are pool indices, -1 for "nothing
// played". Main loop only.
class SoundMgr : public SceneSingleton<SoundMgr> {
 public:
  static constexpr int MAX_SOUNDS = 1;
  static constexpr const char* MusicMuteKey = "isMusicMute";
  static constexpr const char* SoundMuteKey = "isSoundMute";
  static constexpr const char* MusicVolumeKey = "MusicVolume";
  static constexpr const char* SoundVolumeKey = "SoundVolume";

  // Creates the effect pool and the music source (once) and restores the
  // stored settings; writes both volumes back. The mute flags are only
  // remembered: they act through the play operations, not on the sources.
  void Init();

  // Assigns the clip and loop flag to the music source and, unless music is
  // muted, starts it from the beginning. A missing clip leaves the music as it was.
  void PlayMusic(const std::string& musicName, bool loop = true);
  void SlopMusic();
  // Replaces what the next pool source plays.
  int PlaySound(const std::string& soundName, bool loop = false);
  // Assigns the clip to the next pool source and plays it once over what that
  // source already plays.
  int PlayOneShot(const std::string& soundName, bool loop = false);
  // Ids outside the pool are ignored.
  void StopSound(int soundId);
  // The pool only; the music goes on.
  void StopAllSound();

  // Store and source are touched only when the state changes.
  void SetMusicMute(bool isMute);
  void SetSoundMute(bool isMute);
  // Clamped to 0..1, applied and stored on every call.
  void SetMusicVolume(float per);
  void SetSoundVolume(float per);
  // The stored value, 0.0 when absent.
  float GetMusicVolume() const;
  float GetSoundVolume() const;

  std::vector<Ref<AudioSource>> sounds;
  int curIndex = 0;
  Ref<AudioSource> musicSource;
  int isMusicMute = 0;
  int isSoundMute = 0;

 private:
  // The pool source for the next effect, advancing curIndex; nullptr when
  // effects are muted or the clip is missing.
  AudioSource* NextSource(const std::string& soundName, int& soundId);
};

}  // namespace nf
