/*
 * Converts UTF-8, UTF-16 and UTF-32 bytes to UTF-8 and trims such text. DecodeUnicodeText picks a
 * decoder by the byte-order mark and hands it the bytes after the mark. The UTF-16 and UTF-32
 * decoders pass their code points to AppendUtf8, which replaces invalid ones, so they need no
 * checks of their own. The UTF-8 decoder and the trimmer step with NextUtf8, which advances at
 * least one byte per call, so their loops end on any input.
 */
#include "util/text_codec.h"

#include <cstdint>

namespace nf {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at `i`, advancing `i`; ill-formed input gives
// REPLACEMENT and advances past its maximal subpart (Unicode 3.9, U+FFFD
// substitution of maximal subparts).
char32_t NextUtf8(std::string_view s, size_t& i) {
  // `i` must be below s.size() on entry, as the first byte is read unchecked.
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    // A second byte below A0 would spell a value under 0x800, which has a shorter form; the F0
    // case below does the same for values under 0x10000.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++i;
    return REPLACEMENT;
  }
  size_t k = i + 1;
  for (int n = 1; n < length; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      return REPLACEMENT;
    }
    uint8_t b = byte(k);
    uint8_t min = n == 1 ? lo : 0x80, max = n == 1 ? hi : 0xBF;
    // `i` stops at the offending byte, which is then decoded afresh: E2 82 41 gives one U+FFFD,
    // then "A".
    if (b < min || b > max) {
      i = k;
      return REPLACEMENT;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t k) -> char16_t {
    uint8_t a = static_cast<uint8_t>(bytes[k]), b = static_cast<uint8_t>(bytes[k + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      char16_t v = unit(i);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        i += 2;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. When the
        // second unit is no low surrogate, `i` has not moved past it, so it is read again by
        // itself.
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  if (i < bytes.size()) AppendUtf8(out, REPLACEMENT);  // an odd trailing byte
  return out;
}

std::string DecodeUtf32(std::string_view bytes, bool bigEndian) {
  std::string out;
  size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    uint32_t b[4];
    for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(bytes[i + k]);
    // The bytes are held as uint32_t so that shifting one of 0x80 or more by 24 cannot overflow a
    // signed int.
    uint32_t cp = bigEndian ? (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]
                            : (b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0];
    AppendUtf8(out, cp);
  }
  // One to three leftover bytes become a single U+FFFD.
  if (i < bytes.size()) AppendUtf8(out, REPLACEMENT);
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = REPLACEMENT;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string DecodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: a lone bad byte grows from one byte to three.
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII and well-formed sequences are copied as they stand.
    size_t start = i;
    char32_t cp = NextUtf8(bytes, i);
    // NextUtf8 returns U+FFFD for ill-formed input and for a genuine EF BF BD alike; the length
    // and bytes tell them apart.
    if (cp == REPLACEMENT && !(i - start == 3 && StartsWith(bytes.substr(start), "\xEF\xBF\xBD"))) {
      AppendUtf8(out, REPLACEMENT);
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string DecodeUnicodeText(std::string_view bytes) {
  // UTF-32 LE before UTF-16 LE: its mark begins with UTF-16 LE's.
  if (StartsWith(bytes, std::string_view("\xFF\xFE\x00\x00", 4))) return DecodeUtf32(bytes.substr(4), false);
  // The length is given because the mark holds zero bytes: as a plain C string it would end at
  // once, and the empty prefix would match every input.
  if (StartsWith(bytes, std::string_view("\x00\x00\xFE\xFF", 4))) return DecodeUtf32(bytes.substr(4), true);
  if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return DecodeUtf8Lossy(bytes.substr(3));
  return DecodeUtf8Lossy(bytes);
}

std::string TrimUnicodeWhiteSpace(std::string_view utf8) {
  size_t begin = 0;
  while (begin < utf8.size()) {
    size_t next = begin;
    if (!IsWhiteSpace(NextUtf8(utf8, next))) break;
    begin = next;
  }
  size_t end = begin;
  // `end` moves only past characters that are not white space, so inner blanks stay: " a b " gives
  // begin 1 and end 4, hence "a b". Text of nothing but white space leaves both at the end and
  // gives an empty string.
  for (size_t i = begin; i < utf8.size();) {
    if (!IsWhiteSpace(NextUtf8(utf8, i))) end = i;
  }
  return std::string(utf8.substr(begin, end - begin));
}

}  // namespace nf
