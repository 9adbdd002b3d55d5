/*
 * Tests HttpUtils against a small HTTP server on the loopback address that runs in the test
 * process. A test starts requests with callbacks made by Record, pumps the engine until the
 * Outcome objects are marked as called, then compares them with what the server sent and with the
 * requests it logged. The server works on its own threads, so its request log is guarded by a
 * mutex, while the Outcome objects are filled by the callbacks. The last test needs its own name
 * server and runs in a forked child with private namespaces, which reports through its exit code.
 */
#include "net/http_utils.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <any>
#include <atomic>
#include <chrono>
#include <cctype>
#include <fmt/format.h>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/null/null_backend.h"
#include "engine/store.h"
#include "tests/net/loopback.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using test::Bytes;
using test::Conn;
using test::LoopbackListener;
using test::NET_TIMEOUT;

// One request as the server read it.
struct SeenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// Builds a full response whose Content-Length matches `body`. Each line in `extraHeaders` must
// bring its own "\r\n", since the blank line that ends the head is added straight after it.
std::string Response(int code, const std::string& reason, const std::string& body,
                     const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// A small HTTP/1.1 server on 127.0.0.1: one thread per connection, one
// request per connection, answers chosen by the request target's path.
class TestHttpServer {
 public:
  TestHttpServer() : acceptThread_([this] { AcceptLoop(); }) {}
  ~TestHttpServer() {
    // The accept loop sees the flag after at most one 20 ms wait, then joins its workers, so when
    // join returns no thread uses the members any more.
    stopping_.store(true);
    acceptThread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + path;
  }
  std::vector<SeenRequest> Requests() {
    // Returns a copy made under the lock, because workers may still be adding requests.
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static std::string Answer(const SeenRequest& request) {
    // Drops the query, so "/ok?case=1" is answered like "/ok". With no '?', find gives npos and
    // substr keeps the whole target.
    std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/ok") return Response(200, "OK", "hello");
    if (path == "/empty") return Response(200, "OK", "");
    if (path == "/missing") return Response(404, "Not Found", "no such page");
    if (path == "/teapot") return Response(418, "I'm a teapot", "short and stout");
    if (path == "/latin1") return Response(200, "OK", "caf\xE9", "Content-Type: text/plain; charset=ISO-8859-1\r\n");
    if (path == "/unknown-charset")
      return Response(200, "OK", "\x01\x02", "Content-Type: text/plain; charset=x-nope\r\n");
    if (path == "/redirect") return Response(302, "Found", "", "Location: /ok\r\n");
    if (path == "/hop") {  // "/hop?n": n more redirects, then a body
      int left = std::stoi(request.target.substr(request.target.find('?') + 1));
      if (left == 0) return Response(200, "OK", "landed");
      // "/hop?5" leads through /hop?4 down to /hop?0, which is five redirects before the body.
      return Response(302, "Found", "", "Location: /hop?" + std::to_string(left - 1) + "\r\n");
    }
    if (path == "/big") return Response(200, "OK", std::string(5000, 'b'));
    // Has no Content-Length: the body ends when the connection closes, so a client can find out
    // its size only by counting.
    if (path == "/big-unsized") return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'u');
    if (path == "/slow") {
      // Holds up only this connection's thread; other requests are answered meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return Response(200, "OK", "slow");
    }
    return Response(500, "Internal Server Error", "");
  }

  void AcceptLoop() {
    std::vector<std::thread> workers;
    while (!stopping_.load()) {
      // The short wait lets the loop look at stopping_ again even when nobody connects.
      Conn c = listener_.Accept(std::chrono::milliseconds(20));
      // The connection moves into the worker's lambda, which is mutable because Serve takes it by
      // non-const reference.
      if (c) workers.emplace_back([this, c = std::move(c)]() mutable { Serve(c); });
    }
    for (auto& w : workers) w.join();
  }

  void Serve(Conn& c) {
    std::string data;
    size_t headerEnd;
    // The head may arrive in several pieces, so it reads on until the blank line. A peer that
    // closes or fails before that is dropped without being logged.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      auto more = c.RecvSome(4096);
      if (!more || more->empty()) return;
      data.append(more->begin(), more->end());
    }
    SeenRequest request;
    std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space: "GET /ok?a=1 HTTP/1.1" gives
    // "/ok?a=1".
    size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, s1);
    request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    // `at` stands on the "\r\n" before a header line, so the line starts at at + 2. The last line
    // has no "\r\n" after it, because `head` stops before the blank line; `next` is then npos,
    // which takes the rest and ends the loop.
    for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
      size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Header names ignore case, so tests can look them up in lower case. The cast to unsigned
        // char is needed because tolower is undefined for negative values.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t v = line.find_first_not_of(' ', colon + 1);
        request.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      at = next;
    }
    size_t length = request.headers.contains("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    // The reads above may already have taken in part of the body; + 4 skips the "\r\n\r\n". Only
    // what is still missing is read below.
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < length) {
      auto more = c.RecvSome(4096);
      if (!more || more->empty()) break;
      body.append(more->begin(), more->end());
    }
    request.body = body;
    {
      // Logged before the answer goes out, so a client that has its response will find its request
      // in Requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (request.target == "/endless") {  // a body without end, until the client gives up
      c.Send(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
      const std::string block(16384, 'e');
      // Send fails once the client has closed the connection; the flag ends the loop when the
      // server is torn down first.
      while (!stopping_.load() && c.Send(block)) {
      }
      return;
    }
    c.Send(Answer(request));
  }

  LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::thread acceptThread_;  // last: starts once everything above exists
};

