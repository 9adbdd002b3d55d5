/*
 * Starts the real program as a child process, ends it with SIGKILL at random moments and then
 * reads what its save store holds. The first test keeps one data folder for all its rounds, so
 * each start goes on from what the last kill left and the best score must not fall. The second
 * gives each run its own copy of a damaged store and looks for a known best score in it. Both
 * judge a store only after the child is killed and waited for.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"
#include "player/player_config.h"
#include "player/player_data.h"
#include "tests/test_support.h"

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
    // Reached only when execl fails. _exit ends the child without running the test process's exit
    // handlers or flushing its copied output buffers a second time.
    _exit(127);
  }
  return pid;
}

// Checks what a reader finds in the store after a kill.
void ExpectConsistent(const PlayerData& p, int kill) {
  SCOPED_TRACE("after kill " + std::to_string(kill));
  // These are dereferenced below, so a missing one has to end the check here. ASSERT leaves this
  // function only, and the caller goes on.
  ASSERT_TRUE(p.BoardData && p.BoardDataColor && p.TempBlockGroupDataColor);
  EXPECT_GE(p.HistoryScore, p.Score);
  for (int x = 0; x < 81; ++x) {
    // Listed means exactly once: if square 40 stood in the list twice, the count would be 2,
    // listed false, and a non-zero colour there would fail the check.
    bool listed = std::count(p.BoardData->begin(), p.BoardData->end(), x) == 1;
    EXPECT_EQ(listed, (*p.BoardDataColor)[static_cast<size_t>(x)] != 0) << "square " << x;
  }
  // The loop above looks only for 0 to 80, so a stray entry would pass it. Here an 81 in the list
  // makes the size one more than the count and fails.
  EXPECT_EQ(p.BoardData->size(),
            static_cast<size_t>(std::count_if(p.BoardData->begin(), p.BoardData->end(), [](int x) { return x >= 0 && x <= 80; })));
  const ShapeSet deal = p.TempBlockGroupData.value_or(ShapeSet{});
  const std::vector<int32_t> turns = p.TempBlockGroupRotateData.value_or(std::vector<int32_t>{});
  EXPECT_LE(deal.size(), 3u);
  EXPECT_EQ(deal.size(), turns.size());
  for (size_t i = 0; i < 3; ++i) {
    // A slot past the end of the deal is judged like one whose shape is empty: both need colour 0.
    // With a deal of two, slot 2 counts as placed.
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
    // fork gives -1 on failure, and kill with -1 would signal every process this user may signal,
    // so nothing below may run then.
    ASSERT_GT(pid, 0);
    // Into play first (the new game's first save, however long start-up takes
    // on this build), then a random moment.
    for (int i = 0; i < 800 && slot() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    // Once waitpid returns, the child has ended and can write nothing more, so the store opened
    // next holds what the kill left.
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

// A start on a damaged store killed at moments of its first second: the
// damaged copy, or the store made from it, always leads back to the best
// score, which the newest record holds in the damaged store's WAL only.
// The moments come from a logged seed; NINEFOLD_KILL_SEED runs them again.
TEST(KillTest, AStartOnADamagedStoreNeverLosesTheBest) {
  Log::SetQuiet(true);
  fs::path root = fs::temp_directory_path() / ("nf_kill_start_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "fixture");
  PlayerData best = DefaultPlayerData();
  best.HistoryScore = 34170;
  test::MakeDamagedStore(root / "fixture" / "ninefold.sqlite", ToJsonText(best));

  uint32_t seed = std::random_device{}();
  if (const char* again = std::getenv("NINEFOLD_KILL_SEED")) seed = static_cast<uint32_t>(std::stoul(again));
  std::printf("kill moments from seed %u (NINEFOLD_KILL_SEED=%u runs them again)\n", seed, seed);
  RecordProperty("kill_seed", std::to_string(seed));
  std::mt19937 random(seed);
  // Early moments weigh more: the damaged store is dealt with in the first
  // tenth of a second or so.
  auto moment = [&] {
    double u = std::uniform_real_distribution<double>(0, 1)(random);
    // Squaring u crowds the moments towards zero: u = 0.5 gives 250 ms, not 500, and u below about
    // 0.32, nearly a third of the draws, falls within the first 100 ms.
    return std::chrono::microseconds(static_cast<int64_t>(u * u * 1'000'000));
  };
  constexpr int KILLS = 100, AT_ONCE = 10;
  for (int first = 0; first < KILLS; first += AT_ONCE) {
    struct Run {
      fs::path dir;
      pid_t pid;
      std::chrono::steady_clock::time_point at;
    };
    std::vector<Run> runs;
    auto start = std::chrono::steady_clock::now();
    for (int k = first; k < first + AT_ONCE; ++k) {
      fs::path dir = root / std::to_string(k);
      fs::create_directories(dir);
      // The copy needs the -wal file beside the database, for the best score stands there alone.
      // Each run works on its own copy and leaves the fixture as it was.
      for (const char* name : {"ninefold.sqlite", "ninefold.sqlite-wal", "ninefold.sqlite-shm"})
        fs::copy_file(root / "fixture" / name, dir / name);
      pid_t pid = fork();
      if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        execl(NINEFOLD_BINARY, NINEFOLD_BINARY, "--headless", "--frames", "100000", "--data-dir", dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
      }
      ASSERT_GT(pid, 0);
      runs.push_back({dir, pid, start + moment()});
    }
    // One thread does the killing in list order, so the earliest moment has to come first:
    // unsorted, a run due at 20 ms behind one due at 700 ms would live until 700.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.at < b.at; });
    for (const Run& run : runs) {
      std::this_thread::sleep_until(run.at);
      ::kill(run.pid, SIGKILL);
    }
    // The stores are opened only after the whole batch is killed, so the time this takes delays no
    // kill in the batch.
    for (const Run& run : runs) {
      int status = 0;
      ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
      // The next start.
      auto store = KeyValueStore::Open(run.dir / "ninefold.sqlite", PlayerConfig::PreferSalvaged);
      std::string text = store->GetString("player");
      SCOPED_TRACE(run.dir.string() + ", killed " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run.at - start).count()) +
                   " ms into its start");
      ASSERT_FALSE(text.empty()) << "a first run";
      EXPECT_EQ(ReadPlayerRecord(text).record.HistoryScore, 34170);
    }
  }
  fs::remove_all(root);
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
