/*
 * Measures how one set of played games differs from a baseline set, and how far that difference
 * could be chance. CompareRuns lays both runs out as columns and computes the figures once with
 * every weight at one, which gives the values shown. It then computes them again for each
 * resample, with the same weights on both runs, and the spread of the differences gives the
 * intervals. The threads only read the shared columns and write separate rows of one array, which
 * is read after they are joined. The two writers at the end turn the finished Comparison into text
 * or CSV.
 */
#include "app/balance_compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <thread>

namespace nf {
namespace {

// Marks a figure that has no value, such as a mean over no games. NaN survives subtraction, so a
// change is missing as soon as one side is. Comparisons with NaN are false, so it has to be tested
// with std::isnan.
constexpr double NOT_A_FIGURE = std::numeric_limits<double>::quiet_NaN();

// The bootstrap's own generator: the same draws on every platform and for
// every thread count (resample b is drawn from a stream of its own).
class SplitMix {
 public:
  explicit SplitMix(uint64_t seed) : state_(seed) {}
  // The state only steps by an odd constant, so it passes through all 2^64 values before one
  // repeats. The shifts and multiplications scatter it, which is why streams may start from seeds
  // that lie close together.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n), without the bias of a remainder.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((static_cast<unsigned __int128>(Next()) * n) >> 64); }

 private:
  uint64_t state_;
};

// x with P(Z <= x) = p for a standard normal Z, by bisection: a few dozen
// evaluations, exact to far below what an interval shows.
double NormalQuantile(double p) {
  // The probability rises with x, so a mid that falls short of p raises lo and any other lowers
  // hi. For p = 0.975 the ends close on about 1.96. Once the precision of a double is used up,
  // further halvings change nothing.
  double lo = -40, hi = 40;
  for (int i = 0; i < 200; ++i) {
    double mid = (lo + hi) / 2;
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// One run's games laid out for weighted figures: a resample is a weight per
// game (how often it was drawn), so no figure needs a copy or a sort.
struct RunColumns {
  int n = 0;
  int shapes = 0;
  // The level moves keep the -1 of a level never reached, and WeightedMean relies on that sign to
  // leave such games out.
  std::vector<double> score, moves, levelMove1, levelMove2;
  // Sorted once per run: the order of the values does not depend on the weights, so a quantile of
  // a resample is a single walk along it.
  std::vector<int> byScore, byMoves;  // game indexes in increasing order of the value
  std::vector<double> comboSum, clearing, longest;
  std::vector<int> level;
  std::vector<char> capped;
  // The count for game i and shape j is at i * shapes + j.
  std::vector<uint32_t> dealt, stuck;  // game-major, `shapes` per game
};

std::vector<int> OrderBy(const std::vector<double>& values) {
  std::vector<int> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
  return order;
}

// Both runs are laid out with id lists of the same length, so column j is the same shape in each.
// An id of -1 stands for a shape this run's catalog lacks: its counts are zero, which makes its
// rate a missing figure later.
RunColumns Columns(const std::vector<GameStats>& games, const std::vector<int>& shapeIds) {
  RunColumns c;
  c.n = static_cast<int>(games.size());
  c.shapes = static_cast<int>(shapeIds.size());
  for (const GameStats& g : games) {
    c.score.push_back(g.score);
    c.moves.push_back(g.moves);
    c.levelMove1.push_back(g.levelMove[0]);
    c.levelMove2.push_back(g.levelMove[1]);
    c.comboSum.push_back(static_cast<double>(g.comboSum));
    c.clearing.push_back(g.clearingMoves);
    c.longest.push_back(g.longestCombo);
    c.level.push_back(g.level);
    c.capped.push_back(g.capped);
    for (int id : shapeIds) {
      c.dealt.push_back(id < 0 ? 0 : static_cast<uint32_t>(g.dealt[static_cast<size_t>(id)]));
      // Counted, not just looked up: one shape can wait in several slots at game over.
      c.stuck.push_back(id < 0 ? 0 : static_cast<uint32_t>(std::count(g.stuck.begin(), g.stuck.end(), id)));
    }
  }
  c.byScore = OrderBy(c.score);
  c.byMoves = OrderBy(c.moves);
  return c;
}

// The nearest-rank quantile of the games in `order`, each counted w times.
double WeightedQuantile(const std::vector<int>& order, const std::vector<double>& values, const std::vector<int>& w,
                        double p) {
  int64_t total = 0;
  for (int i : order) total += w[static_cast<size_t>(i)];
  if (total == 0) return NOT_A_FIGURE;
  // For p = 0.1 and 25 games the product is 2.5 and the rank 3, the third smallest value. Taking
  // off 1e-9 keeps a product that rounding left just above a whole number from moving up a rank,
  // and the clamp keeps the rank on a game that exists.
  int64_t rank = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(p * static_cast<double>(total) - 1e-9)), 1, total);
  int64_t seen = 0;
  for (int i : order) {
    seen += w[static_cast<size_t>(i)];
    // A game of weight 0 cannot be returned: it leaves `seen` as it was, still below the rank.
    if (seen >= rank) return values[static_cast<size_t>(i)];
  }
  return NOT_A_FIGURE;
}

// The mean over the games that have the value (not negative), each counted
// w times. Levels rise at a deal, so the moves they are reached at step by
// three: a median of them would jump and its resamples barely move, where
// the mean shows a real shift.
double WeightedMean(const std::vector<double>& values, const std::vector<int>& w) {
  double sum = 0, count = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] >= 0) {
      sum += w[i] * values[i];
      count += w[i];
    }
  // A resample may draw no game that reached the level. It then has no mean, and CompareRuns
  // leaves it out of that figure's interval.
  return count > 0 ? sum / count : NOT_A_FIGURE;
}

