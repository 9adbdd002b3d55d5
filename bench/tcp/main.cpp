// Receive throughput of TcpSocketMgr for a stream of 1 KiB frames from a
// loopback server, against a plain blocking recv loop on one thread that
// does the same work the client's receive side must do (one 8192-byte
// buffer, the bytes after a frame moved into a freshly made buffer, a long
// frame in a buffer of exactly its size, every payload copied once into an
// array of its own) but has no queue, main loop or bus, reading the same
// stream, measured in the same run. The client's
// figure counts a payload once its "NetRecvCmdEvent" reached a listener on
// the main loop, which runs paced at the game's frame rate as in the game
// (an unpaced loop would fight the receive thread for the lock and the CPU).
//
// The two sides run in pairs of rounds, back to back in alternating order,
// on the same cores (the whole process is pinned), and the figure is the
// median over pairs of each pair's ratio: the machine's drift moves both
// sides of a pair alike. Prints the medians and the ratio; exits 1 when the
// ratio is below the target.
//
// Usage: bench_tcp [--cpus A,B,...]  (default: the last two CPUs allowed)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/time.h"
#include "net/tcp_packer.h"
#include "net/tcp_socket_mgr.h"
#include "services/event_mgr.h"

namespace {

using nf::bench::Median;

using Clock = std::chrono::steady_clock;
constexpr double TARGET_RATIO = 0.8;
constexpr int PAIRS = 5;
constexpr size_t FRAME_SIZE = 1024;                      // bytes on the wire, header included
// 768 MiB per side per round: a round lasts some hundreds of milliseconds,
// so the wait of the last payloads for the next paced frame (at most one
// frame) stays a few percent of it.
constexpr size_t FRAMES_PER_ROUND = 768 * 1024;
constexpr size_t FRAMES_PER_CHUNK = 64;                  // one send of the server
constexpr auto ROUND_TIMEOUT = std::chrono::seconds(30);

// Serves `connections` connections one after another, each with the same
// stream of FRAMES_PER_ROUND frames, closed afterwards. `started` holds the
// time the current connection was accepted.
class StreamServer {
 public:
  StreamServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    std::vector<uint8_t> payload(FRAME_SIZE - nf::TcpPacker::HEADER_SIZE);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> frame = *nf::TcpPacker::pack(payload);
    for (size_t i = 0; i < FRAMES_PER_CHUNK; ++i) chunk_.insert(chunk_.end(), frame.begin(), frame.end());
  }
  ~StreamServer() { ::close(fd_); }
  uint16_t Port() const { return port_; }