// What one request's callback received. `calls` shows a callback that ran more than once, and
// `order` is its place, from 1, among the callbacks finished in this test.
struct Outcome {
  bool called = false;
  int calls = 0;
  std::optional<std::string> err;
  std::any body;
  bool onMainLoop = false;
  int order = 0;
};

class HttpUtilsTest : public test::EngineTest {
 protected:
  // Makes a callback that writes into `outcome` by reference, so the Outcome must stay in place
  // until the request has finished or been torn down.
  OnHttpCompleted Record(Outcome& outcome) {
    return [this, &outcome](const std::optional<std::string>& err, const std::any& body) {
      outcome.called = true;
      ++outcome.calls;
      outcome.err = err;
      outcome.body = body;
      // mainThread is the thread that built the fixture, the same one that pumps the engine.
      outcome.onMainLoop = std::this_thread::get_id() == mainThread;
      outcome.order = ++finished;
    };
  }
  template <class F>
  bool PumpUntil(F done, std::chrono::milliseconds timeout = NET_TIMEOUT) {
    return test::PumpUntil(*engine, done, timeout, std::chrono::microseconds(500));
  }
  // Throws std::bad_any_cast, and so fails the test, if the body is missing or holds raw bytes
  // instead of text.
  static std::string Text(const Outcome& o) { return std::any_cast<std::string>(o.body); }

  std::thread::id mainThread = std::this_thread::get_id();
  int finished = 0;
  TestHttpServer server;
};

// The param is joined with '?' and nothing else: no escaping and no look at a '?' already in the
// URL. An empty param still adds the '?', while nullopt leaves the URL as it is.
TEST(HttpUtilsUrlTest, ParamIsAppendedAsItIs) {
  EXPECT_EQ(HttpUtils::RequestUrl("http://h/p", std::string("a=1&b=2")), "http://h/p?a=1&b=2");
  EXPECT_EQ(HttpUtils::RequestUrl("http://h/p", std::nullopt), "http://h/p");
  EXPECT_EQ(HttpUtils::RequestUrl("http://h/p", std::string()), "http://h/p?");
  EXPECT_EQ(HttpUtils::RequestUrl("http://h/p?x=1", std::string("a b")), "http://h/p?x=1?a b");
}

