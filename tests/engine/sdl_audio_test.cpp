/*
 * Judges the SDL audio device by the samples it writes, not only by what it reports. A test hands
 * Capture a list of steps; Capture runs them in real time on a fresh device, closes it and reads
 * the output file back, and the tests measure the samples by peak or RMS level. SetUp has to point
 * SDL at the disk driver and the output path before a device is created. SetUp and Capture both
 * record an unusable driver in the shared `skip` text, which the test bodies turn into a skipped
 * test.
 */
#include "engine/backend/sdl/sdl_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/resources.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// SDL's disk audio driver writes the mixed output (signed 16-bit, as the
// mixer opens it) to a file, so a test hears what really played. The
// environment is restored afterwards so later SDL users in this process get
// their usual driver.
class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    // The disk driver announces itself at critical level on every open.
    audioLogPriority = SDL_LogGetPriority(SDL_LOG_CATEGORY_AUDIO);
    // One step above the critical level, so no message in this category passes the threshold.
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    // The process id keeps test processes running side by side from writing to the same file.
    output = fs::temp_directory_path() / ("nf_sdl_audio_" + std::to_string(::getpid()) + ".raw");
    fs::remove(output);
    // SDL reads this variable when its audio subsystem starts, so it must be set before the probe
    // below and before any device is created.
    driver.emplace("SDL_AUDIODRIVER", "disk");
    diskFile.emplace("SDL_DISKAUDIOFILE", output.string());
    // Only a probe: the subsystem is closed again at once, because Capture creates its own device.
    // A failure is recorded rather than raised, and the test body does the skipping.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      skip = std::string("SDL disk audio driver unavailable: ") + SDL_GetError();
      return;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  void TearDown() override {
    driver.reset();
    diskFile.reset();
    fs::remove(output);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, audioLogPriority);
    Log::SetQuiet(false);
  }
  static AudioClip Clip(const std::string& name) {
    return {name, fs::path(NINEFOLD_ASSET_DIR) / "sound" / (name + ".wav")};
  }
  // One step of a capture: runs `action` on the device, then lets the mixer
  // run for `ms`.
  struct Step {
    std::function<void(AudioDevice&)> action;
    int ms = 250;
  };
  // Creates a device on the disk driver, runs the steps, closes it and
  // returns the written samples (interleaved stereo).
  std::vector<int16_t> Capture(const std::vector<Step>& steps) {
    {
      auto device = CreateSdlAudioDevice();
      // SDL returns null here when no audio driver is running. The empty result alone would look
      // like a failure, so the reason goes into `skip`, and callers check it again after
      // capturing.
      const char* driver = SDL_GetCurrentAudioDriver();
      if (!driver || std::string(driver) != "disk") {
        skip = std::string("the disk audio driver did not open: ") + (driver ? driver : "none");
        return {};
      }
      for (const Step& step : steps) {
        step.action(*device);
        // The mixer plays on while this thread sleeps, so the delay sets how much sound the step
        // adds to the file.
        SDL_Delay(step.ms);
      }
    }
    // The device went out of scope with the block above, so the file is closed and complete before
    // it is read.
    std::ifstream in(output, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rounds down to whole samples: 5 bytes would give 2 samples, and the copy then takes 4 bytes.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  std::vector<int16_t> Capture(std::function<void(AudioDevice&)> action, int ms = 250) {
    return Capture(std::vector<Step>{{std::move(action), ms}});
  }
  // The last `ms` of output (44100 Hz stereo).
  static std::vector<int16_t> Tail(const std::vector<int16_t>& samples, int ms) {
    // For 100 ms this is 8820 samples, or 4410 stereo frames; a shorter capture is returned whole.
    // The product is computed in int, so `ms` must not exceed 24347.
    size_t n = std::min(samples.size(), static_cast<size_t>(44100 * 2 * ms / 1000));
    return {samples.end() - static_cast<std::ptrdiff_t>(n), samples.end()};
  }
  // Returns int because the magnitude of -32768 does not fit in int16_t. An empty capture gives 0,
  // the same as silence.
  static int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
  }

  fs::path output;
  SDL_LogPriority audioLogPriority = SDL_LOG_PRIORITY_INFO;
  // Empty while the disk driver is usable, otherwise the reason to skip.
  std::string skip;
  std::optional<test::ScopedEnv> driver, diskFile;
};

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body.
// The empty branch with its own else keeps an else after the macro from binding to the hidden if.
#define SKIP_IF_UNAVAILABLE() \
  if (skip.empty()) {         \
  } else                      \
    GTEST_SKIP() << skip

