#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "startup/singleton.h"

namespace nf {

// The outcome of one request; exactly one of the two is set. `err` is the
// failure's text: "HTTP/1.1 <code> <reason>" for an HTTP error status, the
// transfer library's description otherwise. `body` is the response body as
// std::string (UTF-8, decoded from the charset the response names), or as
// std::vector<uint8_t> when it cannot be decoded as text.
using OnHttpCompleted = std::function<void(const std::optional<std::string>& err, const std::any& body)>;

// GET and POST requests reporting once through a callback. Main loop only:
// the requests run on libcurl's multi interface, pumped by this component's
// per-frame pass (it comes into being on the first request and survives
// scene loads), so callbacks always run on the main loop, in the order the
// requests finish; any number may be in flight. No retry or cancellation;
// redirects are followed (http and https only, as for the request itself),
// at most maxRedirects of them; certificates are verified. The limits below
// apply to requests started after they are set; a request that exceeds one
// ends through its callback with an error text naming it. Destroying the
// component abandons the requests in flight without calling their callbacks,
// and without waiting for a name lookup under way.
class HttpUtils : public SceneSingleton<HttpUtils> {
 public:
  HttpUtils();
  ~HttpUtils() override;

  // GET of `url` + "?" + `param` (joined as they are; without `param`, of
  // `url`). Returns at once; `OnCompleted` may be empty.
  static void Get(const std::string& url, const std::optional<std::string>& param, OnHttpCompleted OnCompleted);
  // POST to the same URL whose body is `jsonBody` form-encoded (FormEncode)
  // with Content-Type application/x-www-form-urlencoded; an empty or absent
  // `jsonBody` sends an empty body.
  static void Post(const std::string& url, const std::optional<std::string>& param,
                   const std::optional<std::string>& jsonBody, OnHttpCompleted OnCompleted);

  static std::string RequestUrl(const std::string& url, const std::optional<std::string>& param);
  // UTF-8 bytes: a blank becomes "%20"; control bytes, bytes above 7E and
  // @&;:<>=?"'/\!#%+$,{}|^[]` become "%" and two lower-case hex digits;
  // every other byte stays.
  static std::string FormEncode(std::string_view text);

  // Requests still in flight.
  size_t InFlight() const;

  static constexpr size_t DEFAULT_MAX_BODY_BYTES = size_t{64} << 20;
  static constexpr size_t DEFAULT_MAX_TOTAL_BODY_BYTES = size_t{128} << 20;
  static constexpr std::chrono::milliseconds DEFAULT_CONNECT_TIMEOUT{30'000};
  static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{300'000};
  static constexpr long DEFAULT_MAX_REDIRECTS = 5;

  // The largest response body taken in, in bytes.
  size_t maxBodyBytes = DEFAULT_MAX_BODY_BYTES;
  // The most response body bytes held for all the requests in flight
  // together (applies at once): a request whose body would pass it ends
  // through its callback with an error text naming the limit.
  size_t maxTotalBodyBytes = DEFAULT_MAX_TOTAL_BODY_BYTES;
  // Response body bytes held now for the requests in flight, callbacks
  // under way included.
  size_t BodyBytesInFlight() const;
  // Until the connection is established, and for the whole request with its
  // redirects and body.
  std::chrono::milliseconds connectTimeout = DEFAULT_CONNECT_TIMEOUT;
  std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;
  long maxRedirects = DEFAULT_MAX_REDIRECTS;

  void Update() override;
  void OnDestroy() override;

 private:
  struct Request;
  struct Impl;
  void Begin(std::unique_ptr<Request> request);
  void Abandon();

  std::unique_ptr<Impl> impl_;
};

}  // namespace nf