TEST(HttpUtilsUrlTest, FormEncodingOfEveryByte) {
  // The printable characters that must be escaped. Letters, digits and -_.~*() are the printable
  // ones that stay as they are; the space has its own branch below.
  const std::string escaped = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string expected;
    if (b == ' ') {
      expected = "%20";
    } else if (b < 0x20 || b > 0x7E || escaped.find(static_cast<char>(b)) != std::string::npos) {
      // Two lower-case hex digits, so byte 0x0A becomes "%0a".
      expected = fmt::format("%{:02x}", b);
    } else {
      expected = in;
    }
    EXPECT_EQ(HttpUtils::FormEncode(in), expected) << "byte " << b;
  }
  EXPECT_EQ(HttpUtils::FormEncode("{\"k\":\"v\"}"), "%7b%22k%22%3a%22v%22%7d");
  EXPECT_EQ(HttpUtils::FormEncode("a é"), "a%20%c3%a9");
  EXPECT_EQ(HttpUtils::FormEncode("-_.~*()"), "-_.~*()");
}

TEST_F(HttpUtilsTest, GetWithAndWithoutParam) {
  Outcome with, without, empty;
  HttpUtils::Get(server.Url("/ok"), std::string("a=1&b=2"), Record(with));
  HttpUtils::Get(server.Url("/ok"), std::nullopt, Record(without));
  HttpUtils::Get(server.Url("/ok"), std::string(), Record(empty));
  ASSERT_TRUE(PumpUntil([&] { return with.called && without.called && empty.called; }));
  for (Outcome* o : {&with, &without, &empty}) {
    EXPECT_FALSE(o->err.has_value()) << *o->err;
    EXPECT_EQ(Text(*o), "hello");
    EXPECT_TRUE(o->onMainLoop);
    EXPECT_EQ(o->calls, 1);
  }
  // A multiset, because the three requests may reach the server in any order.
  std::multiset<std::string> targets;
  for (const SeenRequest& r : server.Requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.body.empty());
    targets.insert(r.target);
  }
  EXPECT_EQ(targets, (std::multiset<std::string>{"/ok?a=1&b=2", "/ok", "/ok?"}));
  EXPECT_EQ(HttpUtils::Instance().InFlight(), 0u);
}

TEST_F(HttpUtilsTest, PostSendsTheFormEncodedBody) {
  struct Case {
    std::optional<std::string> json;
    std::string body;
  };
  const Case cases[] = {{std::string("{\"k\":\"v\"}"), "%7b%22k%22%3a%22v%22%7d"},
                        {std::string("a é"), "a%20%c3%a9"},
                        {std::string(), ""},
                        {std::nullopt, ""}};
  std::vector<Outcome> outcomes(std::size(cases));
  // The case number goes into the query, so that each logged request can be matched to its case
  // whatever order they arrive in.
  for (size_t i = 0; i < std::size(cases); ++i)
    HttpUtils::Post(server.Url("/ok"), "case=" + std::to_string(i), cases[i].json, Record(outcomes[i]));
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& o : outcomes)
      if (!o.called) return false;
    return true;
  }));
  std::map<std::string, SeenRequest> byTarget;
  for (const SeenRequest& r : server.Requests()) byTarget[r.target] = r;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(outcomes[i].err.has_value());
    EXPECT_EQ(Text(outcomes[i]), "hello");
    const SeenRequest& r = byTarget["/ok?case=" + std::to_string(i)];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, cases[i].body);
    EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
    // A request with an empty body may leave the header out, which counts as 0.
    std::string length = r.headers.count("content-length") ? r.headers.at("content-length") : "0";
    EXPECT_EQ(length, std::to_string(cases[i].body.size()));
  }
  // Seven of the nine characters are escaped to three each and two stay: 7 * 3 + 2 = 23.
  EXPECT_EQ(byTarget["/ok?case=0"].body.size(), 23u);
}

