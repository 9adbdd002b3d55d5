/*
 * Plays many games on the rules' model alone, spread over threads, and turns them into a terminal
 * summary and, on request, a report folder. RunBalance leads the way: it loads the shape tables,
 * has PlayGames produce one GameStats for each game, and passes these to the summary, the
 * comparison with a baseline and the CSV writers, before a Python script draws the page. Each game
 * depends only on its own seed and the tables, so the figures do not change with the number of
 * threads. Failures travel up as text in `error`, and RunBalance prints them and returns 1.
 */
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
#include "app/balance_compare.h"
#include "app/options.h"
#include "data/game_data_manager.h"
#include "data/shape_table_check.h"
#include "engine/random.h"
#include "startup/loading_logic.h"

// POSIX leaves this declaration to the program. It is handed to the report script so that the
// child inherits the environment.
extern char** environ;

namespace nf {
namespace fs = std::filesystem;
namespace {

// A game the player never loses is cut here, as --autoplay cuts it.
constexpr int MAX_MOVES_PER_GAME = 20000;
// The position is the table's number: 0 base, 1 normal, 2 hard. The constants below read the
// catalog's tables in the same order.
const char* const TABLE_FILES[3] = {"BaseShapeConfig.txt", "NormalShapeConfig.txt", "HardShapeConfig.txt"};

// Nearest-rank percentile of sorted values.
template <class T>
T Percentile(const std::vector<T>& sorted, double p) {
  // Also keeps the clamp below valid, as its upper bound must not be less than 1.
  if (sorted.empty()) return T{};
  // Adding just under 1 and truncating rounds up, yet leaves a whole product alone. Five values at
  // 0.5 give 2.5, so rank 3, the middle one; ten values at 0.1 give exactly rank 1. With an even
  // count the median is the lower of the middle two.
  size_t rank = static_cast<size_t>(p * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

// Takes a copy because the percentiles need sorted values, which leaves the caller's list in game
// order. An empty list yields zeros throughout.
template <class T>
std::string Spread(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (T v : values) sum += static_cast<double>(v);
  double mean = values.empty() ? 0 : sum / static_cast<double>(values.size());
  return fmt::format("mean {:.0f}  median {}  p10 {}  p90 {}", mean, Percentile(values, 0.5), Percentile(values, 0.1),
                     Percentile(values, 0.9));
}

// The report's drawing script: the tools folder beside the asset folder of
// a source or build tree, or the copy an installed tree keeps in
// share/ninefold-tools beside the binary's folder.
fs::path FindReportScript() {
  std::error_code ec;
  std::vector<fs::path> candidates;
  fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(binary.parent_path().parent_path() / "tools" / "balance-report");
    // Resolves links, so a build tree whose assets folder is a link leads back to the source tree,
    // and its tools folder is found beside the real assets. A failure here drops only this
    // candidate.
    fs::path assets = fs::canonical(binary.parent_path() / "assets", ec);
    if (!ec) candidates.push_back(assets.parent_path() / "tools" / "balance-report");
    candidates.push_back(binary.parent_path().parent_path() / "share" / "ninefold-tools" / "balance_report.py");
  }
  for (const fs::path& p : candidates)
    if (fs::is_regular_file(p, ec)) return p;
  // An empty path means not found, which RunBalance reports without failing the run.
  return {};
}

// Runs `python3 SCRIPT DIR` with no shell between: the folder is handed over
// as one argument whatever it holds. Debian's own python3 first, the one its
// python3-matplotlib belongs to, whatever else PATH puts before it.
bool RunReportScript(const fs::path& script, const fs::path& dir, std::string& error) {
  std::error_code ec;
  std::string python = fs::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
  std::string scriptArg = script.string(), dirArg = dir.string();
  // The array points into the three strings above, so they must stay alive and unchanged until the
  // child has been started.
  char* argv[] = {python.data(), scriptArg.data(), dirArg.data(), nullptr};
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno, hence strerror(rc). PATH is searched
  // only for a name without a slash, so the full path is used as it is.
  if (int rc = posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv, environ); rc != 0) {
    error = fmt::format("cannot run python3: {}", std::strerror(rc));
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended; only other errors give up.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "lost the report script";
      return false;
    }
  }
  // A script killed by a signal has no exit code, so that is tested first and counts as a failure
  // too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = fmt::format("{} failed (is python3-matplotlib installed? tools/install-deps --report)", scriptArg);
    return false;
  }
  return true;
}

