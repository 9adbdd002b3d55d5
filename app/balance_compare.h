#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/balance.h"

namespace nf {

// One figure of a comparison: its value in the new run and the baseline,
// and a confidence interval of the change (new minus baseline).
struct FigureChange {
  std::string name;
  std::string unit;  // "", "%", "moves"
  double now = 0;    // NaN: the figure does not exist in that run
  double base = 0;
  double low = 0;  // interval of now - base; NaN when either figure is missing
  double high = 0;
  // "higher", "lower", "no detectable change", or "n/a".
  std::string Verdict() const;
};

struct Comparison {
  int games = 0;
  int resamples = 0;
  double level = 0.95;      // the intervals of a family hold together at this level
  std::vector<FigureChange> figures;  // score, length, levels, combos, game overs
  std::vector<FigureChange> shapes;   // unplaceable rate per shape, joined by name
};

// The changes from `baseline` to `now`, games paired by their number (the
// same seeds, or two independent sets: pairing independent games is still
// a bootstrap of each). Every interval is a bootstrap interval (the normal
// interval of `resamples` resamples of the games, the same resamples for
// every figure); the intervals of each family (figures, shapes) are wide
// enough to hold all at once at 95 %, so a comparison of a table with itself
// cries wolf on no more than one run in twenty. Deterministic for `seed`,
// whatever `threads`.
Comparison CompareRuns(const ShapeCatalog& nowCatalog, const std::vector<GameStats>& now,
                       const ShapeCatalog& baseCatalog, const std::vector<GameStats>& baseline, uint64_t seed,
                       int threads, int resamples = 1000);

// The comparison as text: one line per figure, then the shapes whose rate
// changed.
std::string ComparisonSummary(const Comparison& comparison);

// The comparison as compare.csv: figure,unit,new,baseline,change,low,high,verdict
// (shape figures named "unplaceable SHAPE").
std::string ComparisonCsv(const Comparison& comparison);

}  // namespace nf
