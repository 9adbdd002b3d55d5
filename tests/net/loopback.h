#pragma once

// Loopback sockets for the networking tests: every blocking step has a
// deadline, so a broken client fails a test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace nf::test {

using Bytes = std::vector<uint8_t>;
// Only a hang guard: every wait ends as soon as what it waits for happens.
// Generous, since a sanitizer build on a loaded machine is many times slower.
constexpr std::chrono::milliseconds NET_TIMEOUT{30000};

// Runs engine frames, pausing `pause` between them so the client's threads
// get their turn, until `done` holds; false at the deadline.
template <class F>
bool PumpUntil(Engine& engine, F done, std::chrono::milliseconds timeout = NET_TIMEOUT,
               std::chrono::microseconds pause = std::chrono::microseconds(200)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine.Frame();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

inline int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is readable; false at the deadline.
inline bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One accepted or connected stream socket, closed on destruction.
class Conn {
 public:
  Conn() = default;
  explicit Conn(int fd) : fd_(fd) {}
  Conn(Conn&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Conn& operator=(Conn&& o) noexcept {
    Close();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~Conn() { Close(); }
  explicit operator bool() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void NoDelay() {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  bool Send(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool Send(const std::string& text) { return Send({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }

  // Exactly `count` bytes, or nothing at the deadline or the end of the stream.
  std::optional<Bytes> RecvExactly(size_t count, std::chrono::milliseconds timeout = NET_TIMEOUT) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes out(count);
    size_t done = 0;
    while (done < count) {
      if (!WaitReadable(fd_, deadline)) return std::nullopt;
      ssize_t n = ::recv(fd_, out.data() + done, count - done, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<size_t>(n);
    }
    return out;
  }
  // Whatever arrives next (up to `max` bytes); empty at the end of the
  // stream, nothing at the deadline.
  std::optional<Bytes> RecvSome(size_t max, std::chrono::milliseconds timeout = NET_TIMEOUT) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes out(max);
    for (;;) {
      if (!WaitReadable(fd_, deadline)) return std::nullopt;
      ssize_t n = ::recv(fd_, out.data(), max, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Bytes{};
      out.resize(static_cast<size_t>(n));
      return out;
    }
  }
  // Whether the peer closes the stream before the deadline (data before the
  // end is read and dropped).
  bool WaitForEof(std::chrono::milliseconds timeout = NET_TIMEOUT) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t scratch[4096];
    for (;;) {
      if (!WaitReadable(fd_, deadline)) return false;
      ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return true;
    }
  }

 private:
  int fd_ = -1;
};

// A TCP socket bound to 127.0.0.1 on a port the kernel picks. Unless told
// not to listen, it accepts connections; a bound socket that does not listen
// refuses every connection to its port.
class LoopbackListener {
 public:
  explicit LoopbackListener(bool listen = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (listen && ::listen(fd_, 16) != 0) throw std::runtime_error("listen");
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t Port() const { return port_; }
  // The next connection, or an empty Conn at the deadline.
  Conn Accept(std::chrono::milliseconds timeout = NET_TIMEOUT) {
    if (!WaitReadable(fd_, std::chrono::steady_clock::now() + timeout)) return Conn();
    return Conn(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Runs a server script on a thread of its own; joined on destruction.
class ServerThread {
 public:
  explicit ServerThread(std::function<void()> script)
      : thread_([this, script = std::move(script)] {
          script();
          done_.store(true, std::memory_order_release);
        }) {}
  ~ServerThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace nf::test