TEST_F(SdlAudioTest, PlayedClipReachesTheOutput) {
  SKIP_IF_UNAVAILABLE();
  struct Case {
    const char* label;
    bool oneShot;
  } cases[] = {{"voice playback", false}, {"one-shot", true}};
  for (const Case& c : cases) {
    auto samples = Capture([&](AudioDevice& d) {
      int v = d.CreateVoice();
      if (c.oneShot) d.PlayOneShot(v, Clip("remove"));
      else d.Play(v, Clip("remove"), false);
    });
    SKIP_IF_UNAVAILABLE();
    ASSERT_FALSE(samples.empty()) << c.label;
    // A peak of 1000 out of 32768 is about -30 dBFS, well clear of silence.
    EXPECT_GT(Peak(samples), 1000) << c.label;
  }
}

TEST_F(SdlAudioTest, MutedOrSilentVoicesWriteSilence) {
  SKIP_IF_UNAVAILABLE();
  struct Case {
    const char* label;
    std::function<void(AudioDevice&, int)> play;
    // True where the clip plays as the voice's own playback; only then is IsPlaying expected to
    // hold.
    bool ownPlayback;
  } cases[] = {
      {"muted", [](AudioDevice& d, int v) { d.SetMute(v, true); d.Play(v, Clip("remove"), true); }, true},
      {"volume zero", [](AudioDevice& d, int v) { d.SetVolume(v, 0); d.Play(v, Clip("remove"), true); }, true},
      {"muted one-shot", [](AudioDevice& d, int v) { d.SetMute(v, true); d.PlayOneShot(v, Clip("remove")); }, false},
      {"volume zero one-shot", [](AudioDevice& d, int v) { d.SetVolume(v, 0); d.PlayOneShot(v, Clip("remove")); },
       false},
  };
  for (const Case& c : cases) {
    bool playing = false;
    auto samples = Capture([&](AudioDevice& d) {
      int v = d.CreateVoice();
      c.play(d, v);
      // Asked inside the step, while the device still exists, and checked after the capture.
      playing = d.IsPlaying(v);
    });
    SKIP_IF_UNAVAILABLE();
    // Without samples the peak would be 0 as well, and the silence check would pass on nothing.
    ASSERT_FALSE(samples.empty()) << c.label;
    EXPECT_EQ(Peak(samples), 0) << c.label;
    if (c.ownPlayback) {
      EXPECT_TRUE(playing) << c.label << ": silent is not stopped";
    }
  }
}

TEST_F(SdlAudioTest, MuteSilencesWhatIsPlayingWithoutStoppingIt) {
  SKIP_IF_UNAVAILABLE();
  // Declared outside the steps because the second step acts on the voice the first one created.
  int v = -1;
  bool playingWhileMuted = false;
  auto samples = Capture({{[&](AudioDevice& d) {
                             v = d.CreateVoice();
                             d.Play(v, Clip("bgm"), true);
                             d.PlayOneShot(v, Clip("win_game"));
                           }},
                          {[&](AudioDevice& d) {
                             d.SetMute(v, true);
                             playingWhileMuted = d.IsPlaying(v);
                           },
                           300}});
  SKIP_IF_UNAVAILABLE();
  EXPECT_GT(Peak(samples), 1000) << "audible before the mute";
  // The muted step lasts 300 ms, so the last 100 ms leave about 200 ms for sound already buffered
  // to run out.
  EXPECT_EQ(Peak(Tail(samples, 100)), 0) << "the voice and its one-shot fall silent";
  EXPECT_TRUE(playingWhileMuted);
}

TEST_F(SdlAudioTest, OneShotOverlapsTheVoiceAndStopEndsBoth) {
  SKIP_IF_UNAVAILABLE();
  int v = -1;
  // Each flag starts at the value that fails its check, so a step that never ran cannot pass.
  bool playingBeside = false, playingAfterStop = true;
  auto samples = Capture({{[&](AudioDevice& d) {
                             v = d.CreateVoice();
                             d.Play(v, Clip("bgm"), true);
                             d.PlayOneShot(v, Clip("win_game"));
                             playingBeside = d.IsPlaying(v);
                           }},
                          {[&](AudioDevice& d) {
                             d.Stop(v);
                             playingAfterStop = d.IsPlaying(v);
                           },
                           300}});
  SKIP_IF_UNAVAILABLE();
  EXPECT_TRUE(playingBeside) << "the one-shot does not replace the voice's playback";
  EXPECT_FALSE(playingAfterStop);
  EXPECT_GT(Peak(samples), 1000);
  EXPECT_EQ(Peak(Tail(samples, 100)), 0) << "Stop halts the voice's one-shots too";
}

