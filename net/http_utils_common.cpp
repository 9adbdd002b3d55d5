/*
 * Builds request URLs and form bodies, and turns response bytes into what a callback receives.
 * DecodeBody takes the charset from the Content-Type value through CharsetOf, then either treats
 * the bytes as UTF-8 or sends them through ConvertToUtf8, falling back to raw bytes when that
 * fails. The functions keep no state between calls.
 */
#include "net/http_utils_common.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "net/http_utils.h"
#include "util/text_codec.h"

// The transport-independent half of HttpUtils, shared by the libcurl
// transport (http_utils.cpp) and the browser's (http_utils_web.cpp).
namespace nf {
namespace http {

// The strings are literals, so callers free nothing. A code not listed, such as 418, gives
// nullptr, which lets the caller use the server's own phrase.
const char* StandardReason(long code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

namespace {

// Changes only A to Z, so the result does not depend on the locale and bytes above 7F pass
// unchanged.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace

// The whole value is lower-cased first, so the parameter name matches in any case: `text/html;
// Charset="GBK"` gives `gbk`.
std::string CharsetOf(std::string_view contentType) {
  std::string lower = AsciiLower(contentType);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view value = std::string_view(lower).substr(at + 8);
  // A quoted value ends at the next quote, an unquoted one at a semicolon, blank or tab. When no
  // end is found, substr takes the rest.
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    value = value.substr(0, value.find('"'));
  } else {
    value = value.substr(0, value.find_first_of("; \t"));
  }
  return std::string(value);
}

std::optional<std::string> ConvertToUtf8(const std::string& bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // iconv wants a non-const input pointer, so it works on a copy. Empty input skips the loop and
  // gives an empty string.
  std::vector<char> input(bytes.begin(), bytes.end());
  char* in = input.data();
  size_t inLeft = input.size();
  char chunk[4096];
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    // E2BIG only means the chunk is full: its bytes are already appended, and the next round
    // continues where `in` stopped. Other errors, an invalid or cut-off sequence, discard the
    // partial text.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::any DecodeBody(std::string_view bytes, std::string_view contentType) {
  std::string charset = CharsetOf(contentType);
  // US-ASCII is a subset of UTF-8 and shares this path, which skips iconv and always yields a
  // string; raw bytes can result only from the conversion below.
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return DecodeUtf8Lossy(bytes);
  }
  std::string raw(bytes);
  if (std::optional<std::string> text = ConvertToUtf8(raw, charset)) return *text;
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

}  // namespace http

std::string HttpUtils::RequestUrl(const std::string& url, const std::optional<std::string>& param) {
  // A param that is present but empty still adds the "?".
  return param ? url + "?" + *param : url;
}

std::string HttpUtils::FormEncode(std::string_view text) {
  static constexpr std::string_view ESCAPED = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast, bytes from 80 up could be negative and index HEX
    // out of bounds.
    auto byte = static_cast<unsigned char>(ch);
    if (byte == ' ') {
      out += "%20";
    } else if (byte < 0x20 || byte > 0x7E || ESCAPED.find(ch) != std::string_view::npos) {
      // The high half comes first: "/" is 2F and becomes "%2f", so "a/b c" becomes "a%2fb%20c".
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace nf
