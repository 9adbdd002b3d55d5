#include "app/balance.h"

#include <fmt/format.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/asset_root.h"
#include "app/options.h"
#include "data/game_data_manager.h"
#include "engine/random.h"
#include "startup/loading_logic.h"

extern char** environ;

namespace nf {
namespace fs = std::filesystem;
namespace {

// A game the player never loses is cut here, as --autoplay cuts it.
constexpr int MAX_MOVES_PER_GAME = 20000;
const char* const TABLE_FILES[3] = {"BaseShapeConfig.txt", "NormalShapeConfig.txt", "HardShapeConfig.txt"};

// Nearest-rank percentile of sorted values.
template <class T>
T Percentile(const std::vector<T>& sorted, double p) {
  if (sorted.empty()) return T{};
  size_t rank = static_cast<size_t>(p * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

template <class T>
std::string Spread(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (T v : values) sum += static_cast<double>(v);
  double mean = values.empty() ? 0 : sum / static_cast<double>(values.size());
  return fmt::format("mean {:.0f}  median {}  p10 {}  p90 {}", mean, Percentile(values, 0.5), Percentile(values, 0.1),
                     Percentile(values, 0.9));
}

// The tools folder beside the asset folder of a source or build tree.
fs::path FindReportScript() {
  std::error_code ec;
  std::vector<fs::path> candidates;
  fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(binary.parent_path().parent_path() / "tools" / "balance-report");
    fs::path assets = fs::canonical(binary.parent_path() / "assets", ec);
    if (!ec) candidates.push_back(assets.parent_path() / "tools" / "balance-report");
  }
  for (const fs::path& p : candidates)
    if (fs::is_regular_file(p, ec)) return p;
  return {};
}

// Runs `python3 SCRIPT DIR` with no shell between: the folder is handed over
// as one argument whatever it holds. Debian's own python3 first, the one its
// python3-matplotlib belongs to, whatever else PATH puts before it.
bool RunReportScript(const fs::path& script, const fs::path& dir, std::string& error) {
  std::error_code ec;
  std::string python = fs::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
  std::string scriptArg = script.string(), dirArg = dir.string();
  char* argv[] = {python.data(), scriptArg.data(), dirArg.data(), nullptr};
  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv, environ); rc != 0) {
    error = fmt::format("cannot run python3: {}", std::strerror(rc));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "lost the report script";
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = fmt::format("{} failed (is python3-matplotlib installed? tools/install-deps --report)", scriptArg);
    return false;
  }
  return true;
}

bool WriteReportFiles(const fs::path& dir, const ShapeCatalog& catalog, const std::vector<GameStats>& games,
                      const std::string& summary, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = fmt::format("cannot make the report folder {}: {}", dir.string(), ec.message());
    return false;
  }
  std::ofstream csv(dir / "games.csv", std::ios::binary | std::ios::trunc);
  csv << "game,seed,score,moves,level,level1_move,level2_move,moves_l0,moves_l1,moves_l2,groups_l0,groups_l1,"
         "groups_l2,clearing_moves,mean_combo,longest_combo,end_combo,capped,stuck\n";
  for (const GameStats& g : games) {
    std::string stuck;
    for (int id : g.stuck) stuck += (stuck.empty() ? "" : " ") + catalog.Name(id);
    csv << fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{:.3f},{},{},{},{}\n", g.number, g.seed, g.score,
                       g.moves, g.level, g.levelMove[0], g.levelMove[1], g.movesAt[0], g.movesAt[1], g.movesAt[2],
                       g.groupsAt[0], g.groupsAt[1], g.groupsAt[2], g.clearingMoves,
                       g.clearingMoves ? static_cast<double>(g.comboSum) / g.clearingMoves : 0.0, g.longestCombo,
                       g.endCombo, g.capped ? 1 : 0, stuck);
  }
  std::ofstream shapes(dir / "shapes.csv", std::ios::binary | std::ios::trunc);
  shapes << "shape,table,index,sketch,dealt,stuck,stuck_rate\n";
  for (int id = 0; id < catalog.Size(); ++id) {
    int64_t dealt = 0, stuck = 0;
    for (const GameStats& g : games) {
      dealt += g.dealt[static_cast<size_t>(id)];
      stuck += std::count(g.stuck.begin(), g.stuck.end(), id);
    }
    shapes << fmt::format("{},{},{},{},{},{},{:.5f}\n", catalog.Name(id), catalog.At(id).table, catalog.At(id).index,
                          catalog.At(id).Sketch(), dealt, stuck,
                          dealt ? static_cast<double>(stuck) / static_cast<double>(dealt) : 0.0);
  }
  std::ofstream(dir / "summary.txt", std::ios::binary | std::ios::trunc) << summary;
  if (!csv || !shapes) {
    error = "cannot write the report files in " + dir.string();
    return false;
  }
  return true;
}

}  // namespace

