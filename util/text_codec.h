#pragma once

#include <string>
#include <string_view>

namespace nf {

// Text decoding shared by the file, data and HTTP utilities. Every result is
// valid UTF-8.

// `bytes` read as UTF-8; each ill-formed sequence becomes U+FFFD (one per
// maximal ill-formed subpart). A byte-order mark is kept as U+FEFF.
std::string DecodeUtf8Lossy(std::string_view bytes);

// `bytes` read as UTF-8 unless a byte-order mark names UTF-16 or UTF-32
// (either byte order); the mark itself, UTF-8's included, is dropped.
std::string DecodeUnicodeText(std::string_view bytes);

// Removes Unicode white space (the characters with the White_Space property,
// blanks, tabs and line breaks among them) from both ends of UTF-8 text.
std::string TrimUnicodeWhiteSpace(std::string_view utf8);

// Appends the UTF-8 form of `codePoint` (U+FFFD for surrogates and values
// above U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace nf