// games.csv, shapes.csv, combos.csv and progress.csv of one run in `dir`.
bool WriteRunFiles(const fs::path& dir, const ShapeCatalog& catalog, const std::vector<GameStats>& games,
                   std::string& error) {
  std::error_code ec;
  // A folder that already exists is no error, so a report can be written again over an older one.
  fs::create_directories(dir, ec);
  if (ec) {
    error = fmt::format("cannot make the report folder {}: {}", dir.string(), ec.message());
    return false;
  }
  std::ofstream csv(dir / "games.csv", std::ios::binary | std::ios::trunc);
  csv << "game,seed,score,moves,level,level1_move,level2_move,moves_l0,moves_l1,moves_l2,groups_l0,groups_l1,"
         "groups_l2,clearing_moves,mean_combo,longest_combo,end_combo,capped,stuck\n";
  for (const GameStats& g : games) {
    // The names are joined with spaces to stay within one CSV field. A shape left waiting in two
    // slots is listed twice.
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
    // Both sums count pieces, not games: two copies left waiting in one game add 2. With 3 stuck
    // out of 200 dealt the rate is 0.01500, and a shape that was never dealt gets 0 instead of a
    // division by zero.
    int64_t dealt = 0, stuck = 0;
    for (const GameStats& g : games) {
      dealt += g.dealt[static_cast<size_t>(id)];
      stuck += std::count(g.stuck.begin(), g.stuck.end(), id);
    }
    shapes << fmt::format("{},{},{},{},{},{},{:.5f}\n", catalog.Name(id), catalog.At(id).table, catalog.At(id).index,
                          catalog.At(id).Sketch(), dealt, stuck,
                          dealt ? static_cast<double>(stuck) / static_cast<double>(dealt) : 0.0);
  }
  std::ofstream combos(dir / "combos.csv", std::ios::binary | std::ios::trunc);
  combos << "combo,clearing_moves\n";
  // PlayOneGame clamps longer combos into the last bin, so that row means its number or more.
  std::array<int64_t, COMBO_BINS> bins{};
  for (const GameStats& g : games)
    for (size_t c = 0; c < g.combos.size() && c < bins.size(); ++c) bins[c] += g.combos[c];
  for (size_t c = 1; c < bins.size(); ++c) combos << fmt::format("{},{}\n", c, bins[c]);
  // The score after move m of the games that made it: their spread.
  std::ofstream progress(dir / "progress.csv", std::ios::binary | std::ios::trunc);
  progress << "move,games,score_p10,score_median,score_p90\n";
  size_t longest = 0;
  for (const GameStats& g : games) longest = std::max(longest, g.scoreAfter.size());
  std::vector<int32_t> at;
  // Games that ended earlier drop out of the later rows. With games of 3 and 5 moves, row 4
  // describes one game, so the spread there is that of the survivors alone.
  for (size_t m = 0; m < longest; ++m) {
    at.clear();
    for (const GameStats& g : games)
      if (m < g.scoreAfter.size()) at.push_back(g.scoreAfter[m]);
    std::sort(at.begin(), at.end());
    progress << fmt::format("{},{},{},{},{}\n", m + 1, at.size(), Percentile(at, 0.1), Percentile(at, 0.5),
                            Percentile(at, 0.9));
  }
  // A stream that failed to open or write stays in its failed state and ignores further output, so
  // there is no need to test after each row.
  if (!csv || !shapes || !combos || !progress) {
    error = "cannot write the report files in " + dir.string();
    return false;
  }
  return true;
}

bool WriteText(const fs::path& file, const std::string& text, std::string& error) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

// The rules' numbers and the tables' sizes, as the run used them.
std::string ConstantsLine(const ShapeCatalog& catalog) {
  // clearBlockScore is the value of one cell and a group has nine, so 10 a cell is shown as 90 a
  // group.
  const GameDataManager& data = GameDataManager::Instance();
  return fmt::format(
      "  rules   level 1 at {} points, level 2 at {}; {} a block, {} a cleared group, {} a combo step; "
      "{} base, {} normal, {} hard shapes\n",
      data.DifficultyData[0], data.DifficultyData[1], data.addBlockScore, data.clearBlockScore * 9,
      data.comboBlockScore, catalog.Table(0).size(), catalog.Table(1).size(), catalog.Table(2).size());
}

// constants.csv: name,value of every number of the rules the run used.
std::string ConstantsCsv(const ShapeCatalog& catalog) {
  const GameDataManager& data = GameDataManager::Instance();
  return fmt::format(
      "name,value\nlevel1_threshold,{}\nlevel2_threshold,{}\nblock_points,{}\ncleared_cell_points,{}\n"
      "group_points,{}\ncombo_step_points,{}\nbase_shapes,{}\nnormal_shapes,{}\nhard_shapes,{}\n",
      data.DifficultyData[0], data.DifficultyData[1], data.addBlockScore, data.clearBlockScore,
      data.clearBlockScore * 9, data.comboBlockScore, catalog.Table(0).size(), catalog.Table(1).size(),
      catalog.Table(2).size());
}

