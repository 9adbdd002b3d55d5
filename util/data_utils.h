#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nf {

// Conversions between texts and bytes, query strings, random numbers and
// texts, MD5 digests. No state; safe from any thread.
class DataUtils {
 public:
  // Copies `count` bytes from copyFrom[offsetFrom] on to copyTo[offsetTo] on.
  // The two may be views of the same array, overlapping: the result is as if
  // the source had been copied aside first. Throws std::out_of_range when a
  // number is negative or a range leaves its array.
  static void CopyBytes(std::span<uint8_t> copyTo, int32_t offsetTo, std::span<const uint8_t> copyFrom,
                        int32_t offsetFrom, int32_t count);

  // The text in the system's default encoding, which is UTF-8 here.
  static std::vector<uint8_t> StringToBytes(std::string_view str);
  // The text in UTF-8, without a byte-order mark.
  static std::vector<uint8_t> StringToUTFBytes(std::string_view str);
  // The bytes decoded as UTF-8 (ill-formed sequences become U+FFFD), Unicode
  // white space trimmed at both ends.
  static std::string BytesToString(std::span<const uint8_t> bytes);

  // Parses a query string such as a=1&b=2: pieces without "=" are skipped,
  // the first occurrence of a key wins, text after a second "=" is dropped,
  // nothing is trimmed or percent-decoded. Nothing for the empty text.
  static std::optional<std::unordered_map<std::string, std::string>> HttpGetInfo(std::string_view info);

  // min <= result < max from a generator seeded with four bytes of the
  // cryptographic source; min when they are equal. Throws
  // std::invalid_argument when min > max, std::runtime_error when the
  // cryptographic source fails.
  static int32_t RandInt(int32_t min, int32_t max);
  // `len` characters drawn uniformly from 0-9, a-z, A-Z; nothing when len <= 0.
  static std::optional<std::string> RandString(int32_t len);

  // MD5 of the UTF-8 bytes of `str`: 32 upper-case hexadecimal digits.
  static std::string Md5(std::string_view str);
};

}  // namespace nf
