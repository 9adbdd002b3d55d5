/*
 * Numbers the shapes of three tables and plays whole games over those numbers. The catalog builds
 * the four turned forms of each shape up front, so play only looks them up. A game keeps pointers
 * to its catalog and data, which must outlive it, and makes its first deal while it is
 * constructed. Each later play goes through PlayMove, takes over the resulting board, counter and
 * points, and deals again once all three slots are placed.
 */
#include "rules/game_model.h"

#include <algorithm>
#include <stdexcept>

namespace nf {

ShapeCatalog::ShapeCatalog(const std::array<ShapeSet, 3>& tables) {
  if (tables[0].empty()) throw std::invalid_argument("the base shape table holds no shape");
  for (int t = 0; t < 3; ++t) {
    const ShapeSet& set = tables[static_cast<size_t>(t)];
    for (size_t i = 0; i < set.size(); ++i) {
      Entry e;
      e.table = t;
      e.index = static_cast<int>(i);
      e.grid = set[i];
      // Index r holds the shape turned by 90 * r degrees; ShapeIn divides a rotation by 90 to
      // reach the same index.
      for (int r = 0; r < 4; ++r) e.turned[static_cast<size_t>(r)] = Shape::FromGrid(e.grid, 90 * r);
      // Named by table and pattern, so a name outlives edits elsewhere in
      // the table; a pattern that comes again in its table counts up.
      static const char* const TABLES[] = {"base", "normal", "hard"};
      std::string name = std::string(TABLES[t]) + ":" + e.Sketch();
      // The new entry is not in entries_ yet, so only earlier equals are counted: the first gets
      // no suffix, the second finds 1 and becomes "#2".
      const auto same = std::count_if(entries_.begin(), entries_.end(), [&](const Entry& other) {
        return other.table == t && other.Sketch() == e.Sketch();
      });
      if (same > 0) name += "#" + std::to_string(same + 1);
      names_.push_back(std::move(name));
      // The id is the size of entries_ before the push below, so this line has to come first;
      // names_ grows in step, and one id indexes both.
      tables_[static_cast<size_t>(t)].push_back(static_cast<int>(entries_.size()));
      entries_.push_back(std::move(e));
    }
  }
}

std::string ShapeCatalog::Entry::Sketch() const {
  std::string out;
  for (size_t r = 0; r < grid.size(); ++r) {
    if (r > 0) out += '/';
    for (const std::string& cell : grid[r]) out += cell == "o" ? 'o' : '.';
  }
  return out;
}

std::string ShapeCatalog::Name(int id) const { return names_.at(static_cast<size_t>(id)); }

GameModel::GameModel(const ShapeCatalog& catalog, const GameDataManager& data, uint64_t seed, int32_t comboCount)
    : catalog_(&catalog), data_(&data), source_(seed), comboCount_(comboCount) {
  // ClearPlayerScoreData, then the first deal of StartCreateBlockGroup.
  Dealer<int>::InitBase(deal_.State(), [&](int level) -> const std::vector<int>& { return catalog_->Table(level); });
  DealNext();
}

GameModel::GameModel(const ShapeCatalog& catalog, const GameDataManager& data, Daily daily)
    : catalog_(&catalog), data_(&data), source_(0), comboCount_(0), daySeed_(daily.daySeed) {
  Dealer<int>::InitBase(deal_.State(), [&](int level) -> const std::vector<int>& { return catalog_->Table(level); });
  DealNext();
}

void GameModel::DealNext() {
  if (daySeed_) {
    // Each daily deal gets a fresh generator seeded with the number of deals already made, 0 for
    // the first, so its draws do not depend on how many numbers earlier deals used.
    PortableRandom source(DailyDealSeed(*daySeed_, deals_));
    DealFrom(source);
  } else {
    DealFrom(source_);
  }
  ++deals_;
}

template <class Source>
void GameModel::DealFrom(Source& source) {
  auto tables = [&](int level) -> const std::vector<int>& { return catalog_->Table(level); };
  // The deal in hand is always all placed here, so a reset changes nothing.
  Dealer<int>::Refresh(deal_.State(), score_, data_->DifficultyData, tables, source);
  Dealer<int>::EnsureBag(deal_.State(), 3, source);
  Deal<int> deal = Dealer<int>::Draw(deal_.State(), 3, data_->RotateAngles, source);
  for (size_t i = 0; i < slots_.size(); ++i) {
    slots_[i] = Slot{};
    // A deal with fewer than three items leaves the other slots at item -1, which counts as
    // placed.
    if (i < deal.items.size()) slots_[i] = Slot{deal.items[i], deal.rotations[i], deal.colors[i]};
  }
}

const Shape& GameModel::ShapeIn(int slot) const {
  static const Shape NONE;
  const Slot& s = slots_.at(static_cast<size_t>(slot));
  if (!s.Waiting()) return NONE;
  // Brings the rotation into 0 to 359 before dividing, negative values included: -90 becomes 270
  // and index 3, 450 becomes 90 and index 1.
  int turn = ((s.rotation % 360) + 360) % 360 / 90;
  return catalog_->At(s.item).turned[static_cast<size_t>(turn)];
}

bool GameModel::Fits(int slot) const {
  return slots_.at(static_cast<size_t>(slot)).Waiting() && board_.FirstFit(ShapeIn(slot)).has_value();
}

bool GameModel::Over() const {
  for (int i = 0; i < 3; ++i)
    if (Fits(i)) return false;
  return true;
}

GameModel::MoveOutcome GameModel::Play(int slot, int anchor) {
  const Shape& shape = ShapeIn(slot);
  // Checked before anything changes, so a throw leaves the game as it was.
  if (!slots_.at(static_cast<size_t>(slot)).Waiting() || !board_.Fits(shape, anchor))
    throw std::logic_error("GameModel::Play: the piece does not fit there");
  const nf::MoveOutcome move = PlayMove(board_, shape, anchor, comboCount_, *data_);
  board_ = move.after;
  // Emptied before the all-placed test below, which has to see this piece as gone.
  slots_[static_cast<size_t>(slot)] = Slot{};
  ++moves_;
  comboCount_ = move.clear.comboCount;
  score_ += move.Points();

  MoveOutcome out;
  out.placePoints = move.placePoints;
  out.groups = move.groups;
  out.clear = move.clear;
  bool allPlaced = true;
  for (const Slot& s : slots_) allPlaced = allPlaced && !s.Waiting();
  if (allPlaced) {
    // Comes after score_ is updated, because DealFrom passes the score to Refresh.
    DealNext();
    out.dealt = true;
  }
  return out;
}

}  // namespace nf