bool ReadShapeTables(const fs::path& folder, std::array<ShapeSet, 3>& tables, std::string& error) {
  for (size_t t = 0; t < 3; ++t) {
    fs::path file = folder / TABLE_FILES[t];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = "cannot read the shape table " + file.string();
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    tables[t] = SpecShapeConfig(LoadingLogic::SplitShapeLines(text.str())).SpecShapeList();
  }
  return true;
}

GameStats PlayOneGame(const ShapeCatalog& catalog, Strategy strategy, uint64_t seed, int32_t comboCount) {
  GameStats stats;
  stats.seed = seed;
  stats.dealt.assign(static_cast<size_t>(catalog.Size()), 0);
  GameModel game(catalog, GameDataManager::Instance(), seed, comboCount);
  PlayerOfGame player(strategy, seed);
  auto countDeal = [&] {
    for (const GameModel::Slot& s : game.Slots())
      if (s.Waiting()) ++stats.dealt[static_cast<size_t>(s.item)];
  };
  countDeal();
  while (!game.Over()) {
    if (game.Moves() >= MAX_MOVES_PER_GAME) {
      stats.capped = true;
      break;
    }
    // What --autoplay hands its player: the pieces the placement check left bright.
    Hand hand{};
    for (int i = 0; i < 3; ++i)
      if (game.Fits(i)) hand[static_cast<size_t>(i)] = &game.ShapeIn(i);
    std::optional<Placement> choice = player.Choose(game.GetBoard(), hand);
    if (!choice) break;
    const int32_t level = game.Level();
    GameModel::MoveOutcome out = game.Play(choice->slot, choice->anchor);
    ++stats.movesAt[static_cast<size_t>(level)];
    stats.groupsAt[static_cast<size_t>(level)] += out.groups;
    if (out.groups > 0) {
      ++stats.clearingMoves;
      stats.comboSum += out.clear.comboCount;
      stats.longestCombo = std::max(stats.longestCombo, out.clear.comboCount);
    }
    if (out.dealt) {
      countDeal();
      for (int l = 1; l <= 2; ++l)
        if (game.Level() >= l && stats.levelMove[static_cast<size_t>(l - 1)] < 0)
          stats.levelMove[static_cast<size_t>(l - 1)] = game.Moves();
    }
  }
  stats.score = game.Score();
  stats.moves = game.Moves();
  stats.level = game.Level();
  stats.endCombo = game.ComboCount();
  for (const GameModel::Slot& s : game.Slots())
    if (s.Waiting()) stats.stuck.push_back(s.item);
  return stats;
}

std::vector<GameStats> PlayGames(const ShapeCatalog& catalog, Strategy strategy, uint64_t runSeed, int games,
                                 int threads) {
  std::vector<GameStats> out(static_cast<size_t>(std::max(games, 0)));
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < games;) {
      GameStats g = PlayOneGame(catalog, strategy, Random::GameSeed(runSeed, static_cast<uint64_t>(i + 1)));
      g.number = i + 1;
      out[static_cast<size_t>(i)] = std::move(g);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < std::max(threads, 1); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return out;
}

