#include <gtest/gtest.h>

#include "engine/audio.h"

namespace nf {
namespace {

// Every effect of every move is a request: a long headless run (hundreds
// of autoplayed games) must not keep them all.
TEST(NullAudioDeviceTest, KeepsTheNewestRequestsWithinItsBound) {
  NullAudioDevice device;
  int voice = device.CreateVoice();
  const size_t requests = 5 * NullAudioDevice::MAX_EVENTS + 3;
  for (size_t i = 0; i < requests; ++i) device.SetVolume(voice, static_cast<float>(i));
  EXPECT_GE(device.events.size(), NullAudioDevice::MAX_EVENTS);
  EXPECT_LE(device.events.size(), 2 * NullAudioDevice::MAX_EVENTS);
  for (size_t k = 1; k <= NullAudioDevice::MAX_EVENTS; ++k)
    ASSERT_EQ(device.events[device.events.size() - k].value, static_cast<float>(requests - k)) << "newest, in order";
}

}  // namespace
}  // namespace nf