  // Accepts one connection and sends the whole stream; on its own thread.
  void ServeOne() {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    started.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    for (size_t sent = 0; sent < FRAMES_PER_ROUND; sent += FRAMES_PER_CHUNK) {
      size_t done = 0;
      while (done < chunk_.size()) {
        ssize_t n = ::send(c, chunk_.data() + done, chunk_.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      if (done < chunk_.size()) break;
    }
    // The reader closes once it has the whole stream. Closing first would
    // end the client's connection, and the client would at once connect
    // again, into the backlog that the next round accepts from.
    timeval patience{10, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char scratch[256];
    while (::recv(c, scratch, sizeof scratch, 0) > 0) {
    }
    ::close(c);
  }

  std::atomic<Clock::rep> started{0};

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<uint8_t> chunk_;
};

double SecondsSince(const StreamServer& server, Clock::time_point end) {
  Clock::time_point start{Clock::duration(server.started.load(std::memory_order_acquire))};
  return std::chrono::duration<double>(end - start).count();
}

// The baseline's receive side: the client's buffer rules and copies, each
// payload's array dropped as soon as it is made.
class PlainReceiver {
 public:
  // Takes `n` bytes read where Next said; counts the payloads completed.
  void Received(size_t n) {
    recved_ += n;
    uint8_t* data = long_ ? long_.get() : buf_.get();
    while (recved_ >= 2) {
      size_t length = data[0] | (size_t{data[1]} << 8);
      if (length < 2 || recved_ < length) return;
      if (length > 2) {
        std::vector<uint8_t> payload(data + 2, data + length);
        // The array escapes, as the client's does to its listeners.
        asm volatile("" : : "g"(payload.data()) : "memory");
        bytes += payload.size();
        ++payloads;
      }
      if (recved_ > length) {
        std::unique_ptr<uint8_t[]> next(new uint8_t[nf::TcpSocketMgr::RECV_LEN]);
        std::memcpy(next.get(), data + length, recved_ - length);
        buf_ = std::move(next);
        data = buf_.get();
      }
      recved_ -= length;
      if (recved_ == 0) {
        long_.reset();
        return;
      }
    }
  }
  // Where the next read goes and how much it may take.
  size_t Next(uint8_t*& into) {
    constexpr size_t LEN = nf::TcpSocketMgr::RECV_LEN;
    if (recved_ < LEN) {
      into = buf_.get() + recved_;
      return LEN - recved_;
    }
    if (!long_) {
      longSize_ = buf_[0] | (size_t{buf_[1]} << 8);
      long_.reset(new uint8_t[longSize_]);
      std::memcpy(long_.get(), buf_.get(), recved_);
    }
    into = long_.get() + recved_;
    return longSize_ - recved_;
  }

  size_t payloads = 0, bytes = 0;

 private:
  std::unique_ptr<uint8_t[]> buf_{new uint8_t[nf::TcpSocketMgr::RECV_LEN]};
  std::unique_ptr<uint8_t[]> long_;
  size_t recved_ = 0, longSize_ = 0;
};

// MiB/s of a blocking recv loop doing the receive side's work, payloads'
// bytes counted as they are copied out.
double PlainRound(StreamServer& server) {
  std::thread serve([&] { server.ServeOne(); });
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(server.Port());
  double mibs = 0;
  timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    PlainReceiver receiver;
    while (receiver.payloads < FRAMES_PER_ROUND) {
      uint8_t* into = nullptr;
      size_t room = receiver.Next(into);
      ssize_t n = ::recv(fd, into, room, 0);
      if (n <= 0) break;
      receiver.Received(static_cast<size_t>(n));
    }
    double seconds = SecondsSince(server, Clock::now());
    if (receiver.payloads == FRAMES_PER_ROUND) mibs = FRAMES_PER_ROUND * FRAME_SIZE / seconds / (1024.0 * 1024.0);
  }
  ::close(fd);
  serve.join();
  return mibs;
}

struct Counter {
  size_t payloads = 0;
  size_t bytes = 0;
  Clock::time_point last;
  void OnEvent(const std::string&, const std::any& udata) {
    bytes += std::any_cast<const std::vector<uint8_t>&>(udata).size();
    if (++payloads == FRAMES_PER_ROUND) last = Clock::now();
  }
};

// MiB/s of the client, frames' bytes counted as they reach the listener.
double ClientRound(StreamServer& server) {
  std::thread serve([&] { server.ServeOne(); });
  double mibs = 0;
  {
    Counter counter;
    nf::Engine engine(nf::MakeNullBackend());
    nf::EventMgr::Instance().Init();
    nf::EventMgr::Instance().AddListener(nf::TcpSocketMgr::NetRecvCmdEvent,
                                         nf::OnEventAction::Bind(&counter, &Counter::OnEvent));
    nf::TcpSocketMgr::Instance().Init("127.0.0.1", server.Port());
    auto deadline = Clock::now() + ROUND_TIMEOUT;
    // Paced as the SDL platform paces the game: the next frame starts one
    // period after the last one began, and the loop sleeps until then.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1, nf::Application::targetFrameRate)));
    auto next = Clock::now();
    while (counter.payloads < FRAMES_PER_ROUND && Clock::now() < deadline) {
      engine.Frame();
      next += period;
      auto now = Clock::now();
      if (next < now) next = now;  // late: start again from here rather than catch up
      std::this_thread::sleep_until(next);
    }
    if (counter.payloads == FRAMES_PER_ROUND) {
      mibs = counter.payloads * FRAME_SIZE / SecondsSince(server, counter.last) / (1024.0 * 1024.0);
    }
  }  // the engine's end destroys the client, which closes the connection
  serve.join();
  return mibs;
}


// Pins the process, and so every thread it starts, to `cpus`; the default is
// the last two CPUs it may run on. False when the CPUs cannot be used.
bool Pin(const char* cpus, std::string& used) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpus) {
    for (const char* p = cpus; *p;) {
      char* end = nullptr;
      long cpu = std::strtol(p, &end, 10);
      if (end == p || cpu < 0 || cpu >= CPU_SETSIZE) return false;
      CPU_SET(static_cast<int>(cpu), &set);
      p = *end == ',' ? end + 1 : end;
      if (*end && *end != ',') return false;
    }
  } else {
    for (int cpu = CPU_SETSIZE - 1, taken = 0; cpu >= 0 && taken < 2; --cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
  }
  if (CPU_COUNT(&set) == 0 || ::sched_setaffinity(0, sizeof set, &set) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) used += (used.empty() ? "" : ",") + std::to_string(cpu);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* cpus = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--cpus") == 0) cpus = argv[2];
  else if (argc != 1) {
    std::fprintf(stderr, "usage: bench_tcp [--cpus A,B,...]\n");
    return 2;
  }
  std::string pinned;
  if (!Pin(cpus, pinned)) {
    std::fprintf(stderr, "cannot pin to CPUs %s\n", cpus ? cpus : "(the last two allowed)");
    return 2;
  }
  nf::Log::SetQuiet(true);
  StreamServer server;
  std::vector<double> plain, client, ratios;
  for (int pair = 0; pair < PAIRS + 1; ++pair) {
    // The side that goes first alternates from pair to pair.
    double p = 0, c = 0;
    if (pair % 2 == 0) {
      p = PlainRound(server);
      c = ClientRound(server);
    } else {
      c = ClientRound(server);
      p = PlainRound(server);
    }
    if (p <= 0 || c <= 0) {
      nf::Log::SetQuiet(false);
      std::fprintf(stderr, "pair %d did not receive the whole stream\n", pair);
      return 2;
    }
    if (pair == 0) continue;  // warm-up
    plain.push_back(p);
    client.push_back(c);
    ratios.push_back(c / p);
  }
  nf::Log::SetQuiet(false);
  double ratio = Median(ratios);
  std::printf("stream: %zu frames of %zu bytes (%.0f MiB) per side per round, %d pairs, CPUs %s\n",
              FRAMES_PER_ROUND, FRAME_SIZE, FRAMES_PER_ROUND * FRAME_SIZE / (1024.0 * 1024.0), PAIRS,
              pinned.c_str());
  std::printf("recv loop with the same buffers and copies, median: %.0f MiB/s\n", Median(plain));
  std::printf("TcpSocketMgr median: %.0f MiB/s, main loop at %d Hz\n", Median(client),
              nf::Application::targetFrameRate);
  std::sort(ratios.begin(), ratios.end());
  std::printf("pair ratios: min %.3f, max %.3f\n", ratios.front(), ratios.back());
  std::printf("ratio: %.3f (target >= %.1f) %s\n", ratio, TARGET_RATIO, ratio >= TARGET_RATIO ? "ok" : "MISSED");
  return ratio >= TARGET_RATIO ? 0 : 1;
}
