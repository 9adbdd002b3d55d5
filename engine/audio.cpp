#include "engine/audio.h"

#include <utility>

namespace nf {

void NullAudioDevice::Record(Event e) {
  // Drops the older half at twice the bound: amortised, one move per event.
  if (events.size() >= 2 * MAX_EVENTS) events.erase(events.begin(), events.end() - MAX_EVENTS);
  events.push_back(std::move(e));
}

int NullAudioDevice::CreateVoice() {
  voices_.push_back({});
  return static_cast<int>(voices_.size()) - 1;
}

void NullAudioDevice::DestroyVoice(int voice) {
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice] = {false};
}

void NullAudioDevice::Play(int voice, const AudioClip& clip, bool loop) {
  Record({"play", voice, clip.name, loop});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) {
    voices_[voice].playing = true;
    voices_[voice].loop = loop;
  }
}

void NullAudioDevice::PlayOneShot(int voice, const AudioClip& clip) { Record({"oneshot", voice, clip.name}); }

void NullAudioDevice::Stop(int voice) {
  Record({"stop", voice, ""});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice].playing = false;
}

void NullAudioDevice::SetVolume(int voice, float volume) {
  Record({"volume", voice, "", false, volume});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice].volume = volume;
}

void NullAudioDevice::SetMute(int voice, bool mute) {
  Record({"mute", voice, "", false, mute ? 1.0f : 0.0f});
  if (voice >= 0 && voice < static_cast<int>(voices_.size())) voices_[voice].mute = mute;
}

bool NullAudioDevice::IsPlaying(int voice) const {
  // A looping clip plays until stopped; a one-off clip is reported as playing
  // until stopped too, since nothing advances time in the null device.
  return voice >= 0 && voice < static_cast<int>(voices_.size()) && voices_[voice].playing;
}

}  // namespace nf