// The catalog of a folder's tables, or an error for the terminal.
std::optional<ShapeCatalog> LoadCatalog(const fs::path& folder, std::string& error) {
  std::array<ShapeSet, 3> tables;
  if (!ReadShapeTables(folder, tables, error)) return std::nullopt;
  try {
    // The catalog's constructor can throw; its message is joined with the folder's name here, so
    // callers have only the returned optional to test.
    return ShapeCatalog(tables);
  } catch (const std::exception& e) {
    error = fmt::format("{} in {}", e.what(), folder.string());
    return std::nullopt;
  }
}

}  // namespace

bool ReadShapeTables(const fs::path& folder, std::array<ShapeSet, 3>& tables, std::string& error, bool strict) {
  std::vector<std::string> problems;
  for (size_t t = 0; t < 3; ++t) {
    fs::path file = folder / TABLE_FILES[t];
    std::ifstream in(file, std::ios::binary);
    // An unreadable file stops the reading at once, while the problems of a strict check are
    // gathered over all three files, so that one run shows the whole list.
    if (!in) {
      error = "cannot read the shape table " + file.string();
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (strict)
      for (const TableProblem& p : CheckShapeTable(text.str()).problems)
        problems.push_back(DescribeProblem(file.string(), p));
    // Stored even when the strict check found problems, so `tables` means something only when the
    // function returns true.
    tables[t] = SpecShapeConfig(LoadingLogic::SplitShapeLines(text.str())).SpecShapeList();
  }
  if (!problems.empty()) {
    error = fmt::format("the shape tables in {} have {} problem{}:", folder.string(), problems.size(),
                        problems.size() == 1 ? "" : "s");
    for (const std::string& p : problems) error += "\n  " + p;
    return false;
  }
  return true;
}

GameStats PlayOneGame(const ShapeCatalog& catalog, Strategy strategy, uint64_t seed, int32_t comboCount) {
  GameStats stats;
  stats.seed = seed;
  // Indexed by the shape's number in the catalog, hence one counter for each shape.
  stats.dealt.assign(static_cast<size_t>(catalog.Size()), 0);
  stats.combos.assign(COMBO_BINS, 0);
  GameModel game(catalog, GameDataManager::Instance(), seed, comboCount);
  PlayerOfGame player(strategy, seed);
  // Counts whatever is waiting, so it runs only at the start and after a move that brought a deal.
  // Called after every move, it would count the pieces still waiting again.
  auto countDeal = [&] {
    for (const GameModel::Slot& s : game.Slots())
      if (s.Waiting()) ++stats.dealt[static_cast<size_t>(s.item)];
  };
  countDeal();
  while (!game.Over()) {
    // Tested before the move, so a capped game has exactly this many moves.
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
    // Read before the move, which may itself raise the level: the move that takes a game from
    // level 0 to 1 is still counted under level 0.
    const int32_t level = game.Level();
    GameModel::MoveOutcome out = game.Play(choice->slot, choice->anchor);
    ++stats.movesAt[static_cast<size_t>(level)];
    stats.groupsAt[static_cast<size_t>(level)] += out.groups;
    stats.scoreAfter.push_back(game.Score());
    if (out.groups > 0) {
      ++stats.clearingMoves;
      stats.comboSum += out.clear.comboCount;
      stats.longestCombo = std::max(stats.longestCombo, out.clear.comboCount);
      // The clamp keeps the index inside the array; the last bin takes in all longer combos.
      ++stats.combos[static_cast<size_t>(std::clamp(out.clear.comboCount, 0, COMBO_BINS - 1))];
    }
    if (out.dealt) {
      countDeal();
      // Noted only after a deal, and only the first time, as a negative entry means not reached
      // yet. A game that goes from level 0 straight to 2 gets the same move number for both.
      for (int l = 1; l <= 2; ++l)
        if (game.Level() >= l && stats.levelMove[static_cast<size_t>(l - 1)] < 0)
          stats.levelMove[static_cast<size_t>(l - 1)] = game.Moves();
    }
  }
  stats.score = game.Score();
  stats.moves = game.Moves();
  stats.level = game.Level();
  stats.endCombo = game.ComboCount();
  // Pieces still waiting when the loop ends; the same shape may appear more than once.
  for (const GameModel::Slot& s : game.Slots())
    if (s.Waiting()) stats.stuck.push_back(s.item);
  return stats;
}

std::vector<GameStats> PlayGames(const ShapeCatalog& catalog, Strategy strategy, uint64_t runSeed, int games,
                                 int threads) {
  // Sized in full before a thread starts and never resized, so each game can be stored in its own
  // element without a lock.
  std::vector<GameStats> out(static_cast<size_t>(std::max(games, 0)));
  std::atomic<int> next{0};
  auto work = [&] {
    // The atomic counter gives out each index once, and a thread that is done with a short game
    // simply takes the next. Indexes start at 0 but games at 1, so index 0 is seeded and numbered
    // as game 1.
    for (int i; (i = next.fetch_add(1)) < games;) {
      GameStats g = PlayOneGame(catalog, strategy, Random::GameSeed(runSeed, static_cast<uint64_t>(i + 1)));
      g.number = i + 1;
      out[static_cast<size_t>(i)] = std::move(g);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 4 threads mean 3 in the pool. Zero or less
  // still leaves the caller to play every game.
  for (int t = 1; t < std::max(threads, 1); ++t) pool.emplace_back(work);
  work();
  // The workers refer to this function's local variables, so all must have ended before it
  // returns.
  for (std::thread& t : pool) t.join();
  return out;
}

int UsableCores() {
  cpu_set_t set;
  // The affinity mask counts the cores this process may run on, which can be fewer than the
  // machine has.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell, so at least 1 is returned.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string BalanceSummary(const ShapeCatalog& catalog, const std::vector<GameStats>& games,
                           const BalanceOptions& options) {
  std::string s;
  s += fmt::format("ninefold balance: {} games, player {}, seed {}, tables {}\n", games.size(),
                   StrategyName(options.strategy), options.seed, options.tables.string());
  std::vector<int32_t> scores;
  std::vector<int> moves;
  std::array<int, 3> reached{};
  int32_t highest = 0;
  int64_t comboSum = 0, clearing = 0, longest = 0, capped = 0;
  std::map<int, int> causes;  // shape -> games that ended with it waiting
  for (const GameStats& g : games) {
    scores.push_back(g.score);
    moves.push_back(g.moves);
    // Counts a game for each level up to its last, so the shares nest: a game that ended at level
    // 2 appears under 0, 1 and 2.
    for (int l = 0; l <= g.level && l < 3; ++l) ++reached[static_cast<size_t>(l)];
    highest = std::max(highest, g.level);
    comboSum += g.comboSum;
    clearing += g.clearingMoves;
    longest += g.longestCombo;
    capped += g.capped;
    // Counts a shape once for each game, however many copies were waiting, so its share cannot
    // pass 100%. The stuck column of shapes.csv counts every copy instead.
    std::vector<int> seen;
    for (int id : g.stuck)
      if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
        seen.push_back(id);
        ++causes[id];
      }
  }
  // Stands in for the number of games when there are none, so that the divisions below give 0.
  const double n = games.empty() ? 1.0 : static_cast<double>(games.size());
  s += "  score   " + Spread(scores) + "\n";
  s += "  moves   " + Spread(moves) + "\n";
  s += fmt::format("  level   highest {}; games reaching level 0 {:.1f}%, level 1 {:.1f}%, level 2 {:.1f}%\n", highest,
                   100 * reached[0] / n, 100 * reached[1] / n, 100 * reached[2] / n);
  // The mean is taken over all clearing moves together, so long games weigh more than short ones.
  s += fmt::format("  combo   mean {:.2f} at a clearing move ({:.1f} clearing moves a game); mean longest run {:.1f}\n",
                   clearing ? static_cast<double>(comboSum) / static_cast<double>(clearing) : 0.0,
                   static_cast<double>(clearing) / n, static_cast<double>(longest) / n);
  if (capped) s += fmt::format("  {} games stopped at {} moves without a game over\n", capped, MAX_MOVES_PER_GAME);
  std::vector<std::pair<int, int>> ranked(causes.begin(), causes.end());
  // The pairs come out of the map in order of shape number, and the stable sort keeps that order
  // among equal counts, so the list does not vary between runs.
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.second > b.second; });
  s += "  game over most often with these shapes left waiting (share of games):\n";
  for (size_t i = 0; i < ranked.size() && i < 5; ++i)
    s += fmt::format("    {:<28} {:5.1f}%\n", catalog.Name(ranked[i].first), 100 * ranked[i].second / n);
  s += ConstantsLine(catalog);
  return s;
}

