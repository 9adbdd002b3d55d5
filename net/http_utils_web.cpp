// HttpUtils in the browser build, in place of the libcurl transport
// (http_utils.cpp): requests go through the browser's fetch (emscripten's
// Fetch API). The same contract: callbacks run on the main loop from the
// per-frame pass, in the order the requests finished, with the same texts.
// The browser follows redirects and checks certificates itself; it also
// applies its own rules (CORS, mixed content), whose refusals arrive as
// failures without a response.
#include <emscripten/fetch.h>
#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <utility>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "net/http_utils.h"
#include "net/http_utils_common.h"

namespace nf {

struct HttpUtils::Request {
  std::string method = "GET";
  std::string url;
  std::string body;
  bool form = false;  // a POST: the body is form-encoded
  OnHttpCompleted onCompleted;
  emscripten_fetch_t* fetch = nullptr;
  // Filled when the browser reports the end of the request.
  std::optional<std::string> err;
  std::any result;
};

struct HttpUtils::Impl {
  std::map<emscripten_fetch_t*, std::unique_ptr<Request>> requests;
  std::deque<std::unique_ptr<Request>> finished;  // in the order they ended

  static inline Impl* live = nullptr;  // the component whose requests are in flight
  static void Ended(emscripten_fetch_t* fetch);
};

namespace {

std::string HeaderValue(emscripten_fetch_t* fetch, const char* name) {
  size_t length = emscripten_fetch_get_response_headers_length(fetch);
  if (length == 0) return {};
  std::string headers(length + 1, '\0');
  emscripten_fetch_get_response_headers(fetch, headers.data(), headers.size());
  headers.resize(length);
  std::string lowerName(name);
  for (char& ch : lowerName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find('\n', at);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(at, end - at);
    at = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key != lowerName) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return {};
}

}  // namespace

// Runs inside the browser's event handling, between frames: it only records
// the outcome; Update delivers it.
void HttpUtils::Impl::Ended(emscripten_fetch_t* fetch) {
  if (!live) {
    emscripten_fetch_close(fetch);
    return;
  }
  auto it = live->requests.find(fetch);
  if (it == live->requests.end()) {
    emscripten_fetch_close(fetch);
    return;
  }
  std::unique_ptr<Request> request = std::move(it->second);
  live->requests.erase(it);
  unsigned short code = fetch->status;
  if (code == 0) {
    // No usable response: the browser names no cause (network, CORS, ...).
    request->err = fmt::format("Cannot connect to destination host ({})", request->url);
  } else if (code >= 400) {
    const char* standard = http::StandardReason(code);
    request->err = fmt::format("HTTP/1.1 {0} {1}", code, standard ? standard : fetch->statusText);
  } else {
    std::string_view bytes(fetch->data ? fetch->data : "", static_cast<size_t>(fetch->numBytes));
    request->result = http::DecodeBody(bytes, HeaderValue(fetch, "Content-Type"));
  }
  request->fetch = nullptr;
  emscripten_fetch_close(fetch);
  live->finished.push_back(std::move(request));
}

HttpUtils::HttpUtils() : impl_(std::make_unique<Impl>()) {}

HttpUtils::~HttpUtils() { Abandon(); }

void HttpUtils::Get(const std::string& url, const std::optional<std::string>& param, OnHttpCompleted OnCompleted) {
  auto request = std::make_unique<Request>();
  request->url = RequestUrl(url, param);
  request->onCompleted = std::move(OnCompleted);
  Instance().Begin(std::move(request));
}

void HttpUtils::Post(const std::string& url, const std::optional<std::string>& param,
                     const std::optional<std::string>& jsonBody, OnHttpCompleted OnCompleted) {
  auto request = std::make_unique<Request>();
  request->method = "POST";
  request->url = RequestUrl(url, param);
  request->body = FormEncode(jsonBody.value_or(std::string()));
  request->form = true;
  request->onCompleted = std::move(OnCompleted);
  Instance().Begin(std::move(request));
}

void HttpUtils::Begin(std::unique_ptr<Request> request) {
  static const char* const FORM_HEADERS[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
  Impl::live = impl_.get();
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strncpy(attr.requestMethod, request->method.c_str(), sizeof attr.requestMethod - 1);
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.onsuccess = Impl::Ended;
  attr.onerror = Impl::Ended;
  if (request->form) {
    attr.requestHeaders = FORM_HEADERS;
    if (!request->body.empty()) {
      attr.requestData = request->body.data();
      attr.requestDataSize = request->body.size();
    }
  }
  // The request (and its body, which the browser copies at once) stays
  // alive in `requests` until Ended takes it.
  Request* r = request.get();
  emscripten_fetch_t* fetch = emscripten_fetch(&attr, r->url.c_str());
  if (!fetch) throw std::runtime_error("emscripten_fetch failed");
  r->fetch = fetch;
  impl_->requests.emplace(fetch, std::move(request));
}

size_t HttpUtils::InFlight() const { return impl_->requests.size() + impl_->finished.size(); }

// The browser receives the bodies and applies its own limits; the caps of
// the desktop transport do not apply here, and this side counts nothing.
size_t HttpUtils::BodyBytesInFlight() const { return 0; }

void HttpUtils::Update() {
  // Callbacks may start new requests; those end in a later pass at the earliest.
  std::deque<std::unique_ptr<Request>> done;
  done.swap(impl_->finished);
  for (auto& request : done) {
    if (!request->onCompleted) continue;
    try {
      request->onCompleted(request->err, request->err ? std::any() : request->result);
    } catch (const std::exception& e) {
      Log::Error(fmt::format("HttpUtils: callback for {} failed: {}", request->url, e.what()));
    }
  }
}

void HttpUtils::Abandon() {
  if (!impl_) return;
  for (auto& [fetch, request] : impl_->requests) emscripten_fetch_close(fetch);  // aborts it
  impl_->requests.clear();
  impl_->finished.clear();
  if (Impl::live == impl_.get()) Impl::live = nullptr;
}

void HttpUtils::OnDestroy() { Abandon(); }

NF_REGISTER_COMPONENT(HttpUtils);

}  // namespace nf
