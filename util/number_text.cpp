/*
 * Reads typed decimal text into an int64_t or a float. Both parsers trim ASCII white space, take
 * one sign off the front, let std::from_chars read the unsigned rest and put the sign back at the
 * end. Characters left over after the number fail the whole parse, so "12px" gives nothing. The
 * text is only narrowed as a view, without being copied.
 */
#include "util/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace nf {
namespace {

bool IsAsciiSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

std::string_view TrimAscii(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off one leading sign; from_chars takes '-' but not '+'.
bool TakeSign(std::string_view& text) {
  if (text.empty()) return false;
  if (text.front() == '-') {
    text.remove_prefix(1);
    return true;
  }
  if (text.front() == '+') text.remove_prefix(1);
  return false;
}

}  // namespace

std::optional<int64_t> ParseDecimalInteger(std::string_view text, int64_t min, int64_t max) {
  text = TrimAscii(text);
  bool negative = TakeSign(text);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t MIN_MAGNITUDE = uint64_t{1} << 63;  // |INT64_MIN|
  int64_t value;
  // The magnitude is unsigned because 2^63 has no positive int64_t. "-9223372036854775808" arrives
  // as exactly 2^63 and gets its own case, as casting and then negating it would overflow.
  if (negative) {
    if (magnitude > MIN_MAGNITUDE) return std::nullopt;
    value = magnitude == MIN_MAGNITUDE ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<float> ParseFloat32(std::string_view text) {
  text = TrimAscii(text);
  bool negative = TakeSign(text);
  // A second sign ("+-1", "--1") is no number.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  float value = 0;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && end == last) {
    // Too large or too small for float32: read it as a double and narrow
    // it by hand to the infinity, or let rounding give the zero.
    double wide = 0;
    auto [wideEnd, wideEc] = std::from_chars(first, last, wide, std::chars_format::general);
    if (wideEnd != last || wideEc != std::errc()) return std::nullopt;
    // The comparison comes before the cast, since converting a double outside float's range is
    // undefined. "1e39" takes the infinity branch, "1e-50" narrows to 0.
    value = std::fabs(wide) > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                                 : static_cast<float>(std::fabs(wide));
  } else if (ec != std::errc() || end != last) {
    return std::nullopt;
  }
  // The sign also reaches the special values: "-1e39" gives negative infinity, "-0" negative zero.
  return negative ? -value : value;
}

}  // namespace nf
