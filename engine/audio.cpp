#include "engine/audio.h"

namespace nf {

int NullAudioDevice::CreateVoice() {
  voices_.push_back({});
  return static_cast<int>(voices_.size()) - 1;
}

void NullAudioDevice::DestroyVoice(int voice) {
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice] = {false};
}

void NullAudioDevice::Play(int voice, const AudioClip& clip, bool loop) {
  events.push_back({"play", voice, clip.name, loop});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) {
    voices_[voice].playing = true;
    voices_[voice].loop = loop;
  }
}

void NullAudioDevice::PlayOneShot(int voice, const AudioClip& clip) { events.push_back({"oneshot", voice, clip.name}); }

void NullAudioDevice::Stop(int voice) {
  events.push_back({"stop", voice, ""});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice].playing = false;
}

void NullAudioDevice::SetVolume(int voice, float volume) {
  events.push_back({"volume", voice, "", false, volume});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice].volume = volume;
}

void NullAudioDevice::SetMute(int voice, bool mute) {
  events.push_back({"mute", voice, "", false, mute ? 1.0f : 0.0f});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice].mute = mute;
}

bool NullAudioDevice::IsPlaying(int voice) const {
  // A looping clip plays until stopped; a one-off clip is reported as playing
  // until stopped too, since nothing advances time in the null device.
  return voice >= 0 && voice < static_cast<int>(voices_.size()) && voices_[voice].playing;
}

}  // namespace nf
