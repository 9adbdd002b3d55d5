/*
 * Ties a scene node's sound settings to one voice of the audio device. Load fills the fields,
 * Awake creates the voice and hands the settings over, and OnDestroy gives it back. While voice_
 * is -1, playback calls do nothing, but volume and mute are still remembered for Awake.
 */
#include "engine/audio_source.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_loader.h"

namespace nf {

NF_REGISTER_COMPONENT(AudioSource);

void AudioSource::Awake() {
  // A second Awake keeps the voice it has, and without an engine the source stays silent.
  if (voice_ >= 0 || !Engine::Exists()) return;
  AudioDevice& device = Engine::Get().Audio();
  voice_ = device.CreateVoice();
  // Fields set before Awake (by a scene file) reach the device here.
  if (volume_ != 1) device.SetVolume(voice_, volume_);
  if (mute_) device.SetMute(voice_, true);
  // Comes last so that the first sound already has its volume and mute.
  if (playOnAwake) Play();
}

void AudioSource::OnDestroy() {
  if (voice_ < 0) return;
  // The engine may be gone before the node; then only the number is cleared.
  if (Engine::Exists()) Engine::Get().Audio().DestroyVoice(voice_);
  voice_ = -1;
}

void AudioSource::Load(const nlohmann::json& fields, SceneLoadContext&) {
  if (auto it = fields.find("clip"); it != fields.end() && it->is_string()) {
    std::string path = it->get<std::string>();
    clip = Resources::Load<AudioClip>(path);
    if (!clip) Log::Warning("AudioSource: no audio clip " + path);
  }
  // A missing field keeps its present value, while one of the wrong JSON type makes value() throw.
  loop = fields.value("loop", loop);
  playOnAwake = fields.value("playOnAwake", playOnAwake);
  volume_ = std::clamp(fields.value("volume", volume_), 0.0f, 1.0f);
  mute_ = fields.value("mute", mute_);
}

void AudioSource::Play() {
  if (voice_ < 0) return;
  if (clip) Engine::Get().Audio().Play(voice_, *clip, loop);
  else Engine::Get().Audio().Stop(voice_);
}

void AudioSource::PlayOneShot(const AudioClip& shot) {
  if (voice_ >= 0) Engine::Get().Audio().PlayOneShot(voice_, shot);
}

void AudioSource::Stop() {
  if (voice_ >= 0) Engine::Get().Audio().Stop(voice_);
}

bool AudioSource::IsPlaying() const { return voice_ >= 0 && Engine::Get().Audio().IsPlaying(voice_); }

void AudioSource::SetVolume(float volume) {
  // std::clamp would let NaN through, as its comparisons are all false, so NaN becomes silence.
  volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  if (voice_ >= 0) Engine::Get().Audio().SetVolume(voice_, volume_);
}

void AudioSource::SetMute(bool mute) {
  mute_ = mute;
  if (voice_ >= 0) Engine::Get().Audio().SetMute(voice_, mute_);
}

}  // namespace nf