TEST_F(HttpUtilsTest, AnErrorStatusGivesItsStatusLineAndNoBody) {
  Outcome missing, teapot;
  HttpUtils::Get(server.Url("/missing"), std::nullopt, Record(missing));
  HttpUtils::Post(server.Url("/teapot"), std::nullopt, std::string("{}"), Record(teapot));
  ASSERT_TRUE(PumpUntil([&] { return missing.called && teapot.called; }));
  ASSERT_TRUE(missing.err.has_value());
  EXPECT_TRUE(missing.err->starts_with("HTTP/1.1 404")) << *missing.err;
  EXPECT_EQ(*missing.err, "HTTP/1.1 404 Not Found");
  // The server did send text with the 404, but the callback gets an empty std::any: an error comes
  // with no body.
  EXPECT_FALSE(missing.body.has_value());
  EXPECT_EQ(teapot.err, "HTTP/1.1 418 I'm a teapot");  // no standard phrase: the server's
  EXPECT_FALSE(teapot.body.has_value());
}

TEST_F(HttpUtilsTest, ARefusedConnectionGivesAnErrorAndNoBody) {
  // Holds a port without listening on it, so connecting there is refused.
  LoopbackListener refusing(/*listen=*/false);
  Outcome outcome;
  HttpUtils::Get("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x", std::nullopt, Record(outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.called; }));
  ASSERT_TRUE(outcome.err.has_value());
  EXPECT_FALSE(outcome.err->empty());
  EXPECT_FALSE(outcome.body.has_value());
  EXPECT_TRUE(outcome.onMainLoop);
}

TEST_F(HttpUtilsTest, AnEmptyOkBodyIsAnEmptyText) {
  Outcome outcome;
  HttpUtils::Get(server.Url("/empty"), std::nullopt, Record(outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.called; }));
  EXPECT_FALSE(outcome.err.has_value());
  // An empty answer is still a std::string inside the std::any, which tells it apart from the
  // valueless body of an error.
  ASSERT_TRUE(outcome.body.has_value());
  EXPECT_EQ(Text(outcome), "");
}

TEST_F(HttpUtilsTest, BodiesAreDecodedByTheirCharset) {
  Outcome latin1, unknown, redirected;
  HttpUtils::Get(server.Url("/latin1"), std::nullopt, Record(latin1));
  HttpUtils::Get(server.Url("/unknown-charset"), std::nullopt, Record(unknown));
  HttpUtils::Get(server.Url("/redirect"), std::nullopt, Record(redirected));
  ASSERT_TRUE(PumpUntil([&] { return latin1.called && unknown.called && redirected.called; }));
  // The single byte E9 from the server arrives as é in UTF-8, two bytes. With a charset that is
  // not known, the body is handed over as raw bytes instead of text.
  EXPECT_EQ(Text(latin1), "café");
  EXPECT_EQ(std::any_cast<std::vector<uint8_t>>(unknown.body), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Text(redirected), "hello");
}

TEST_F(HttpUtilsTest, SeveralRequestsFinishInTheirOwnOrder) {
  Outcome slow, fast;
  HttpUtils::Get(server.Url("/slow"), std::nullopt, Record(slow));
  HttpUtils::Get(server.Url("/ok"), std::nullopt, Record(fast));
  // Requests count as in flight from the call itself, before any frame has been pumped.
  EXPECT_EQ(HttpUtils::Instance().InFlight(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return slow.called && fast.called; }));
  EXPECT_EQ(fast.order, 1);
  EXPECT_EQ(slow.order, 2);
  EXPECT_EQ(Text(slow), "slow");
}

TEST_F(HttpUtilsTest, WithoutACallbackTheRequestStillRuns) {
  HttpUtils::Get(server.Url("/ok"), std::string("quiet=1"), nullptr);
  HttpUtils::Post(server.Url("/ok"), std::string("quiet=2"), std::string("x"), {});
  // There is no callback to wait for, so the in-flight count tells when both are over.
  ASSERT_TRUE(PumpUntil([&] { return HttpUtils::Instance().InFlight() == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 2; }));
}

