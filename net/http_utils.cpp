/*
 * Runs HTTP requests on one libcurl multi handle without blocking the main loop. Get and Post
 * build a Request, and Begin configures its easy handle, adds it to the multi handle and files it
 * in a map keyed by that handle. Update drives the transfers, during which libcurl calls OnBody
 * and OnHeader; it then moves finished requests out of the map and reports each one's outcome.
 * Body bytes are tallied in a counter shared by the component and its requests, raised as data
 * arrives and lowered when a Request is destroyed.
 */
#include "net/http_utils.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_loader.h"
#include "net/http_utils_common.h"

namespace nf {
namespace {

void GlobalInit() {
  static std::once_flag once;
  // When the initialiser throws, call_once leaves the flag unset, so the next request tries again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
  });
}

}  // namespace

// State of one transfer. libcurl keeps raw pointers to this object, its error buffer and its body,
// so it must stay at one address while the easy handle exists; moving the owning unique_ptr is
// fine.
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
  bool totalTooLarge = false;
  size_t totalLimit = 0;  // the limit the body passed, when it did
  // The body bytes held by all requests in flight, this one's included;
  // shared, so a request may outlive the component.
  std::shared_ptr<size_t> totalBody;
  const size_t* maxTotal = nullptr;  // the component's limit; read only while a transfer runs

  // The easy handle must already be out of the multi handle here. It is cleaned up before the
  // header list because it still refers to that list.
  ~Request() {
    if (totalBody) *totalBody -= response.size();
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<Request*>(self);
    size_t bytes = size * count;
    // `response` never grows past maxBody, so the subtraction cannot wrap. With a cap of 100 and
    // 90 bytes held, a chunk of 10 passes and one of 11 is refused whole.
    if (bytes > request->maxBody - request->response.size()) {
      request->bodyTooLarge = true;
      return 0;  // ends the transfer with a write error
    }
    // The limit may be lowered below what is already held; the first comparison catches that
    // before the subtraction could wrap. The limit is then saved, since it may change again before
    // the error text is made.
    if (*request->totalBody > *request->maxTotal || bytes > *request->maxTotal - *request->totalBody) {
      request->totalTooLarge = true;
      request->totalLimit = *request->maxTotal;
      return 0;
    }
    request->response.append(data, bytes);
    *request->totalBody += bytes;
    // Returning exactly the number of bytes offered tells libcurl to go on; another count ends the
    // transfer.
    return bytes;
  }
  // Called for each header line of each response. After a redirect a new status line arrives and
  // replaces the earlier one, so the final response's line remains.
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
    // The fallback takes what follows the second space: in "HTTP/1.1 499 Custom Text" the spaces
    // are at 8 and 12, giving "Custom Text". A line without a second space gives an empty reason.
    if (const char* standard = http::StandardReason(code)) return standard;
    size_t first = statusLine.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : statusLine.find(' ', first + 1);
    return second == std::string::npos ? std::string() : statusLine.substr(second + 1);
  }

  std::any Body() const {
    char* type = nullptr;
    // The type string belongs to the easy handle, so it must be read before the destructor cleans
    // that up. It stays null when the response named no type.
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    return http::DecodeBody(response, type ? type : "");
  }
};

struct HttpUtils::Impl {
  CURLM* multi = nullptr;
  std::map<CURL*, std::unique_ptr<Request>> requests;
  // Starts at zero and is shared with every request begun, so a Request destroyed after this Impl
  // can still subtract its bytes.
  std::shared_ptr<size_t> totalBody = std::make_shared<size_t>(0);
};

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
  // Stays valid after the unique_ptr is moved into the map, because only ownership changes hands.
  Request* r = request.get();
  curl_easy_setopt(easy, CURLOPT_URL, r->url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Cleaning up a request whose name lookup is under way leaves the lookup's
  // thread behind instead of waiting for the resolver's timeout.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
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
  r->totalBody = impl_->totalBody;
  // A pointer, unlike the copied maxBody, so a changed limit also reaches transfers already
  // running.
  r->maxTotal = &maxTotalBodyBytes;
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
  // Only Post sets headers, so their presence marks a POST, even one with an empty body.
  // POSTFIELDS does not copy, hence the body is kept in the Request.
  if (r->headers) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r->body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r->headers);
  }
  CURLMcode added = curl_multi_add_handle(impl_->multi, easy);
  if (added != CURLM_OK) throw std::runtime_error(std::string("curl_multi_add_handle: ") + curl_multi_strerror(added));
  // Filed only after the multi handle accepted it; on the throw above, the Request's destructor
  // frees an easy handle that was never added.
  impl_->requests.emplace(easy, std::move(request));
}

size_t HttpUtils::InFlight() const { return impl_->requests.size(); }

size_t HttpUtils::BodyBytesInFlight() const { return *impl_->totalBody; }

void HttpUtils::Update() {
  if (impl_->requests.empty()) return;
  // Transfers are polled once a frame while any is under way.
  Engine::Get().WakeWithin(0);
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
    // Leaving the map means InFlight no longer counts the request, but its body bytes stay counted
    // until `finished` is destroyed at the end of this pass.
    finished.emplace_back(std::move(it->second), result);
    impl_->requests.erase(it);
  }
  // Callbacks run once the multi handle is no longer being read, so they may
  // start new requests.
  for (auto& [request, result] : finished) {
    if (!request->onCompleted) continue;
    std::optional<std::string> err;
    std::any body;
    // The size flags are tested before `result`: a chunk refused by OnBody reaches here as a plain
    // write error, whose text would not name the limit.
    if (request->totalTooLarge) {
      err = fmt::format("the response bodies in flight are larger than the limit of {} bytes in all",
                        request->totalLimit);
    } else if (request->bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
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
      // A completed transfer can still be an HTTP error: 404 yields "HTTP/1.1 404 Not Found", with
      // that prefix whatever protocol version was used. Lower codes deliver the body, which may be
      // empty.
      if (code >= 400) {
        err = fmt::format("HTTP/1.1 {0} {1}", code, request->Reason(code));
      } else {
        body = request->Body();
      }
    }
    // A std::exception from one callback is logged here so that the remaining finished requests
    // still get theirs.
    try {
      request->onCompleted(err, body);
    } catch (const std::exception& e) {
      Log::Error(fmt::format("HttpUtils: callback for {} failed: {}", request->url, e.what()));
    }
  }
}

// Order matters: the easy handles leave the multi handle first, then clearing the map cleans them
// up, and the multi handle goes last. Both OnDestroy and the destructor come here; the emptied map
// and null pointer make a second call do nothing.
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
