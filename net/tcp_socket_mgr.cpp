#include "net/tcp_socket_mgr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <system_error>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "net/tcp_packer.h"
#include "services/debugger.h"
#include "services/event_mgr.h"

namespace nf {
namespace {

std::string SocketError(int err) {
  return fmt::format("SocketException ({}): {}", err, std::generic_category().message(err));
}

}  // namespace

// One connection attempt and, once it succeeds, the connection. Its file
// descriptors are closed only by the main loop, after every thread using
// them has been joined, so no descriptor is closed twice or reused under a
// running thread.
struct TcpSocketMgr::Link {
  int fd = -1;
  int wakeFd = -1;  // eventfd: cancels the worker's wait for the connect
  sockaddr_in address{};
  std::string endpointIp;
  int32_t endpointPort = 0;
  std::thread worker;

  std::mutex sendLock;
  std::condition_variable sendReady;
  std::deque<std::vector<uint8_t>> sendQueue;  // guarded by sendLock
  size_t unsentBytes = 0;                      // guarded by sendLock: queued or being sent
  bool stopping = false;                       // guarded by sendLock

  // False once the socket is shut down or discarded: the client then has no
  // socket as far as sends and the receive loop are concerned.
  std::atomic<bool> open{true};

  ~Link() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Any thread. Shuts the connection down, which wakes a blocked receive or
  // send, and releases the worker from its waits.
  void Stop() {
    {
      std::lock_guard lock(sendLock);
      stopping = true;
      sendQueue.clear();
      unsentBytes = 0;
    }
    sendReady.notify_all();
    open.store(false, std::memory_order_release);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // ENOTCONN when it never connected: harmless
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
};

// Payload bytes back to back, in one anonymous mapping of a fixed capacity.
// A stream at full speed fills tens of MiB between two passes: a store that
// grew by reallocation would copy and fault its pages in again for every
// batch, while this one keeps its pages from batch to batch, and asks for
// huge pages, so touching it the first time faults once per 2 MiB rather
// than once per 4 KiB.
struct TcpSocketMgr::PayloadBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  explicit PayloadBytes(size_t bytes) : capacity(bytes) {
    void* mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(mapped, capacity, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
#endif
    data = static_cast<uint8_t*>(mapped);
  }
  ~PayloadBytes() { ::munmap(data, capacity); }
  PayloadBytes(const PayloadBytes&) = delete;
  PayloadBytes& operator=(const PayloadBytes&) = delete;