TEST_F(HttpUtilsTest, ACallbackMayStartAnotherRequest) {
  Outcome second;
  Outcome first;
  // Made outside the lambda so that the callback can record its own result first and then start
  // the second request, while the first is still being completed.
  OnHttpCompleted recordFirst = Record(first);
  HttpUtils::Get(server.Url("/ok"), std::nullopt, [&](const std::optional<std::string>& err, const std::any& body) {
    recordFirst(err, body);
    HttpUtils::Get(server.Url("/empty"), std::nullopt, Record(second));
  });
  ASSERT_TRUE(PumpUntil([&] { return second.called; }));
  EXPECT_EQ(Text(first), "hello");
  EXPECT_EQ(Text(second), "");
}

TEST_F(HttpUtilsTest, TheDefaultLimitsAreGenerous) {
  HttpUtils& http = HttpUtils::Instance();
  // 64 << 20 is 67108864 bytes, or 64 MiB.
  EXPECT_EQ(http.maxBodyBytes, size_t{64} << 20);
  EXPECT_EQ(http.maxRedirects, 5);
  EXPECT_GE(http.connectTimeout, std::chrono::seconds(10));
  EXPECT_GE(http.timeout, std::chrono::seconds(60));
}

TEST_F(HttpUtilsTest, ABodyOverTheCapEndsInTheErrorCallback) {
  // Both big bodies have 5000 bytes. One announces its size and the other does not, yet both must
  // end in the same message, while the 5 bytes of "hello" still pass.
  HttpUtils::Instance().maxBodyBytes = 1000;
  Outcome sized, unsized, small;
  HttpUtils::Get(server.Url("/big"), std::nullopt, Record(sized));
  HttpUtils::Get(server.Url("/big-unsized"), std::nullopt, Record(unsized));
  HttpUtils::Get(server.Url("/ok"), std::nullopt, Record(small));
  ASSERT_TRUE(PumpUntil([&] { return sized.called && unsized.called && small.called; }));
  for (Outcome* o : {&sized, &unsized}) {
    EXPECT_EQ(o->err, "the response body is larger than the limit of 1000 bytes");
    EXPECT_FALSE(o->body.has_value());
  }
  EXPECT_EQ(Text(small), "hello");
}

// The fifth redirect of "/hop?5" lands on /hop?0 and its body. "/hop?6" needs a sixth, which is
// refused.
TEST_F(HttpUtilsTest, AtMostFiveRedirectsAreFollowed) {
  Outcome five, six;
  HttpUtils::Get(server.Url("/hop"), std::string("5"), Record(five));
  HttpUtils::Get(server.Url("/hop"), std::string("6"), Record(six));
  ASSERT_TRUE(PumpUntil([&] { return five.called && six.called; }));
  EXPECT_FALSE(five.err.has_value()) << *five.err;
  EXPECT_EQ(Text(five), "landed");
  EXPECT_EQ(six.err, "more than 5 redirects");
  EXPECT_FALSE(six.body.has_value());
}

TEST_F(HttpUtilsTest, ARequestOverItsTimeoutEndsInTheErrorCallback) {
  // The server takes 300 ms to answer, three times this limit.
  HttpUtils::Instance().timeout = std::chrono::milliseconds(100);
  Outcome slow;
  HttpUtils::Get(server.Url("/slow"), std::nullopt, Record(slow));  // answers after 300 ms
  ASSERT_TRUE(PumpUntil([&] { return slow.called; }));
  ASSERT_TRUE(slow.err.has_value());
  EXPECT_TRUE(slow.err->starts_with("timed out: ")) << *slow.err;
  EXPECT_FALSE(slow.body.has_value());
}

