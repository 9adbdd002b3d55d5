/*
 * Converts calendar days to day numbers and back, and derives the daily game's seeds from them. A
 * date comes from text, from a count of seconds or from the clock, which a fixed day overrides.
 * Its digits then give the day's seed, and that seed with a deal's number gives the deal's own.
 */
#include "rules/daily.h"

#include <fmt/format.h>

#include <ctime>

#include "engine/random.h"

namespace nf {
namespace {

// Stirs the day into a stream no other seed of the program uses.
constexpr uint64_t DAILY_STREAM = 0x4E494E45464F4C44ULL;

// 2000 is a leap year through the 400 rule; 1900 is not.
constexpr bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int DaysIn(int y, int m) {
  constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : DAYS[m - 1];
}

}  // namespace

std::optional<DailyDate> DailyDate::Parse(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](size_t from, size_t count, int& out) {
    out = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  DailyDate d;
  if (!digits(0, 4, d.year) || !digits(5, 2, d.month) || !digits(8, 2, d.day)) return std::nullopt;
  // The month is tested before DaysIn, which indexes its table with month - 1.
  if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysIn(d.year, d.month)) return std::nullopt;
  return d;
}

int64_t DailyDate::DayNumber() const {
  // Days from civil (proleptic Gregorian), eras of 400 years.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too: -1 gives -400 / 400 = -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March (0) to February (11), so a leap day comes last in its year and shifts
  // no other month.
  const int64_t mp = (month + 9) % 12;
  // The fraction gives the days before month mp: April is mp 1, and 155 / 5 = 31.
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The offset makes 1970-01-01 day 0: era 4 gives 584388, doe is 135080, and their sum is 719468.
  return era * 146097 + doe - 719468;
}

DailyDate DailyDate::FromDayNumber(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  DailyDate d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

DailyDate DailyDate::FromUnixSeconds(int64_t s) {
  // Rounds down, so a second before 1970 belongs to the day before: -1 gives day -1, 1969-12-31.
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  return FromDayNumber(days);
}

namespace {
// Set on the main thread before the scene starts; read there only.
std::optional<DailyDate> fixedToday;
}  // namespace

DailyDate DailyDate::Today() {
  return fixedToday ? *fixedToday : FromUnixSeconds(static_cast<int64_t>(std::time(nullptr)));
}

void DailyDate::FixToday(std::optional<DailyDate> day) { fixedToday = day; }

std::string DailyDate::Text() const { return fmt::format("{:04}-{:02}-{:02}", year, month, day); }

uint64_t DailySeed(const DailyDate& date) {
  // The date's digits become one number, 2024-03-05 giving 20240305, so no two valid days share
  // it.
  return Random::GameSeed(DAILY_STREAM, static_cast<uint64_t>(date.year * 10000 + date.month * 100 + date.day));
}

uint64_t DailyDealSeed(uint64_t daySeed, int deal) { return Random::GameSeed(daySeed, static_cast<uint64_t>(deal)); }

}  // namespace nf