struct FigureDef {
  const char* name;
  const char* unit;
};
// The order is a contract with Figures, which fills these rows by index: a row added or moved here
// needs the same change there. The unit also decides how Shown prints the value.
const FigureDef FIGURES[] = {
    {"score median", ""},           {"score p10", ""},
    {"score p90", ""},              {"moves median", "moves"},
    {"moves p10", "moves"},         {"moves p90", "moves"},
    {"games reaching level 1", "%"}, {"games reaching level 2", "%"},
    {"level 1 reached at move (mean)", "moves"},   {"level 2 reached at move (mean)", "moves"},
    {"combo at a clearing move (mean)", ""},       {"longest combo run (mean)", ""},
    {"game overs at level 0", "%"},  {"game overs at level 1", "%"},
    {"game overs at level 2", "%"},
};
constexpr size_t FIGURE_COUNT = std::size(FIGURES);

// Every figure of the run under weights `w`, headline figures first, then
// one unplaceable rate per shape.
void Figures(const RunColumns& c, const std::vector<int>& w, std::vector<double>& out) {
  out.assign(FIGURE_COUNT + static_cast<size_t>(c.shapes), NOT_A_FIGURE);
  // The weights add up to n both for the plain run and for n draws, so dividing by n gives a
  // weighted mean. With no games 0 / 0 gives NaN, the same mark as for a missing figure.
  const double n = c.n;
  out[0] = WeightedQuantile(c.byScore, c.score, w, 0.5);
  out[1] = WeightedQuantile(c.byScore, c.score, w, 0.1);
  out[2] = WeightedQuantile(c.byScore, c.score, w, 0.9);
  out[3] = WeightedQuantile(c.byMoves, c.moves, w, 0.5);
  out[4] = WeightedQuantile(c.byMoves, c.moves, w, 0.1);
  out[5] = WeightedQuantile(c.byMoves, c.moves, w, 0.9);
  double reach1 = 0, reach2 = 0, combo = 0, clearing = 0, longest = 0, over = 0;
  double overAt[3] = {0, 0, 0};
  for (int i = 0; i < c.n; ++i) {
    const double wi = w[static_cast<size_t>(i)];
    if (wi == 0) continue;
    reach1 += wi * (c.level[i] >= 1);
    reach2 += wi * (c.level[i] >= 2);
    combo += wi * c.comboSum[i];
    clearing += wi * c.clearing[i];
    longest += wi * c.longest[i];
    // A game stopped at the move cap had no game over, so it is in neither the shares nor their
    // total. The three shares therefore add up to 100% of the real game overs.
    if (!c.capped[i]) {
      over += wi;
      overAt[std::clamp(c.level[i], 0, 2)] += wi;
    }
  }
  out[6] = 100 * reach1 / n;
  out[7] = 100 * reach2 / n;
  out[8] = WeightedMean(c.levelMove1, w);
  out[9] = WeightedMean(c.levelMove2, w);
  // A ratio of sums, so each clearing move counts alike whatever game it is in. Games with sums 30
  // over 10 moves and 1 over 1 move give 31 / 11 = 2.82, not the 2 that averaging 3 and 1 would
  // give.
  out[10] = clearing > 0 ? combo / clearing : NOT_A_FIGURE;
  out[11] = longest / n;
  for (int l = 0; l < 3; ++l) out[12 + static_cast<size_t>(l)] = over > 0 ? 100 * overAt[l] / over : NOT_A_FIGURE;

  const size_t s = static_cast<size_t>(c.shapes);
  std::vector<double> dealt(s, 0), stuck(s, 0);
  for (int i = 0; i < c.n; ++i) {
    const double wi = w[static_cast<size_t>(i)];
    if (wi == 0) continue;
    const uint32_t* d = &c.dealt[static_cast<size_t>(i) * s];
    const uint32_t* k = &c.stuck[static_cast<size_t>(i) * s];
    for (size_t j = 0; j < s; ++j) {
      dealt[j] += wi * d[j];
      stuck[j] += wi * k[j];
    }
  }
  // Waiting shapes per hundred dealt: 3 left over from 200 dealt is 1.5%. A shape never dealt has
  // no rate, which is not the same as a rate of 0.
  for (size_t j = 0; j < s; ++j) out[FIGURE_COUNT + j] = dealt[j] > 0 ? 100 * stuck[j] / dealt[j] : NOT_A_FIGURE;
}

