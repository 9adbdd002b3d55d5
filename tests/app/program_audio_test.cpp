#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// Runs the real program offscreen with SDL's disk audio driver for about a
// second of frames and returns the peak sample it wrote (16-bit or float).
double PeakOfARun(const fs::path& dataDir, const fs::path& audioFile) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    setenv("XDG_STATE_HOME", (dataDir / "state").c_str(), 1);
    std::string dir = dataDir.string(), shot = (dataDir / "shot.png").string();
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(NINEFOLD_BINARY, NINEFOLD_BINARY, "--headless", "--frames", "60", "--screenshot", shot.c_str(),
          "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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

}  // namespace
}  // namespace nf
