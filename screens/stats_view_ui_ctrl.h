#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/game_stats.h"
#include "rules/daily.h"
#include "screens/ui_mgr.h"

namespace nf {

class KeyValueStore;

// What the statistics view shows, from the store.
struct StatsSummary {
  int64_t games = 0;
  int64_t averageScore = 0;  // rounded down; 0 without games
  int32_t bestScore = 0;
  int32_t bestCombo = 0;
  // Days in a row with a finished daily game: the run that ends today, or
  // yesterday while today's is still to play; and the longest run ever.
  int currentStreak = 0;
  int longestStreak = 0;
  std::vector<FinishedGame> last;  // the newest games, at most CHART_GAMES, oldest first
};
constexpr size_t CHART_GAMES = 30;
StatsSummary SummariseStats(const KeyValueStore& store, const DailyDate& today);

// The statistics: games played, average and best score, best combo, the
// current and longest daily streak, and a bar chart of the last 30 scores
// (daily games in their own colour). Opened from the home panel.
class StatsView_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}
  void Start() override;

 private:
  void DrawChart(const std::vector<FinishedGame>& games);
};

}  // namespace nf
