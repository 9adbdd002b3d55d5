/*
 * Plays effects through a ring of pooled audio sources and music through a source of its own.
 * PlaySound and PlayOneShot both take their source from NextSource, which loads the clip, and
 * return its pool index for StopSound. Init must run first, since the play calls start nothing
 * until it has added the sources. The mute and volume setters pass a setting to the sources and
 * write it to the store, from which Init reads it back.
 */
#include "services/sound_mgr.h"

#include <algorithm>
#include <cmath>

#include "engine/scene_loader.h"
#include "engine/store.h"
#include "services/res_mgr.h"

namespace nf {
NF_REGISTER_COMPONENT(SoundMgr);

namespace {

// std::clamp would let not-a-number through, so that becomes 0 first; 1.7 becomes 1.
float Clamp01(float per) { return std::isnan(per) ? 0.0f : std::clamp(per, 0.0f, 1.0f); }

std::shared_ptr<AudioClip> LoadClip(const std::string& name) {
  return ResMgr::Instance().LoadResAsset<AudioClip>("sound/" + name);
}

}  // namespace

void SoundMgr::Init() {
  if (sounds.empty()) {
    for (int i = 0; i < MAX_SOUNDS; ++i) sounds.emplace_back(Owner()->AddComponent<AudioSource>());
    musicSource = Owner()->AddComponent<AudioSource>();
  }
  curIndex = 0;
  KeyValueStore& store = Engine::Get().Store();
  isMusicMute = store.HasKey(MusicMuteKey) ? store.GetInt(MusicMuteKey) : 0;
  isSoundMute = store.HasKey(SoundMuteKey) ? store.GetInt(SoundMuteKey) : 0;
  // Comes after the sources exist, since the setter applies the volume to them.
  SetSoundVolume(store.HasKey(SoundVolumeKey) ? store.GetFloat(SoundVolumeKey, 1.0f) : 1.0f);
  SetMusicVolume(store.HasKey(MusicVolumeKey) ? store.GetFloat(MusicVolumeKey, 1.0f) : 1.0f);
}

void SoundMgr::PlayMusic(const std::string& musicName, bool loop) {
  AudioSource* source = musicSource.Get();
  if (!source) return;
  auto clip = LoadClip(musicName);
  if (!clip) return;
  source->clip = clip;
  source->loop = loop;
  if (isMusicMute == 0) source->Play();
}

void SoundMgr::SlopMusic() {
  if (AudioSource* source = musicSource.Get()) source->Stop();
}

AudioSource* SoundMgr::NextSource(const std::string& soundName, int& soundId) {
  soundId = -1;
  if (isSoundMute != 0 || sounds.empty()) return nullptr;
  // Loaded before curIndex moves, so a missing clip does not use up a turn.
  auto clip = LoadClip(soundName);
  if (!clip) return nullptr;
  int index = curIndex;
  // Wraps round the pool: 3 sources would give 0, 1, 2, 0, while with MAX_SOUNDS at 1 it stays 0.
  curIndex = (curIndex + 1) % static_cast<int>(sounds.size());
  AudioSource* source = sounds[index].Get();
  if (!source) return nullptr;
  source->clip = clip;
  soundId = index;
  return source;
}

int SoundMgr::PlaySound(const std::string& soundName, bool loop) {
  int soundId;
  AudioSource* source = NextSource(soundName, soundId);
  if (!source) return -1;
  source->loop = loop;
  source->Play();
  return soundId;
}

int SoundMgr::PlayOneShot(const std::string& soundName, bool loop) {
  int soundId;
  AudioSource* source = NextSource(soundName, soundId);
  if (!source) return -1;
  source->loop = loop;
  source->PlayOneShot(*source->clip);
  return soundId;
}

void SoundMgr::StopSound(int soundId) {
  if (soundId < 0 || soundId >= static_cast<int>(sounds.size())) return;
  // An id names a source, not a playback: once the source is reused, an old id stops the newer
  // effect.
  if (AudioSource* source = sounds[soundId].Get()) source->Stop();
}

void SoundMgr::StopAllSound() {
  for (auto& ref : sounds)
    if (AudioSource* source = ref.Get()) source->Stop();
}

void SoundMgr::SetMusicMute(bool isMute) {
  // The stored flag can be any int, so it is compared as zero or non-zero: 2 already counts as
  // muted.
  if ((isMusicMute != 0) == isMute) return;
  isMusicMute = isMute ? 1 : 0;
  Engine::Get().Store().SetInt(MusicMuteKey, isMusicMute);
  if (AudioSource* source = musicSource.Get()) source->SetMute(isMute);
}

void SoundMgr::SetSoundMute(bool isMute) {
  if ((isSoundMute != 0) == isMute) return;
  isSoundMute = isMute ? 1 : 0;
  Engine::Get().Store().SetInt(SoundMuteKey, isSoundMute);
  for (auto& ref : sounds)
    if (AudioSource* source = ref.Get()) source->SetMute(isMute);
}

void SoundMgr::SetMusicVolume(float per) {
  per = Clamp01(per);
  if (AudioSource* source = musicSource.Get()) source->SetVolume(per);
  Engine::Get().Store().SetFloat(MusicVolumeKey, per);
}

void SoundMgr::SetSoundVolume(float per) {
  // Clamped before storing, so GetSoundVolume reports what the sources were given.
  per = Clamp01(per);
  for (auto& ref : sounds)
    if (AudioSource* source = ref.Get()) source->SetVolume(per);
  Engine::Get().Store().SetFloat(SoundVolumeKey, per);
}

float SoundMgr::GetMusicVolume() const { return Engine::Get().Store().GetFloat(MusicVolumeKey, 0.0f); }

float SoundMgr::GetSoundVolume() const { return Engine::Get().Store().GetFloat(SoundVolumeKey, 0.0f); }

}  // namespace nf