// The normal interval of the resampled changes, each family at `z`.
void Interval(FigureChange& f, const std::vector<double>& changes, double z) {
  f.low = f.high = NOT_A_FIGURE;
  // The spread divides by the number of changes less one, so it needs at least two of them.
  if (std::isnan(f.now) || std::isnan(f.base) || changes.size() < 2) return;
  double mean = std::accumulate(changes.begin(), changes.end(), 0.0) / static_cast<double>(changes.size());
  double sq = 0;
  for (double d : changes) sq += (d - mean) * (d - mean);
  double se = std::sqrt(sq / static_cast<double>(changes.size() - 1));
  // Centred on the change actually measured; the resamples supply only the standard error. A
  // change of 10 with an error of 4 and z = 1.96 gives 2.16 to 17.84.
  f.low = (f.now - f.base) - z * se;
  f.high = (f.now - f.base) + z * se;
}

// Figures as wide as they need: whole points and moves from 100 up, one
// decimal from 10, two below.
std::string Shown(double v, const std::string& unit) {
  if (std::isnan(v)) return "-";
  if (unit == "%") return fmt::format("{:.1f}%", v);
  const double size = std::fabs(v);
  // 123.4 shows as 123 and 12.34 as 12.3, while 12 stays 12 because a whole number from 10 up
  // drops its decimal.
  if (size >= 100 || (size >= 10 && std::fabs(v - std::round(v)) < 1e-9)) return fmt::format("{:.0f}", v);
  return size >= 10 ? fmt::format("{:.1f}", v) : fmt::format("{:.2f}", v);
}

std::string Signed(double v, const std::string& unit) {
  if (std::isnan(v)) return "-";
  // The size is formatted without its sign so that a plus can be shown too. The sign comes from
  // the unrounded value: zero shows as +0.00 and -0.001 as -0.00.
  std::string s = Shown(std::fabs(v), unit);
  return (v < 0 ? "-" : "+") + s;
}

}  // namespace

std::string FigureChange::Verdict() const {
  // Has to come first: both comparisons below are false for NaN, so a missing interval would pass
  // for no change. An interval that just touches zero is not counted as a change.
  if (std::isnan(low) || std::isnan(high)) return "n/a";
  if (low > 0) return "higher";
  if (high < 0) return "lower";
  return "no detectable change";
}