TEST_F(SdlAudioTest, LoopingKeepsPlayingAndOneOffsEnd) {
  SKIP_IF_UNAVAILABLE();
  Capture(
      [&](AudioDevice& d) {
        int once = d.CreateVoice();
        int looped = d.CreateVoice();
        d.Play(once, Clip("button_click"), false);
        d.Play(looped, Clip("button_click"), true);
        EXPECT_TRUE(d.IsPlaying(once));
        // The click lasts 40 ms; allow the audio thread plenty of time.
        for (int waited = 0; d.IsPlaying(once) && waited < 3000; waited += 10) SDL_Delay(10);
        EXPECT_FALSE(d.IsPlaying(once));
        EXPECT_TRUE(d.IsPlaying(looped));
        d.DestroyVoice(looped);
        EXPECT_FALSE(d.IsPlaying(looped));
      },
      0);
}

TEST_F(SdlAudioTest, UndecodableClipStaysSilentAndWarnsOnce) {
  SKIP_IF_UNAVAILABLE();
  fs::path bogus = fs::temp_directory_path() / ("nf_not_a_sound_" + std::to_string(::getpid()) + ".wav");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // device opens the file.
  std::ofstream(bogus) << "not audio";
  int warnings = 0;
  int token = Log::AddSink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Warning && text.find("cannot decode sound") != std::string_view::npos) ++warnings;
  });
  auto samples = Capture([&](AudioDevice& d) {
    int v = d.CreateVoice();
    d.Play(v, {"bogus", bogus}, false);
    d.PlayOneShot(v, {"bogus", bogus});
    EXPECT_FALSE(d.IsPlaying(v));
  });
  // The sink refers to the local `warnings`, so it has to go before the test returns. The skip
  // below may return early, which is why both clean-ups come first.
  Log::RemoveSink(token);
  fs::remove(bogus);
  SKIP_IF_UNAVAILABLE();
  // Two attempts at the same clip, one as playback and one as a one-shot, share a single warning.
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(Peak(samples), 0);
}

// The game's mix as the device writes it: every effect, played alone at the
// game's gain, is at least 3 dB louder by RMS (over the clip's own length)
// than the music is over a few seconds of its loop.
TEST_F(SdlAudioTest, EveryEffectIsAtLeast3DbAboveTheMusic) {
  SKIP_IF_UNAVAILABLE();
  // Level in dBFS: the mean square over the range, relative to 32768 squared. A constant 16384
  // gives about -6 dB. The range is cut at the end of the samples, and the 1e-9 floor keeps the
  // logarithm finite for silence. `from` must not lie past the end, since `end - from` is
  // unsigned.
  auto rmsDb = [](const std::vector<int16_t>& s, size_t from, size_t count) {
    double sum = 0;
    size_t end = std::min(s.size(), from + count);
    for (size_t i = from; i < end; ++i) sum += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(std::max(sum / static_cast<double>(std::max<size_t>(end - from, 1)), 1e-9) / (32768.0 * 32768.0));
  };
  auto music = Capture([](AudioDevice& d) { d.Play(d.CreateVoice(), Clip("bgm"), true); }, 3000);
  SKIP_IF_UNAVAILABLE();
  // More than one second of stereo, which also keeps the starting offset below within the samples.
  ASSERT_GT(music.size(), 44100u * 2);
  // Skips 22050 frames, half a second; the count overshoots on purpose and is cut at the end.
  double musicDb = rmsDb(music, 44100 / 2 * 2, music.size());  // past the device's start-up
  for (const char* name : {"pick_up", "place", "reject", "deal", "remove", "button_click", "win_game"}) {
    SCOPED_TRACE(name);
    SDL_AudioSpec wav;
    Uint8* data = nullptr;
    Uint32 bytes = 0;
    fs::path file = fs::path(NINEFOLD_ASSET_DIR) / "sound" / (std::string(name) + ".wav");
    ASSERT_TRUE(SDL_LoadWAV(file.c_str(), &wav, &data, &bytes));
    // Bytes to samples to frames to seconds: 3528 bytes of 16-bit mono at 44100 Hz are 1764
    // frames, or 0.04 s.
    double seconds = static_cast<double>(bytes) / (SDL_AUDIO_BITSIZE(wav.format) / 8) / wav.channels / wav.freq;
    SDL_FreeWAV(data);
    auto effect = Capture([&](AudioDevice& d) { d.PlayOneShot(d.CreateVoice(), Clip(name)); },
                          static_cast<int>(seconds * 1000) + 300);
    // Silence before the effect starts would lower its average, so measuring begins at the first
    // sample that is not zero.
    auto first = std::find_if(effect.begin(), effect.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, effect.end()) << "nothing was written";
    double effectDb = rmsDb(effect, static_cast<size_t>(first - effect.begin()),
                            static_cast<size_t>(seconds * 44100) * 2);
    // A gap of 3 dB is about twice the mean power.
    EXPECT_GE(effectDb, musicDb + 3) << "effect " << effectDb << " dBFS, music " << musicDb << " dBFS";
  }
}

}  // namespace
}  // namespace nf