int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string BalanceSummary(const ShapeCatalog& catalog, const std::vector<GameStats>& games,
                           const BalanceOptions& options, int threads, double seconds) {
  std::string s;
  s += fmt::format("ninefold balance: {} games, player {}, seed {}, tables {}\n", games.size(),
                   StrategyName(options.strategy), options.seed, options.tables.string());
  s += fmt::format("  ({} threads, {:.2f} s)\n", threads, seconds);
  std::vector<int32_t> scores;
  std::vector<int> moves;
  std::array<int, 3> reached{};
  int32_t highest = 0;
  int64_t comboSum = 0, clearing = 0, longest = 0, capped = 0;
  std::map<int, int> causes;  // shape -> games that ended with it waiting
  for (const GameStats& g : games) {
    scores.push_back(g.score);
    moves.push_back(g.moves);
    for (int l = 0; l <= g.level && l < 3; ++l) ++reached[static_cast<size_t>(l)];
    highest = std::max(highest, g.level);
    comboSum += g.comboSum;
    clearing += g.clearingMoves;
    longest += g.longestCombo;
    capped += g.capped;
    std::vector<int> seen;
    for (int id : g.stuck)
      if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
        seen.push_back(id);
        ++causes[id];
      }
  }
  const double n = games.empty() ? 1.0 : static_cast<double>(games.size());
  s += "  score   " + Spread(scores) + "\n";
  s += "  moves   " + Spread(moves) + "\n";
  s += fmt::format("  level   highest {}; games reaching level 0 {:.1f}%, level 1 {:.1f}%, level 2 {:.1f}%\n", highest,
                   100 * reached[0] / n, 100 * reached[1] / n, 100 * reached[2] / n);
  s += fmt::format("  combo   mean {:.2f} at a clearing move ({:.1f} clearing moves a game); mean longest run {:.1f}\n",
                   clearing ? static_cast<double>(comboSum) / static_cast<double>(clearing) : 0.0,
                   static_cast<double>(clearing) / n, static_cast<double>(longest) / n);
  if (capped) s += fmt::format("  {} games stopped at {} moves without a game over\n", capped, MAX_MOVES_PER_GAME);
  std::vector<std::pair<int, int>> ranked(causes.begin(), causes.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.second > b.second; });
  s += "  game over most often with these shapes left waiting (share of games):\n";
  for (size_t i = 0; i < ranked.size() && i < 5; ++i)
    s += fmt::format("    {:<10} {:<16} {:5.1f}%\n", catalog.Name(ranked[i].first),
                     catalog.At(ranked[i].first).Sketch(), 100 * ranked[i].second / n);
  return s;
}

BalanceOptions BalanceOptionsFrom(const ProgramOptions& o) {
  BalanceOptions b;
  b.games = o.balance;
  b.seed = o.seed.value_or(1);
  b.strategy = o.player;
  b.tables = o.tables.empty() ? FindAssetRoot(o.assets) / "Excels" : fs::path(o.tables);
  b.report = o.report;
  b.jobs = o.jobs;
  return b;
}

int RunBalance(const BalanceOptions& options) {
  std::array<ShapeSet, 3> tables;
  std::string error;
  if (!ReadShapeTables(options.tables, tables, error)) {
    std::fprintf(stderr, "ninefold: %s\n", error.c_str());
    return 1;
  }
  std::optional<ShapeCatalog> catalog;
  try {
    catalog.emplace(tables);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ninefold: %s in %s\n", e.what(), options.tables.string().c_str());
    return 1;
  }
  const int threads = options.jobs > 0 ? options.jobs : UsableCores();
  auto start = std::chrono::steady_clock::now();
  std::vector<GameStats> games = PlayGames(*catalog, options.strategy, options.seed, options.games, threads);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string summary = BalanceSummary(*catalog, games, options, threads, seconds);
  std::fputs(summary.c_str(), stdout);
  std::fflush(stdout);
  if (options.report.empty()) return 0;
  if (!WriteReportFiles(options.report, *catalog, games, summary, error)) {
    std::fprintf(stderr, "ninefold: %s\n", error.c_str());
    return 1;
  }
  fs::path script = FindReportScript();
  if (script.empty()) {
    std::fprintf(stderr,
                 "ninefold: wrote games.csv and shapes.csv in %s; draw the page with tools/balance-report %s "
                 "from the source tree\n",
                 options.report.string().c_str(), options.report.string().c_str());
    return 0;
  }
  if (!RunReportScript(script, options.report, error)) {
    std::fprintf(stderr, "ninefold: %s\n", error.c_str());
    return 1;
  }
  std::printf("report: %s\n", (options.report / "index.html").string().c_str());
  return 0;
}

}  // namespace nf