Comparison CompareRuns(const ShapeCatalog& nowCatalog, const std::vector<GameStats>& now,
                       const ShapeCatalog& baseCatalog, const std::vector<GameStats>& baseline, uint64_t seed,
                       int threads, int resamples) {
  Comparison result;
  // Games are paired by position, so the longer run loses the games past the end of the shorter
  // one.
  result.games = static_cast<int>(std::min(now.size(), baseline.size()));
  result.resamples = resamples;
  const std::vector<GameStats> nowGames(now.begin(), now.begin() + result.games);
  const std::vector<GameStats> baseGames(baseline.begin(), baseline.begin() + result.games);

  // Shapes joined by name: the new run's in its order, then the ones only
  // the baseline has.
  std::vector<std::string> names;
  std::vector<int> nowIds, baseIds;
  std::map<std::string, int> baseByName;
  for (int id = 0; id < baseCatalog.Size(); ++id) baseByName[baseCatalog.Name(id)] = id;
  for (int id = 0; id < nowCatalog.Size(); ++id) {
    names.push_back(nowCatalog.Name(id));
    nowIds.push_back(id);
    auto it = baseByName.find(names.back());
    baseIds.push_back(it == baseByName.end() ? -1 : it->second);
    // What is left in the map after this loop are the names only the baseline has, which the next
    // loop appends in catalog order.
    if (it != baseByName.end()) baseByName.erase(it);
  }
  for (int id = 0; id < baseCatalog.Size(); ++id)
    if (baseByName.count(baseCatalog.Name(id))) {
      names.push_back(baseCatalog.Name(id));
      nowIds.push_back(-1);
      baseIds.push_back(id);
    }
  const RunColumns nowCols = Columns(nowGames, nowIds), baseCols = Columns(baseGames, baseIds);
  const size_t figureCount = FIGURE_COUNT + names.size();

  std::vector<double> nowPoint, basePoint;
  // One of each game: the figures of the runs as played.
  const std::vector<int> ones(static_cast<size_t>(result.games), 1);
  Figures(nowCols, ones, nowPoint);
  Figures(baseCols, ones, basePoint);

  // changes[b * figureCount + f]: resample b's change of figure f.
  std::vector<double> changes(static_cast<size_t>(resamples) * figureCount, NOT_A_FIGURE);
  // Thread `first` of `step` takes every step-th resample: of four threads, number 1 does 1, 5, 9
  // and so on. Each resample has its own row in `changes`, so no lock is needed, and the buffers
  // here belong to one thread.
  auto work = [&](int first, int step) {
    std::vector<int> w(static_cast<size_t>(result.games));
    std::vector<double> a, b;
    for (int r = first; r < resamples; r += step) {
      std::fill(w.begin(), w.end(), 0);
      // Seeded by the resample's number and not by the thread, so the draws stay the same however
      // the work is split.
      SplitMix draws(seed * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(r) + 1);
      // Draws as many games as there are, with repeats. A game drawn twice counts twice in both
      // runs, so with shared seeds the luck common to a pair largely cancels out of the
      // difference.
      for (int i = 0; i < result.games; ++i) ++w[draws.Below(static_cast<uint32_t>(result.games))];
      Figures(nowCols, w, a);
      Figures(baseCols, w, b);
      for (size_t f = 0; f < figureCount; ++f) changes[static_cast<size_t>(r) * figureCount + f] = a[f] - b[f];
    }
  };
  // Also guards the clamp, whose upper bound must not be below 1.
  if (result.games > 0 && resamples > 0) {
    const int count = std::clamp(threads, 1, resamples);
    std::vector<std::thread> pool;
    for (int t = 1; t < count; ++t) pool.emplace_back(work, t, count);
    // The calling thread does share 0 itself, so a count of one starts no thread.
    work(0, count);
    for (std::thread& t : pool) t.join();
  }

  auto family = [&](size_t from, size_t to, std::vector<FigureChange>& out, auto nameOf, auto unitOf) {
    std::vector<std::vector<double>> valid(to - from);
    int members = 0;
    for (size_t f = from; f < to; ++f) {
      for (int r = 0; r < resamples; ++r) {
        double d = changes[static_cast<size_t>(r) * figureCount + f];
        if (!std::isnan(d)) valid[f - from].push_back(d);
      }
      // Only figures present in both runs get an interval, so only they widen the others.
      members += !std::isnan(nowPoint[f]) && !std::isnan(basePoint[f]);
    }
    // The allowed error is split over the members and over both ends of an interval. One member
    // gives p = 0.975 and z of about 1.96; fifteen give p = 0.9983 and z of about 2.9.
    const double z = NormalQuantile(1 - (1 - result.level) / (2.0 * std::max(members, 1)));
    for (size_t f = from; f < to; ++f) {
      FigureChange c;
      c.name = nameOf(f);
      c.unit = unitOf(f);
      c.now = nowPoint[f];
      c.base = basePoint[f];
      Interval(c, valid[f - from], z);
      out.push_back(std::move(c));
    }
  };
  family(0, FIGURE_COUNT, result.figures, [](size_t f) { return std::string(FIGURES[f].name); },
         [](size_t f) { return std::string(FIGURES[f].unit); });
  // A family of its own: the number of shapes does not widen the headline intervals, and the joint
  // level holds within each family, not across the two.
  family(FIGURE_COUNT, figureCount, result.shapes, [&](size_t f) { return names[f - FIGURE_COUNT]; },
         [](size_t) { return std::string("%"); });
  return result;
}

