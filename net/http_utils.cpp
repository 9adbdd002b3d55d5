#include "net/http_utils.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "util/text_codec.h"

namespace nf {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
  });
}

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

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// The charset parameter of a Content-Type value, lower-cased; empty if none.
std::string CharsetOf(std::string_view contentType) {
  std::string lower = AsciiLower(contentType);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view value = std::string_view(lower).substr(at + 8);
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    value = value.substr(0, value.find('"'));
  } else {
    value = value.substr(0, value.find_first_of("; \t"));
  }
  return std::string(value);
}

// Converts `bytes` from `charset` to UTF-8; nothing when iconv knows no such
// charset or the bytes are not valid in it.
std::optional<std::string> ConvertToUtf8(const std::string& bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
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
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

struct HttpUtils::Request {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::string body;
  std::string response;
  std::string statusLine;  // of the last response seen (after redirects)
  char errorBuffer[CURL_ERROR_SIZE] = {};
  OnHttpCompleted onCompleted;
  size_t maxBody = 0;
  long maxRedirects = 0;
  bool bodyTooLarge = false;

  ~Request() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<Request*>(self);
    size_t bytes = size * count;
    if (bytes > request->maxBody - request->response.size()) {
      request->bodyTooLarge = true;
      return 0;  // ends the transfer with a write error
    }
    request->response.append(data, bytes);
    return bytes;
  }
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      static_cast<Request*>(self)->statusLine = std::string(line);
    }
    return size * count;
  }

  // The reason phrase: the standard one for the code, else the server's.
  std::string Reason(long code) const {
    if (const char* standard = StandardReason(code)) return standard;
    size_t first = statusLine.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : statusLine.find(' ', first + 1);
    return second == std::string::npos ? std::string() : statusLine.substr(second + 1);
  }

  std::any Body() const {
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    std::string charset = type ? CharsetOf(type) : std::string();
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
      std::string_view bytes(response);
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      return DecodeUtf8Lossy(bytes);
    }
    if (std::optional<std::string> text = ConvertToUtf8(response, charset)) return *text;
    return std::vector<uint8_t>(response.begin(), response.end());
  }
};

struct HttpUtils::Impl {
  CURLM* multi = nullptr;
  std::map<CURL*, std::unique_ptr<Request>> requests;
};

HttpUtils::HttpUtils() : impl_(std::make_unique<Impl>()) {}

HttpUtils::~HttpUtils() { Abandon(); }

std::string HttpUtils::RequestUrl(const std::string& url, const std::optional<std::string>& param) {
  return param ? url + "?" + *param : url;
}

std::string HttpUtils::FormEncode(std::string_view text) {
  static constexpr std::string_view ESCAPED = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte == ' ') {
      out += "%20";
    } else if (byte < 0x20 || byte > 0x7E || ESCAPED.find(ch) != std::string_view::npos) {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

void HttpUtils::Get(const std::string& url, const std::optional<std::string>& param, OnHttpCompleted OnCompleted) {
  auto request = std::make_unique<Request>();
  request->url = RequestUrl(url, param);
  request->onCompleted = std::move(OnCompleted);
  Instance().Begin(std::move(request));
}

void HttpUtils::Post(const std::string& url, const std::optional<std::string>& param,
                     const std::optional<std::string>& jsonBody, OnHttpCompleted OnCompleted) {
  auto request = std::make_unique<Request>();
  request->url = RequestUrl(url, param);
  request->body = FormEncode(jsonBody.value_or(std::string()));
  request->onCompleted = std::move(OnCompleted);
  request->headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  // No "Expect: 100-continue" round trip before large bodies.
  if (request->headers) request->headers = curl_slist_append(request->headers, "Expect:");
  if (!request->headers) throw std::bad_alloc();
  Instance().Begin(std::move(request));
}

void HttpUtils::Begin(std::unique_ptr<Request> request) {
  GlobalInit();
  if (!impl_->multi) {
    impl_->multi = curl_multi_init();
    if (!impl_->multi) throw std::runtime_error("curl_multi_init failed");
  }
  CURL* easy = curl_easy_init();
  if (!easy) throw std::runtime_error("curl_easy_init failed");
  request->easy = easy;
  Request* r = request.get();
  curl_easy_setopt(easy, CURLOPT_URL, r->url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, r);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // A declared length over the cap fails before the body is read.
  r->maxBody = maxBodyBytes;
  r->maxRedirects = maxRedirects;
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
  if (r->headers) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r->body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r->headers);
  }
  CURLMcode added = curl_multi_add_handle(impl_->multi, easy);
  if (added != CURLM_OK) throw std::runtime_error(std::string("curl_multi_add_handle: ") + curl_multi_strerror(added));
  impl_->requests.emplace(easy, std::move(request));
}

size_t HttpUtils::InFlight() const { return impl_->requests.size(); }

void HttpUtils::Update() {
  if (impl_->requests.empty()) return;
  int running = 0;
  curl_multi_perform(impl_->multi, &running);
  std::vector<std::pair<std::unique_ptr<Request>, CURLcode>> finished;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = impl_->requests.find(msg->easy_handle);
    if (it == impl_->requests.end()) continue;
    CURLcode result = msg->data.result;  // msg is invalid once the handle is removed
    curl_multi_remove_handle(impl_->multi, it->first);
    finished.emplace_back(std::move(it->second), result);
    impl_->requests.erase(it);
  }
  // Callbacks run once the multi handle is no longer being read, so they may
  // start new requests.
  for (auto& [request, result] : finished) {
    if (!request->onCompleted) continue;
    std::optional<std::string> err;
    std::any body;
    if (request->bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
      err = fmt::format("the response body is larger than the limit of {} bytes", request->maxBody);
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
      err = fmt::format("more than {} redirects", request->maxRedirects);
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      err = fmt::format("timed out: {}", request->errorBuffer[0] ? request->errorBuffer : curl_easy_strerror(result));
    } else if (result != CURLE_OK) {
      err = request->errorBuffer[0] ? std::string(request->errorBuffer) : std::string(curl_easy_strerror(result));
    } else {
      long code = 0;
      curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 400) {
        err = fmt::format("HTTP/1.1 {0} {1}", code, request->Reason(code));
      } else {
        body = request->Body();
      }
    }
    try {
      request->onCompleted(err, body);
    } catch (const std::exception& e) {
      Log::Error(fmt::format("HttpUtils: callback for {} failed: {}", request->url, e.what()));
    }
  }
}

void HttpUtils::Abandon() {
  if (!impl_) return;
  for (auto& [easy, request] : impl_->requests) curl_multi_remove_handle(impl_->multi, easy);
  impl_->requests.clear();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  impl_->multi = nullptr;
}

void HttpUtils::OnDestroy() { Abandon(); }

NF_REGISTER_COMPONENT(HttpUtils);

}  // namespace nf
