#include "rules/game_data_utils.h"

#include <random>
#include <utility>

#include "engine/random.h"

namespace nf {

ShapeSet& GameDataUtils::ACopyToBArr(const ShapeSet& arra, ShapeSet& arrb) const {
  for (const ShapeGrid& shape : arra) arrb.push_back(shape);
  return arrb;
}

ShapeSet& GameDataUtils::RandomSortArr(ShapeSet& arr) const {
  // Seeded from the shared source so a seeded game shuffles the same way.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(Random::NewSeed()));
  size_t n = arr.size();
  for (size_t i = 0; i < n; ++i) {
    size_t j = n < 2 ? 0 : std::uniform_int_distribution<size_t>(0, n - 2)(generator);
    if (j != i) std::swap(arr[i], arr[j]);
  }
  return arr;
}

}  // namespace nf
