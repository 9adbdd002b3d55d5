/*
 * Copies byte ranges, converts text, parses query strings, and produces random values and MD5
 * digests. The functions keep nothing between calls: both random functions build a new generator
 * seeded through OpenSSL. Bad arguments and failures of the cryptographic library are thrown,
 * while input that yields no result returns an empty optional.
 */
#include "util/data_utils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "util/text_codec.h"

namespace nf {
namespace {

constexpr std::string_view RAND_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A generator of its own per call, seeded with an int32 from four
// cryptographically random bytes.
std::mt19937 SeededGenerator() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  int32_t seed;
  std::memcpy(&seed, bytes, sizeof seed);
  // The conversion wraps modulo 2^32, so a seed of -1 becomes 4294967295.
  return std::mt19937(static_cast<uint32_t>(seed));
}

// n separators give n + 1 parts, empty ones included: "a==b" gives "a", "" and "b". The parts are
// views into `text`, whose characters must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

void DataUtils::CopyBytes(std::span<uint8_t> copyTo, int32_t offsetTo, std::span<const uint8_t> copyFrom,
                          int32_t offsetFrom, int32_t count) {
  // Negative numbers are refused first, as the casts below would turn them into huge ones. The
  // 64-bit sums of two int32 values cannot overflow.
  if (offsetTo < 0 || offsetFrom < 0 || count < 0) throw std::out_of_range("CopyBytes: negative offset or count");
  if (static_cast<uint64_t>(offsetFrom) + static_cast<uint64_t>(count) > copyFrom.size())
    throw std::out_of_range("CopyBytes: source range outside the source array");
  if (static_cast<uint64_t>(offsetTo) + static_cast<uint64_t>(count) > copyTo.size())
    throw std::out_of_range("CopyBytes: target range outside the target array");
  // An empty span may hold a null pointer, which memmove does not accept even for zero bytes.
  if (count == 0) return;
  std::memmove(copyTo.data() + offsetTo, copyFrom.data() + offsetFrom, static_cast<size_t>(count));
}

std::vector<uint8_t> DataUtils::StringToBytes(std::string_view str) { return StringToUTFBytes(str); }

std::vector<uint8_t> DataUtils::StringToUTFBytes(std::string_view str) {
  return std::vector<uint8_t>(str.begin(), str.end());
}

std::string DataUtils::BytesToString(std::span<const uint8_t> bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return TrimUnicodeWhiteSpace(DecodeUtf8Lossy(raw));
}

std::optional<std::unordered_map<std::string, std::string>> DataUtils::HttpGetInfo(std::string_view info) {
  if (info.empty()) return std::nullopt;
  std::unordered_map<std::string, std::string> table;
  // "a=1&b&a=2&c=3=4" gives a=1 and c=3. "a=" stores an empty value, and a text without any "="
  // gives an empty table.
  for (std::string_view piece : Split(info, '&')) {
    std::vector<std::string_view> parts = Split(piece, '=');
    if (parts.size() < 2) continue;
    table.try_emplace(std::string(parts[0]), parts[1]);
  }
  return table;
}

int32_t DataUtils::RandInt(int32_t min, int32_t max) {
  if (min > max) throw std::invalid_argument("RandInt: min is above max");
  std::mt19937 generator = SeededGenerator();
  // Equal bounds must return here, since max - 1 would fall below min. Past this line max > min,
  // so the subtraction cannot overflow.
  if (min == max) return min;
  return std::uniform_int_distribution<int32_t>(min, max - 1)(generator);
}

std::optional<std::string> DataUtils::RandString(int32_t len) {
  std::mt19937 generator = SeededGenerator();
  if (len <= 0) return std::nullopt;
  // The upper bound is inclusive, hence the last valid index.
  std::uniform_int_distribution<size_t> pick(0, RAND_ALPHABET.size() - 1);
  std::string text;
  text.reserve(static_cast<size_t>(len));
  for (int32_t i = 0; i < len; ++i) text.push_back(RAND_ALPHABET[pick(generator)]);
  return text;
}

std::string DataUtils::Md5(std::string_view str) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(str.data(), str.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest failed");
  static const char HEX[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "A7".
    text.push_back(HEX[digest[i] >> 4]);
    text.push_back(HEX[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace nf
