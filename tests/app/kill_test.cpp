#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "engine/log.h"
#include "engine/store.h"
#include "player/player_data.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// Starts the real program playing on its own, returns its pid.
pid_t StartAutoplay(const fs::path& dataDir, int seed) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    std::string dir = dataDir.string(), s = std::to_string(seed);
    setenv("XDG_STATE_HOME", (dataDir / "state").c_str(), 1);  // its log file stays in the scratch folder
    execl(NINEFOLD_BINARY, NINEFOLD_BINARY, "--headless", "--autoplay", "1000", "--seed", s.c_str(), "--data-dir",
          dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Checks what a reader finds in the store after a kill.
void ExpectConsistent(const PlayerData& p, int kill) {
  SCOPED_TRACE("after kill " + std::to_string(kill));
  ASSERT_TRUE(p.BoardData && p.BoardDataColor && p.TempBlockGroupDataColor);
  EXPECT_GE(p.HistoryScore, p.Score);
  for (int x = 0; x < 81; ++x) {
    bool listed = std::count(p.BoardData->begin(), p.BoardData->end(), x) == 1;
    EXPECT_EQ(listed, (*p.BoardDataColor)[static_cast<size_t>(x)] != 0) << "square " << x;
  }
  EXPECT_EQ(p.BoardData->size(),
            static_cast<size_t>(std::count_if(p.BoardData->begin(), p.BoardData->end(), [](int x) { return x >= 0 && x <= 80; })));
  const ShapeSet deal = p.TempBlockGroupData.value_or(ShapeSet{});
  const std::vector<int32_t> turns = p.TempBlockGroupRotateData.value_or(std::vector<int32_t>{});
  EXPECT_LE(deal.size(), 3u);
  EXPECT_EQ(deal.size(), turns.size());
  for (size_t i = 0; i < 3; ++i) {
    bool placed = i >= deal.size() || deal[i].empty();
    int color = (*p.TempBlockGroupDataColor)[i];
    EXPECT_EQ(placed, color == 0) << "slot " << i;
    if (!placed) {
      EXPECT_TRUE(color >= 1 && color <= 4) << "slot " << i;
    }
    if (i < turns.size()) {
      int turn = turns[i];
      EXPECT_TRUE(placed ? turn == 0 : (turn == 0 || turn == 90 || turn == 180)) << "slot " << i;
    }
  }
}

TEST(KillTest, AKilledProcessLosesNothing) {
  Log::SetQuiet(true);
  fs::path dir = fs::temp_directory_path() / ("nf_kill_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::mt19937 random(20261223);
  int best = 0;
  for (int kill = 0; kill < 20; ++kill) {
    auto slot = [&] { return KeyValueStore::Open(dir / "ninefold.sqlite")->GetString("player"); };
    std::string before = slot();
    pid_t pid = StartAutoplay(dir, kill + 1);
    ASSERT_GT(pid, 0);
    // Into play first (the new game's first save, however long start-up takes
    // on this build), then a random moment.
    for (int i = 0; i < 800 && slot() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    auto store = KeyValueStore::Open(dir / "ninefold.sqlite");
    ASSERT_TRUE(store->Persistent());
    std::string text = store->GetString("player");
    if (text.empty()) continue;  // killed before the first save
    PlayerData record = PlayerDataFromJsonText(text);
    ExpectConsistent(record, kill);
    EXPECT_GE(record.HistoryScore, best) << "the best score went down at kill " << kill;
    best = std::max(best, record.HistoryScore);
    EXPECT_FALSE(store->HasKey("player.corrupt"));
    EXPECT_TRUE(store->KeysWithPrefix("player.corrupt").empty()) << "a killed save was taken for damage";
  }
  EXPECT_GT(best, 0);
  fs::remove_all(dir);
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
