#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nf {

// Decimal numbers as a person types them: ASCII white space (tab, LF, VT,
// FF, CR, blank) around the number, an optional leading sign, locale-free.

// A decimal integer within [min, max]; nothing when the text is not one or
// lies outside.
std::optional<int64_t> ParseDecimalInteger(std::string_view text, int64_t min, int64_t max);

// Digits with an optional decimal point and exponent, or inf / nan. A value
// beyond float32's range reads as an infinity of its sign, one below its
// smallest magnitude as zero; one beyond double's range is no number.
// Nothing when the text is not a number.
std::optional<float> ParseFloat32(std::string_view text);

}  // namespace nf