TEST_F(HttpUtilsTest, BodiesInFlightTogetherStayUnderTheTotalCap) {
  // Each endless body alone stays under the per-request cap for a while;
  // together they must not pass the total one.
  HttpUtils& http = HttpUtils::Instance();
  http.maxBodyBytes = size_t{4} << 20;
  // Two bodies near the 4 MiB limit would make 8 MiB, so with eight at once the 6 MiB total is
  // what stops some of them.
  http.maxTotalBodyBytes = size_t{6} << 20;
  constexpr int REQUESTS = 8;
  Outcome outcomes[REQUESTS];
  for (Outcome& o : outcomes) HttpUtils::Get(server.Url("/endless"), std::nullopt, Record(o));
  size_t peak = 0;
  ASSERT_TRUE(PumpUntil([&] {
    // Sampled each time the condition is checked, while the bodies are growing.
    peak = std::max(peak, http.BodyBytesInFlight());
    return std::all_of(std::begin(outcomes), std::end(outcomes), [](const Outcome& o) { return o.called; });
  }, std::chrono::milliseconds(30000)));
  EXPECT_LE(peak, http.maxTotalBodyBytes);
  int overTotal = 0;
  for (const Outcome& o : outcomes) {
    // A body without end cannot succeed, so every request must finish with an error. Some may hit
    // their own limit, but at least one must name the total: 6 << 20 = 6291456.
    ASSERT_TRUE(o.err.has_value());
    EXPECT_FALSE(o.body.has_value());
    overTotal += *o.err == "the response bodies in flight are larger than the limit of 6291456 bytes in all";
  }
  EXPECT_GT(overTotal, 0);
  // Finished requests must give back the bytes they were counted for.
  EXPECT_EQ(http.BodyBytesInFlight(), 0u);
}

// In a child process with its own network and mount namespaces, where the
// only name server takes queries and never answers: abandoning a request
// whose name lookup is under way must not wait for the resolver to give up.
// The resolver is told to try twice, 5 seconds apart; the queries the server
// has seen when the teardown returns tell whether it waited.
TEST(HttpUtilsResolverTest, TeardownDoesNotWaitForANameLookup) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit code: 0 for a quick teardown, 1 if more queries came in, 4 if no
  // lookup started, and 77 if the setup was not possible, which the parent turns into a skip. It
  // leaves through _exit so that the parent's exit handlers and buffered output do not run a
  // second time.
  if (child == 0) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) ::_exit(77);
    // Makes the mounts private, so that the bind mount below does not spread to the rest of the
    // system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    if (::ioctl(ctl, SIOCGIFFLAGS, &lo) != 0) ::_exit(77);
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    if (::ioctl(ctl, SIOCSIFFLAGS, &lo) != 0) ::_exit(77);
    char conf[] = "/tmp/nf-resolv-XXXXXX";
    int fd = ::mkstemp(conf);
    const char text[] = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    // sizeof counts the closing NUL, which must not end up in the file.
    if (fd < 0 || ::write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1)) ::_exit(77);
    ::close(fd);
    // Covers resolv.conf in this mount namespace only. The mount keeps the file alive, so its name
    // under /tmp can be removed right after.
    if (::mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
    ::unlink(conf);
    int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // Port 53 is where the resolver sends its queries, as the nameserver line gives only an
    // address.
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) ::_exit(77);
    std::atomic<int> queries{0};
    std::thread server([&] {
      char packet[512];
      while (::recv(dns, packet, sizeof packet, 0) > 0) ++queries;
    });
    // The thread blocks in recv and is never joined; _exit ends it with the process.
    server.detach();
    int code = 3;
    {
      Log::SetQuiet(true);
      Engine engine(MakeNullBackend());
      engine.SetStore(KeyValueStore::InMemory());
      HttpUtils::Get("http://no-answer.example/", std::nullopt, nullptr);
      // 4 seconds is less than the resolver's 5-second timeout, so the first try has not yet been
      // repeated when this loop ends.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
      while (queries.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        engine.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (queries.load() == 0) ::_exit(4);  // the lookup never started
      // The teardown under test. If it waited for the resolver, the second try would be sent
      // meanwhile and push the count past 2.
      engine.DestroyImmediate(HttpUtils::Instance().Owner());
      // Only the first try's queries (A and AAAA) may have arrived.
      code = queries.load() <= 2 ? 0 : 1;
      ::_exit(code);
    }
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the parent can give up after 60
  // seconds instead of hanging with it.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child hung";
  }
  // Fails if a signal ended the child, in which case there is no exit code to read.
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no namespaces here (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 1 ? "the teardown waited for the resolver's retries"
                                                                   : "the lookup never reached the name server");
}

}  // namespace
}  // namespace nf
