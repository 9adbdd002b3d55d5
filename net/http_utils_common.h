#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>

// Helpers of HttpUtils that both transports share.
namespace nf::http {

// The standard reason phrase of an HTTP status code, or nullptr.
const char* StandardReason(long code);
// The charset parameter of a Content-Type value, lower-cased; empty if none.
std::string CharsetOf(std::string_view contentType);
// `bytes` from `charset` to UTF-8; nothing when iconv knows no such charset
// or the bytes are not valid in it.
std::optional<std::string> ConvertToUtf8(const std::string& bytes, const std::string& charset);
// A response body as the callback gets it: text (std::string, UTF-8) in the
// charset `contentType` names (UTF-8 when none, a leading BOM dropped), or
// the raw bytes (std::vector<uint8_t>) when it cannot be decoded.
std::any DecodeBody(std::string_view bytes, std::string_view contentType);

}  // namespace nf::http
