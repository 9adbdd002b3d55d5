#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"
#include "tests/app/run_program.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// Runs the real program with `args` and SDL's disk audio driver writing to
// `audioFile`, in a window on SDL's dummy video driver (a driver the user
// names, so no display is needed), and returns its exit code.
int RunWithDiskAudio(const fs::path& dataDir, const fs::path& audioFile, std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("XDG_STATE_HOME", (dataDir / "state").c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    args.insert(args.end(), {"--data-dir", dataDir.string()});
    std::vector<char*> argv{const_cast<char*>(NINEFOLD_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(NINEFOLD_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peak sample (16-bit) of about a second of frames in a window.
double PeakOfARun(const fs::path& dataDir, const fs::path& audioFile) {
  EXPECT_EQ(RunWithDiskAudio(dataDir, audioFile, {"--frames", "60", "--window", "360x640"}), 0);
  std::ifstream in(audioFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<double>(s)));
  }
  return bytes.empty() ? -1 : peak;
}

TEST(ProgramAudioTest, TheMusicReachesTheDeviceAndMutedMusicIsSilent) {
  Log::SetQuiet(true);
  fs::path dir = fs::temp_directory_path() / ("nf_audio_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  double playing = PeakOfARun(dir, dir / "music.raw");
  if (playing < 0) GTEST_SKIP() << "SDL's disk audio driver wrote nothing here";
  EXPECT_GT(playing, 500);
  {
    auto store = KeyValueStore::Open(dir / "ninefold.sqlite");
    store->SetInt("isMusicMute", 1);
  }
  double muted = PeakOfARun(dir, dir / "muted.raw");
  EXPECT_EQ(muted, 0);
  fs::remove_all(dir);
  Log::SetQuiet(false);
}

// Headless means no sound device, whether the frames are drawn or not: the
// disk driver, which any opened device would write to, writes nothing.
TEST(ProgramAudioTest, AHeadlessRunOpensNoSoundDevice) {
  Log::SetQuiet(true);
  fs::path dir = fs::temp_directory_path() / ("nf_audio_headless_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "drawn" : "undrawn");
    fs::path audio = dir / (drawn ? "drawn.raw" : "undrawn.raw");
    std::vector<std::string> args{"--headless", "--frames", "60"};
    if (drawn) args.insert(args.end(), {"--screenshot", (dir / "shot.png").string()});
    EXPECT_EQ(RunWithDiskAudio(dir, audio, args), 0);
    EXPECT_FALSE(fs::exists(audio));
  }
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
  fs::remove_all(dir);
  Log::SetQuiet(false);
}

// Without a sound device a window run says so in one line of its own, and
// the sound library's complaints stay off the terminal.
TEST(ProgramAudioTest, NoSoundDeviceIsOneLineOfTheGamesOwn) {
  fs::path dir = test::FreshFolder("nf_no_sound");
  // A sound card that does not exist: ALSA fails on any machine, and says so at length.
  auto run = test::RunProgram(NINEFOLD_BINARY, {"--frames", "10", "--window", "360x640", "--data-dir", (dir / "data").string()},
                              dir, dir,
                              {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CARD", "nf-no-such-card"},
                               {"XDG_STATE_HOME", (dir / "state").string()}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.rfind("warning: no sound", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nf
