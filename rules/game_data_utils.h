#pragma once

#include "data/shape_config.h"
#include "startup/singleton.h"

namespace nf {

// Copy and shuffle of shape lists for the deal.
class GameDataUtils : public Singleton<GameDataUtils> {
 public:
  // Appends copies of arra's shapes (new shape and row lists) to arrb; returns arrb.
  ShapeSet& ACopyToBArr(const ShapeSet& arra, ShapeSet& arrb) const;
  // Shuffles in place with a generator of its own, drawing j from [0, n - 1)
  // for every i (so the orders are not equally likely); returns arr.
  ShapeSet& RandomSortArr(ShapeSet& arr) const;
};

}  // namespace nf
