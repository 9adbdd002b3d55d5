/*
 * Turns the store's records into a summary and shows it as text rows and a bar chart.
 * SummariseStats does the reading and arithmetic, with today's date passed in; OnShowView gives it
 * the real store and date, fills the rows and hands the newest games to DrawChart, which builds
 * one node per game.
 */
#include "screens/stats_view_ui_ctrl.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/store.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "player/daily_store.h"
#include "rules/daily_proof.h"
#include "services/sound_mgr.h"

namespace nf {
namespace {

constexpr Color ORDINARY_BAR{0.180f, 0.769f, 0.714f, 1};  // teal
constexpr Color DAILY_BAR{1.0f, 0.757f, 0.271f, 1};       // amber
constexpr float BAR_GAP = 4;
// A score of 0 still shows as a bar this high.
constexpr float MIN_BAR = 4;

}  // namespace

StatsSummary SummariseStats(const KeyValueStore& store, const DailyDate& today) {
  StatsSummary s;
  const StatsTotals totals = PlayerStats::Totals(store);
  s.games = totals.games;
  s.averageScore = totals.games > 0 ? totals.scoreSum / totals.games : 0;
  s.bestScore = totals.bestScore;
  s.bestCombo = totals.bestCombo;
  std::vector<FinishedGame> games = PlayerStats::Games(store);
  // With 45 games this is 15, so the last 30 are copied. The comparison comes first because the
  // sizes are unsigned: 12 - 30 would wrap.
  const size_t from = games.size() > CHART_GAMES ? games.size() - CHART_GAMES : 0;
  s.last.assign(games.begin() + static_cast<std::ptrdiff_t>(from), games.end());

  std::vector<int64_t> days;
  for (const std::string& text : DailyStore::Days(store))
    if (auto d = DailyDate::Parse(text)) days.push_back(d->DayNumber());
  std::sort(days.begin(), days.end());
  // Needs the sort, as unique drops only adjacent duplicates. A repeated day would otherwise
  // restart the run at 1.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  int run = 0;
  for (size_t i = 0; i < days.size(); ++i) {
    // Days 10, 11, 12, 15, 16 give runs of 1, 2, 3, 1, 2: the longest is 3, and the loop ends with
    // run at 2.
    run = i > 0 && days[i] == days[i - 1] + 1 ? run + 1 : 1;
    s.longestStreak = std::max(s.longestStreak, run);
  }
  const int64_t t = today.DayNumber();
  // After the loop run belongs to the last day played. In the example above it counts when today
  // is 16 or 17; on day 18 the current streak stays 0.
  if (!days.empty() && (days.back() == t || days.back() == t - 1) && days.back() <= t) s.currentStreak = run;
  return s;
}

void StatsView_UICtrl::Start() {
  AddButtonListener("closeBtn", [this] {
    SoundMgr::Instance().PlaySound("button_click", false);
    UIMgr::Instance().CloseView(this, false);
  });
}

void StatsView_UICtrl::OnShowView(const UserDatas&) {
  const StatsSummary s = SummariseStats(Engine::Get().Store(), DailyDate::Today());
  auto set = [&](const char* row, const std::string& value) {
    if (auto* text = View<Text>(std::string(row) + "/value")) text->SetText(value);
  };
  auto days = [](int n) { return fmt::format("{} {}", n, n == 1 ? "day" : "days"); };
  set("games", GroupedNumber(s.games));
  set("average", GroupedNumber(s.averageScore));
  set("best", GroupedNumber(s.bestScore));
  set("combo", GroupedNumber(s.bestCombo));
  set("streak", days(s.currentStreak));
  set("longest", days(s.longestStreak));
  ViewNode("chartBox/empty")->SetActive(s.last.empty());
  DrawChart(s.last);
}

void StatsView_UICtrl::DrawChart(const std::vector<FinishedGame>& games) {
  SceneNode* chart = ViewNode("chartBox/chart");
  const Vec2 size = RectTransform::LayoutOf(chart).size;
  // Starting at 1 keeps the division below valid when all scores are 0.
  int32_t top = 1;
  for (const FinishedGame& g : games) top = std::max(top, g.score);
  // One slot per game of the chart, the newest at the right.
  const float step = size.x / static_cast<float>(CHART_GAMES);
  // Needs at most CHART_GAMES games, which SummariseStats ensures. Twelve games take slots 18 to
  // 29, leaving the left empty.
  const size_t first = CHART_GAMES - games.size();
  for (size_t i = 0; i < games.size(); ++i) {
    SceneNode* bar = chart->CreateChild(fmt::format("bar{}", i));
    bar->SetRuntimeOnly(true);
    auto* rect = bar->AddComponent<RectTransform>();
    rect->anchorMin = rect->anchorMax = {0, 0};
    rect->pivot = {0.5f, 0};
    const float height = std::max(MIN_BAR, size.y * static_cast<float>(games[i].score) / static_cast<float>(top));
    rect->sizeDelta = {step - BAR_GAP, height};
    rect->SetAnchoredPosition({step * (static_cast<float>(first + i) + 0.5f), 0});
    auto* image = bar->AddComponent<Image>();
    image->color = games[i].mode == GameMode::Daily ? DAILY_BAR : ORDINARY_BAR;
    image->raycastTarget = false;
  }
}

NF_REGISTER_COMPONENT(StatsView_UICtrl);

}  // namespace nf
