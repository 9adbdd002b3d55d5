#pragma once

#include <algorithm>
#include <vector>

namespace nf::bench {

// The middle value (the upper of the two middle ones for an even count) of
// a non-empty set of figures: the figure a benchmark reports over its rounds.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace nf::bench