std::string ComparisonSummary(const Comparison& c) {
  std::string s = fmt::format("  {:<34} {:>9} {:>9} {:>9}  {:<22} {}\n", "figure", "new", "baseline", "change",
                              "95% interval", "verdict");
  for (const FigureChange& f : c.figures)
    s += fmt::format("  {:<34} {:>9} {:>9} {:>9}  {:<22} {}\n", f.name, Shown(f.now, f.unit), Shown(f.base, f.unit),
                     Signed(f.now - f.base, f.unit),
                     std::isnan(f.low) ? "-" : "[" + Signed(f.low, f.unit) + ", " + Signed(f.high, f.unit) + "]",
                     f.Verdict());
  int changed = 0;
  std::string shapes;
  for (const FigureChange& f : c.shapes) {
    const std::string v = f.Verdict();
    // Shapes without a clear change are only counted in the total, which keeps the summary short;
    // ComparisonCsv lists them all.
    if (v != "higher" && v != "lower") continue;
    ++changed;
    shapes += fmt::format("    {:<28} {:>7} -> {:>7}  [{}, {}]  {}\n", f.name, Shown(f.base, "%"), Shown(f.now, "%"),
                          Signed(f.low, "%"), Signed(f.high, "%"), v);
  }
  int onlyNow = 0, onlyBase = 0;
  for (const FigureChange& f : c.shapes) {
    onlyNow += std::isnan(f.base) && !std::isnan(f.now);
    onlyBase += std::isnan(f.now) && !std::isnan(f.base);
  }
  s += fmt::format("  unplaceable at game over, by shape: {} of {} changed", changed, c.shapes.size());
  if (onlyNow || onlyBase) s += fmt::format(" ({} only in the new tables, {} only in the baseline)", onlyNow, onlyBase);
  s += changed ? ":\n" + shapes : "\n";
  s += fmt::format(
      "  (intervals: bootstrap over {} resamples of the {} game pairs; each family holds jointly at {:.0f}%)\n",
      c.resamples, c.games, 100 * c.level);
  return s;
}

std::string ComparisonCsv(const Comparison& c) {
  std::string s = "figure,unit,new,baseline,change,low,high,verdict\n";
  // A missing value becomes an empty cell, not the dash of the text summary, so the column holds
  // nothing but numbers.
  auto number = [](double v) { return std::isnan(v) ? std::string() : fmt::format("{:.4f}", v); };
  auto row = [&](const std::string& name, const FigureChange& f) {
    s += fmt::format("{},{},{},{},{},{},{},{}\n", name, f.unit, number(f.now), number(f.base), number(f.now - f.base),
                     number(f.low), number(f.high), f.Verdict());
  };
  for (const FigureChange& f : c.figures) row(f.name, f);
  for (const FigureChange& f : c.shapes) row("unplaceable " + f.name, f);
  return s;
}

}  // namespace nf