  // The caller keeps within the capacity (see QUEUE_CAPACITY).
  void Append(const uint8_t* bytes, size_t n) {
    std::memcpy(data + size, bytes, n);
    size += n;
  }
};

namespace {

// The receive thread parses a read only while fewer than MAX_RECEIVED_BYTES
// wait, and one read completes at most one frame's payload beyond the bytes
// it brought: the queue never holds more than this.
constexpr size_t QUEUE_CAPACITY =
    TcpSocketMgr::MAX_RECEIVED_BYTES + TcpPacker::MAX_PAYLOAD + TcpSocketMgr::RECV_LEN;
// FeedForTesting hands the payloads of every read out before the next one.
constexpr size_t FEED_CAPACITY = TcpPacker::MAX_PAYLOAD + TcpSocketMgr::RECV_LEN;

}  // namespace

TcpSocketMgr::TcpSocketMgr()
    : recvBuf(std::make_unique_for_overwrite<uint8_t[]>(RECV_LEN)),
      spareBuf(std::make_unique_for_overwrite<uint8_t[]>(RECV_LEN)) {}

TcpSocketMgr::~TcpSocketMgr() { ReleaseLink(); }

void TcpSocketMgr::Init(std::string ip, int32_t newPort) {
  serverIp = std::move(ip);
  port = newPort;
}

void TcpSocketMgr::Emit(const char* eventName, const std::any& udata) {
  // The bus exists whenever anyone listens: listeners register through it.
  if (EventMgr* bus = EventMgr::Existing()) bus->Emit(eventName, udata);
}

void TcpSocketMgr::Update() {
  // The state is read before the queue is drained: whatever the receive
  // thread or the connect worker queued before they left Disconnect behind
  // is announced before a new attempt begins. A pass that announces the end
  // of an attempt starts the next one in the following frame.
  State seen = GetState();
  bool announcedConnectionEvent = EmitQueued();
  if (seen == State::Disconnect && !announcedConnectionEvent) ConnectToServer();
}

void TcpSocketMgr::PostConnectEvents(std::vector<std::pair<const char*, std::any>> events) {
  std::lock_guard lock(netEventsLock);
  for (auto& [name, udata] : events) netEvents.push_back({name, std::move(udata), 0});
}

bool TcpSocketMgr::EmitQueued() {
  // What a failed listener left of the last batch goes first.
  bool connectionEvent = AnnounceBatch();
  {
    std::lock_guard lock(netEventsLock);
    announcing.swap(netEvents);
    std::swap(announcingBytes, netBytes);
  }
  netDrained.notify_all();
  // The lock is not held while listeners run, so a slow listener does not
  // stall the receive thread.
  return AnnounceBatch() || connectionEvent;
}

bool TcpSocketMgr::AnnounceBatch() {
  // One box carries the pass's payloads, each in a new array of its own: a
  // listener that keeps the value copies the box.
  std::any box{std::in_place_type<std::vector<uint8_t>>};
  std::vector<uint8_t>& array = *std::any_cast<std::vector<uint8_t>>(&box);
  bool connectionEvent = false;
  while (announcedCount < announcing.size()) {
    // Counted before the listeners run: if one fails, the next pass goes on
    // after this announcement, ahead of anything queued since.
    const Announcement& next = announcing[announcedCount++];
    if (next.eventName == NetRecvCmdEvent) {
      const uint8_t* bytes = announcingBytes->data + announcedBytes;
      announcedBytes += next.payloadBytes;
      array = std::vector<uint8_t>(bytes, bytes + next.payloadBytes);
      Emit(NetRecvCmdEvent, box);
    } else {
      connectionEvent = true;
      Emit(next.eventName, next.udata);
    }
  }
  announcing.clear();
  announcedCount = 0;
  announcedBytes = 0;
  if (announcingBytes) announcingBytes->size = 0;
  return connectionEvent;
}

void TcpSocketMgr::ConnectToServer() {
  if (GetState() != State::Disconnect) return;
  ReleaseLink();  // the previous attempt's threads have ended or are ending
  if (!netBytes) {
    // No thread of a link runs yet, so the main loop may make the queue's store.
    std::lock_guard lock(netEventsLock);
    netBytes = std::make_unique<PayloadBytes>(QUEUE_CAPACITY);
    announcingBytes = std::make_unique<PayloadBytes>(QUEUE_CAPACITY);
  }
  state.store(State::Connecting, std::memory_order_release);
  Emit(NetConnectingEvent, {});
  auto link = std::make_unique<Link>();
  link->endpointIp = serverIp;
  link->endpointPort = port;
  try {
    link->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (link->fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    link->address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, serverIp.c_str(), &link->address.sin_addr) != 1)
      throw std::invalid_argument(fmt::format("FormatException: \"{}\" is not a numeric IPv4 address", serverIp));
    if (port < 0 || port > 65535)
      throw std::out_of_range(fmt::format("ArgumentOutOfRangeException: port {} is outside 0 to 65535", port));
    link->address.sin_port = htons(static_cast<uint16_t>(port));
    link->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    Link* raw = link.get();
    link->worker = std::thread(&TcpSocketMgr::ConnectWorker, this, raw);
    clientSocket = std::move(link);
  } catch (const std::exception& e) {
    Log::Error(fmt::format("TcpSocketMgr: connection attempt to {}:{} failed: {}", serverIp, port, e.what()));
    OnConnectError(e.what());
  }
}

void TcpSocketMgr::OnConnectError(const std::string& /*err*/) {
  state.store(State::Disconnect, std::memory_order_release);
  Emit(NetDisconnectEvent, int32_t{-1});
}

void TcpSocketMgr::ConnectWorker(Link* link) {
  int err = 0;
  if (::connect(link->fd, reinterpret_cast<const sockaddr*>(&link->address), sizeof link->address) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
    } else {
      pollfd waits[2] = {{link->fd, POLLOUT, 0}, {link->wakeFd, POLLIN, 0}};
      int ready;
      do {
        ready = ::poll(waits, 2, -1);
      } while (ready < 0 && errno == EINTR);
      if (ready < 0) {
        err = errno;
      } else if (waits[1].revents != 0) {
        return;  // released by ReleaseLink
      } else {
        socklen_t length = sizeof err;
        if (::getsockopt(link->fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
      }
    }
  }
  if (!link->open.load(std::memory_order_acquire)) return;
  if (err != 0) {
    OnConnectCompletionFailed(link, SocketError(err));
    return;
  }
  if (OnConnected(link)) SendLoop(link);
}

bool TcpSocketMgr::OnConnected(Link* link) {
  try {
    int flags = ::fcntl(link->fd, F_GETFL);
    if (flags < 0 || ::fcntl(link->fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
      throw std::system_error(errno, std::generic_category(), "fcntl");
    isConnected.store(true, std::memory_order_release);
    state.store(State::Connected, std::memory_order_release);
    PostConnectEvents({{NetConnectedEvent, std::any()}});
    recvThread = std::thread(&TcpSocketMgr::ThreadRecvWorker, this, link);
    Log::Info(fmt::format("connect to server success{}:{}!", link->endpointIp, link->endpointPort));
    return true;
  } catch (const std::exception& e) {
    OnConnectCompletionFailed(link, e.what());
    return false;
  }
}

void TcpSocketMgr::OnConnectCompletionFailed(Link* link, const std::string& err) {
  Log::Error(fmt::format("TcpSocketMgr: connect to {}:{} failed: {}", link->endpointIp, link->endpointPort, err));
  link->open.store(false, std::memory_order_release);  // the attempt's socket is discarded
  // Both events are queued before the state changes, so the pass that sees
  // Disconnect emits them ahead of the next attempt's "NetConnectingEvent".
  PostConnectEvents({{NetDisconnectEvent, std::any(int32_t{-1})}, {NetDisconnectEvent, std::any()}});
  isConnected.store(false, std::memory_order_release);
  state.store(State::Disconnect, std::memory_order_release);
}

void TcpSocketMgr::SendCmd(std::span<const uint8_t> cmdData) {
  std::optional<std::vector<uint8_t>> frame = TcpPacker::pack(cmdData);
  if (!frame || !clientSocket || !clientSocket->open.load(std::memory_order_acquire)) return;
  Link& link = *clientSocket;
  {
    std::lock_guard lock(link.sendLock);
    if (link.stopping) return;
    if (link.unsentBytes + frame->size() <= MAX_QUEUED_BYTES) {
      link.unsentBytes += frame->size();
      link.sendQueue.push_back(std::move(*frame));
      frame.reset();
    }
  }
  if (!frame) {
    link.sendReady.notify_one();
    return;
  }
  // The peer takes nothing in: the connection ends as after a receive
  // failure, with the receive thread seeing the shut-down socket.
  Log::Error(fmt::format("TcpSocketMgr: send to {}:{} failed: more than {} bytes wait to be sent; closing the connection",
                         link.endpointIp, link.endpointPort, MAX_QUEUED_BYTES));
  link.Stop();
}

void TcpSocketMgr::SendLoop(Link* link) {
  std::unique_lock lock(link->sendLock);
  for (;;) {
    link->sendReady.wait(lock, [&] { return link->stopping || !link->sendQueue.empty(); });
    if (link->stopping) return;
    std::deque<std::vector<uint8_t>> batch;
    batch.swap(link->sendQueue);
    lock.unlock();
    for (const std::vector<uint8_t>& frame : batch) {
      if (!link->open.load(std::memory_order_acquire)) break;
      int err = 0;
      for (size_t sent = 0; sent < frame.size();) {
        ssize_t n = ::send(link->fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        sent += static_cast<size_t>(n);
      }
      OnSendDataEnded(link, err);
      std::lock_guard sent(link->sendLock);
      link->unsentBytes -= std::min(link->unsentBytes, frame.size());
    }
    lock.lock();
  }
}

void TcpSocketMgr::OnSendDataEnded(const Link* link, int err) {
  if (err != 0 && link->open.load(std::memory_order_acquire))
    Log::Error(fmt::format("TcpSocketMgr: send to {}:{} failed: {}", link->endpointIp, link->endpointPort,
                           SocketError(err)));
}

void TcpSocketMgr::ThreadRecvWorker(Link* link) {
  if (!isConnected.load(std::memory_order_acquire)) return;
  recved = 0;
  longPkg.reset();
  longPkgSize = 0;
  sink = &netEvents;
  sinkBytes = &netBytes;
  std::string error;
  while (link->open.load(std::memory_order_acquire) && isConnected.load(std::memory_order_acquire)) {
    uint8_t* into;
    size_t room = NextRoom(into);
    ssize_t n = ::recv(link->fd, into, room, 0);
    if (n > 0) {
      // Payloads go straight into the queue the main loop takes: the lock is
      // held for the parse of one read, so they are announced in one pass.
      bool valid, withinBound;
      {
        std::lock_guard lock(netEventsLock);
        valid = Received(static_cast<size_t>(n), error);
        withinBound = netBytes->size <= MAX_RECEIVED_BYTES;
      }
      if (!withinBound && !WaitForDrain(link)) {
        error = fmt::format("more than {} bytes of received payloads wait to be announced", MAX_RECEIVED_BYTES);
        break;
      }
      if (!valid) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = SocketError(errno);
    break;  // n == 0: the server closed the connection
  }
  if (!error.empty())
    Log::Error(fmt::format("TcpSocketMgr: receive from {}:{} failed: {}", link->endpointIp, link->endpointPort, error));
  link->Stop();
  isConnected.store(false, std::memory_order_release);
  state.store(State::Disconnect, std::memory_order_release);
  Debugger::Log("exit recv thread");
}

size_t TcpSocketMgr::NextRoom(uint8_t*& into) {
  if (recved < RECV_LEN) {
    into = recvBuf.get() + recved;
    return static_cast<size_t>(RECV_LEN - recved);
  }
  // recvBuf is full with the start of one frame longer than itself.
  if (!longPkg) {
    int headSize = 0;
    TcpPacker::ReadHeader({recvBuf.get(), static_cast<size_t>(RECV_LEN)}, recved, longPkgSize, headSize);
    longPkg = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(longPkgSize));
    std::memcpy(longPkg.get(), recvBuf.get(), static_cast<size_t>(recved));
  }
  into = longPkg.get() + recved;
  return static_cast<size_t>(longPkgSize - recved);
}

bool TcpSocketMgr::Received(size_t n, std::string& error) {
  recved += static_cast<int32_t>(n);
  return OnRecvTcpData(error);
}

bool TcpSocketMgr::FeedForTesting(std::span<const uint8_t> bytes, std::vector<std::vector<uint8_t>>& payloads,
                                  std::string& error) {
  if (!receivedBytes) receivedBytes = std::make_unique<PayloadBytes>(FEED_CAPACITY);
  sink = &received;
  sinkBytes = &receivedBytes;
  bool valid = true;
  while (!bytes.empty() && valid) {
    uint8_t* into;
    size_t room = NextRoom(into);
    size_t n = std::min(room, bytes.size());
    std::memcpy(into, bytes.data(), n);
    bytes = bytes.subspan(n);
    valid = Received(n, error);
    size_t offset = 0;
    for (const Announcement& payload : received) {
      const uint8_t* start = receivedBytes->data + offset;
      payloads.emplace_back(start, start + payload.payloadBytes);
      offset += payload.payloadBytes;
    }
    received.clear();
    receivedBytes->size = 0;
  }
  return valid;
}

bool TcpSocketMgr::OnRecvTcpData(std::string& error) {
  if (recved < 1) return true;
  if (longPkg) {
    if (recved < longPkgSize) return true;
    OnRecvCmd(longPkg.get(), TcpPacker::HEADER_SIZE, longPkgSize - TcpPacker::HEADER_SIZE);
    longPkg.reset();
    longPkgSize = 0;
    recved = 0;
    return true;
  }
  // Every complete frame is delivered from where it lies; what follows the
  // last one moves once to the start of the spare buffer, so the incomplete
  // or next frame always begins at offset 0.
  const uint8_t* data = recvBuf.get();
  int32_t consumed = 0;
  for (;;) {
    int pkgSize = 0, headSize = 0;
    int32_t left = recved - consumed;
    if (!TcpPacker::ReadHeader({data + consumed, static_cast<size_t>(left)}, left, pkgSize, headSize)) break;
    if (pkgSize < TcpPacker::HEADER_SIZE) {
      error = fmt::format("InvalidDataException: frame length {} is below the header size", pkgSize);
      return false;
    }
    if (left < pkgSize) break;
    OnRecvCmd(data, consumed + headSize, pkgSize - headSize);
    consumed += pkgSize;
  }
  if (consumed > 0 && consumed < recved) {
    std::memcpy(spareBuf.get(), data + consumed, static_cast<size_t>(recved - consumed));
    std::swap(recvBuf, spareBuf);
  }
  recved -= consumed;
  return true;
}

void TcpSocketMgr::OnRecvCmd(const uint8_t* data, int start, int dataLen) {
  if (dataLen <= 0) return;
  sink->push_back({NetRecvCmdEvent, std::any(), static_cast<size_t>(dataLen)});
  (*sinkBytes)->Append(data + start, static_cast<size_t>(dataLen));
}

bool TcpSocketMgr::WaitForDrain(const Link* link) {
  std::unique_lock lock(netEventsLock);
  return netDrained.wait_for(lock, MAX_QUEUE_WAIT, [&] {
    return netBytes->size <= MAX_RECEIVED_BYTES || !link->open.load(std::memory_order_acquire);
  });
}

void TcpSocketMgr::close() {
  if (!isConnected.exchange(false, std::memory_order_acq_rel)) return;
  state.store(State::Disconnect, std::memory_order_release);
  Emit(NetDisconnectEvent, int32_t{1});
  ReleaseLink();
}

void TcpSocketMgr::OnApplicaitonQuit() { close(); }

void TcpSocketMgr::ReleaseLink() {
  if (clientSocket) {
    clientSocket->Stop();
    { std::lock_guard lock(netEventsLock); }  // a receive thread waiting for the drain sees the stop
    netDrained.notify_all();
    if (clientSocket->worker.joinable()) clientSocket->worker.join();
  }
  if (recvThread.joinable()) recvThread.join();
  clientSocket.reset();
}

void TcpSocketMgr::OnDestroy() {
  close();
  ReleaseLink();  // an attempt under way, or a connection that ended by itself
}

NF_REGISTER_COMPONENT(TcpSocketMgr);

}  // namespace nf
