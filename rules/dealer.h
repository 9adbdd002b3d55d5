#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "engine/random.h"

namespace nf {

// The shuffle of a bag: a generator of its own, seeded by one draw from
// `source`, and for every position i a partner j drawn from [0, n - 1), so
// the last position is never drawn as a partner and the orders are not all
// equally likely. A list of one item is left alone and takes no draw beyond
// the seed.
template <class Item>
std::vector<Item>& ShuffleBag(std::vector<Item>& items, RandomSource& source) {
  std::mt19937 generator(static_cast<std::mt19937::result_type>(source.NewSeed()));
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    size_t j = n < 2 ? 0 : std::uniform_int_distribution<size_t>(0, n - 2)(generator);
    if (j != i) std::swap(items[i], items[j]);
  }
  return items;
}

// The same shuffle on the portable generator: a generator of its own seeded
// by one draw from `source`, partners from [0, n - 1).
template <class Item>
std::vector<Item>& ShuffleBag(std::vector<Item>& items, PortableRandom& source) {
  PortableRandom generator(source.NewSeed());
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    size_t j = n < 2 ? 0 : static_cast<size_t>(generator.Range(0, static_cast<int>(n - 1)));
    if (j != i) std::swap(items[i], items[j]);
  }
  return items;
}

// What the deal keeps between deals, wherever it is kept (the game's
// record, a simulated game): the difficulty level, the pool (the tables
// added so far) and the bag (a shuffled copy of the pool that deals take
// from). Absent lists stay absent until the dealing fills them, as in a
// saved record.
template <class Item>
struct DealState {
  int32_t& level;
  std::optional<std::vector<Item>>& pool;
  std::optional<std::vector<Item>>& bag;
};

// Storage for a DealState of one's own.
template <class Item>
struct DealStore {
  int32_t level = 0;
  std::optional<std::vector<Item>> pool;
  std::optional<std::vector<Item>> bag;
  DealState<Item> State() { return DealState<Item>{level, pool, bag}; }
};

// One deal, slot by slot: the item, its colour index (1 to 4) and its turn
// in degrees. Fewer than the slots only when the bag ran dry.
template <class Item>
struct Deal {
  std::vector<Item> items;
  std::array<int32_t, 3> colors{0, 0, 0};
  std::vector<int32_t> rotations;
};

// The dealing rules, on anything that stands for a shape: the game deals
// shape grids into the record, the simulator deals table positions. `Tables`
// is a callable giving the items of the table of a level (0 base, 1 normal,
// 2 hard). Every random draw comes from the source handed in, in the order
// the game has always made them: a RandomSource (the shared one, a simulated
// game's) or a PortableRandom (the daily game, the same on every platform).
template <class Item>
class Dealer {
 public:
  using State = DealState<Item>;  // taken by value: it refers to the storage

  // The pool back to the base table and the level to 0 (a new game).
  template <class Tables>
  static void InitBase(State state, const Tables& tables) {
    const auto& base = tables(0);
    state.pool = std::vector<Item>(base.begin(), base.end());
    state.level = 0;
  }

  // The bag rebuilt as a fresh shuffle of a copy of the pool; what was left
  // in the old bag is dropped.
  template <class Source>
  static void Refill(State state, Source& source) {
    std::vector<Item> bag = state.pool.value_or(std::vector<Item>{});
    ShuffleBag(bag, source);
    state.bag = std::move(bag);
  }

  // Pool, level and bag before a deal at `score`: an empty pool starts from
  // the base table; a new game (score 0) gets a fresh bag; at or above the
  // next threshold the level rises by one, the next table joins the pool and
  // the bag is rebuilt from it. True when the deal in hand is to be dropped
  // (new game or a level rise).
  template <class Tables, class Source>
  static bool Refresh(State state, int32_t score, std::span<const int32_t> thresholds, const Tables& tables,
                      Source& source) {
    bool reset = false;
    if (!state.pool || state.pool->empty()) InitBase(state, tables);
    if (score == 0) {
      Refill(state, source);
      reset = true;
    }
    if (state.level >= 0 && state.level < static_cast<int32_t>(thresholds.size()) &&
        score >= thresholds[static_cast<size_t>(state.level)]) {
      state.level += 1;
      const auto& next = tables(state.level);
      state.pool->insert(state.pool->end(), next.begin(), next.end());
      Refill(state, source);
      reset = true;
    }
    return reset;
  }

  // A bag too small for a whole deal of `slots` is rebuilt from a fresh
  // shuffle of the pool first, so every deal has all its pieces.
  template <class Source>
  static void EnsureBag(State state, int slots, Source& source) {
    if (!state.bag || state.bag->size() < static_cast<size_t>(slots)) Refill(state, source);
  }

  // Takes up to `slots` (at most 3) items out of the bag; per slot, in this
  // order: the item's position, its colour (1 to 4), its turn (one of the
  // first three of `angles`, so 270 is never dealt).
  template <class Source>
  static Deal<Item> Draw(State state, int slots, std::span<const int32_t> angles, Source& source) {
    Deal<Item> deal;
    std::vector<Item>& bag = *state.bag;
    for (int i = 0; i < slots && i < 3 && !bag.empty(); ++i) {
      int k = source.Range(0, static_cast<int>(bag.size()));
      deal.items.push_back(std::move(bag[static_cast<size_t>(k)]));
      deal.colors[static_cast<size_t>(i)] = source.Range(1, 5);
      bag.erase(bag.begin() + k);
      int r = source.Range(0, static_cast<int>(angles.size()) - 1);
      deal.rotations.push_back(angles[static_cast<size_t>(r)]);
    }
    return deal;
  }
};

}  // namespace nf
