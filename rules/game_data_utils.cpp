#include "rules/game_data_utils.h"

#include "engine/random.h"
#include "rules/dealer.h"

namespace nf {

ShapeSet& GameDataUtils::ACopyToBArr(const ShapeSet& arra, ShapeSet& arrb) const {
  for (const ShapeGrid& shape : arra) arrb.push_back(shape);
  return arrb;
}

ShapeSet& GameDataUtils::RandomSortArr(ShapeSet& arr) const {
  // Seeded from the shared source so a seeded game shuffles the same way.
  return ShuffleBag(arr, Random::Shared());
}

}  // namespace nf