BalanceOptions BalanceOptionsFrom(const ProgramOptions& o) {
  BalanceOptions b;
  b.games = o.balance;
  b.seed = o.seed.value_or(1);
  b.strategy = o.player;
  // FindAssetRoot throws when it finds no folder, so it is asked only when the shipped tables are
  // needed. A run that names its own tables works without any asset folder.
  const fs::path shipped = o.tables.empty() || (o.baseline && o.baseline->empty())
                               ? FindAssetRoot(o.assets) / "Excels"
                               : fs::path();
  b.tables = o.tables.empty() ? shipped : fs::path(o.tables);
  b.report = o.report;
  b.jobs = o.jobs;
  // Three cases: no baseline leaves the field unset, an empty value means the shipped tables, and
  // anything else is a folder.
  if (o.baseline) b.baseline = o.baseline->empty() ? shipped : fs::path(*o.baseline);
  // By default both sides share the seed, so game K starts from the same seed on each.
  b.baselineSeed = o.baselineSeed.value_or(b.seed);
  return b;
}

int RunBalance(const BalanceOptions& options) {
  std::string error;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "ninefold: %s\n", message.c_str());
    return 1;
  };
  std::optional<ShapeCatalog> catalog = LoadCatalog(options.tables, error);
  if (!catalog) return fail(error);
  std::optional<ShapeCatalog> baseCatalog;
  // Loaded before any game is played, so a bad baseline folder is reported at once and not after a
  // long run.
  if (options.baseline) {
    baseCatalog = LoadCatalog(*options.baseline, error);
    if (!baseCatalog) return fail(error);
  }
  const int threads = options.jobs > 0 ? options.jobs : UsableCores();
  auto start = std::chrono::steady_clock::now();
  std::vector<GameStats> games = PlayGames(*catalog, options.strategy, options.seed, options.games, threads);
  std::string summary = BalanceSummary(*catalog, games, options);
  std::vector<GameStats> baseGames;
  std::optional<Comparison> comparison;
  if (baseCatalog) {
    baseGames = PlayGames(*baseCatalog, options.strategy, options.baselineSeed, options.games, threads);
    comparison = CompareRuns(*catalog, games, *baseCatalog, baseGames, options.seed ^ options.baselineSeed, threads);
    // Replaces the single run's summary built above, as a comparison has a layout of its own.
    summary = fmt::format(
        "ninefold balance: {} games each, player {}\n  new       tables {}, seed {}\n  baseline  tables {}, seed {}\n",
        options.games, StrategyName(options.strategy), options.tables.string(), options.seed,
        options.baseline->string(), options.baselineSeed);
    summary += ComparisonSummary(*comparison) + ConstantsLine(*catalog);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The timing is the terminal's alone: the summary file is the same for
  // the same command.
  const size_t firstLine = summary.find('\n') + 1;
  std::string shown = summary.substr(0, firstLine) + fmt::format("  ({} threads, {:.2f} s)\n", threads, seconds) +
                      summary.substr(firstLine);
  std::fputs(shown.c_str(), stdout);
  std::fflush(stdout);
  if (options.report.empty()) return 0;
  if (!WriteRunFiles(options.report, *catalog, games, error) ||
      !WriteText(options.report / "summary.txt", summary, error) ||
      !WriteText(options.report / "constants.csv", ConstantsCsv(*catalog), error))
    return fail(error);
  if (comparison) {
    std::error_code ec;
    // Removed before the baseline is written: if that fails, no older comparison is left beside
    // the new games.
    fs::remove(options.report / "compare.csv", ec);
    if (!WriteRunFiles(options.report / "baseline", *baseCatalog, baseGames, error) ||
        !WriteText(options.report / "compare.csv", ComparisonCsv(*comparison), error))
      return fail(error);
  } else {
    // A folder that held a comparison before holds a single run now.
    std::error_code ec;
    fs::remove(options.report / "compare.csv", ec);
    fs::remove_all(options.report / "baseline", ec);
  }
  // The CSV files are complete by now, so a missing script still returns 0. A script that runs and
  // fails returns 1, with the files left in place.
  fs::path script = FindReportScript();
  if (script.empty()) {
    std::fprintf(stderr,
                 "ninefold: wrote the report's CSV files in %s; the script that draws the page is missing "
                 "(from a source tree: tools/balance-report %s)\n",
                 options.report.string().c_str(), options.report.string().c_str());
    return 0;
  }
  if (!RunReportScript(script, options.report, error)) return fail(error);
  std::printf("report: %s\n", (options.report / "index.html").string().c_str());
  return 0;
}

}  // namespace nf
