#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nf {

// A calendar day of the daily game, in UTC: the day everyone plays the same
// deals on.
struct DailyDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's length

  // "YYYY-MM-DD", four digits of year (1970 to 9999), a real calendar day;
  // nothing for anything else.
  static std::optional<DailyDate> Parse(std::string_view text);
  // The day of `unixSeconds` (seconds since 1970-01-01 00:00 UTC).
  static DailyDate FromUnixSeconds(int64_t unixSeconds);
  static DailyDate FromDayNumber(int64_t days);
  // Today by the system clock, in UTC, unless FixToday named another day
  // (the program's --date).
  static DailyDate Today();
  static void FixToday(std::optional<DailyDate> day);

  // Days since 1970-01-01.
  int64_t DayNumber() const;
  std::string Text() const;  // "YYYY-MM-DD"
  bool operator==(const DailyDate&) const = default;
};

// The seed of the day's game: every player of that day starts from it.
uint64_t DailySeed(const DailyDate& date);
// Deal k (0 for the first deal of a game) of the day's game draws every one
// of its random numbers from a PortableRandom seeded with this, so a deal
// depends on the day, its number and the bag the earlier deals left, and
// never on how long anything took.
uint64_t DailyDealSeed(uint64_t daySeed, int deal);

}  // namespace nf
