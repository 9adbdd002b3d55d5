#include "net/tcp_socket_mgr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <system_error>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_loader.h"
#include "net/data_viewer.h"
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
  std::chrono::milliseconds connectTimeout{0};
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

namespace {

// An array for received bytes, left uninitialised: every byte is written by
// a read or a move before it is looked at.
std::unique_ptr<uint8_t[]> MakeBuffer(size_t size) { return std::unique_ptr<uint8_t[]>(new uint8_t[size]); }

}  // namespace

TcpSocketMgr::TcpSocketMgr() : recvBuf(MakeBuffer(RECV_LEN)) { recvBufSerial = ++buffersMade; }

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
  // Other threads queue what this pass announces: it runs every frame.
  Engine::Get().WakeWithin(0);
  // The state is read before the queue is drained: whatever the receive
  // thread or the connect worker queued before they left Disconnect behind
  // is announced before a new attempt begins, in the same pass.
  State seen = GetState();
  EmitQueued();
  if (seen == State::Disconnect) ConnectToServer();
}

void TcpSocketMgr::PostConnectEvents(std::vector<std::pair<const char*, std::any>> events) {
  std::lock_guard lock(netEventsLock);
  for (auto& [name, udata] : events) netEvents.push_back({name, std::move(udata), {}});
}

void TcpSocketMgr::EmitQueued() {
  // What a failed listener left of the last batch goes first.
  AnnounceBatch();
  {
    std::lock_guard lock(netEventsLock);
    announcing.swap(netEvents);
    netBytes = 0;
    netPayloads = 0;
  }
  netDrained.notify_all();
  // The lock is not held while listeners run, so a slow listener does not
  // stall the receive thread.
  AnnounceBatch();
}

void TcpSocketMgr::AnnounceBatch() {
  static const std::string payloadEvent(NetRecvCmdEvent);
  // What has been announced is counted before the listeners run: if one
  // fails, the next pass goes on after its announcement.
  while (announcedCount < announcing.size()) {
    const Announcement& next = announcing[announcedCount];
    if (next.eventName != NetRecvCmdEvent) {
      ++announcedCount;
      Emit(next.eventName, next.udata);
      continue;
    }
    EventMgr* bus = EventMgr::Existing();
    if (!bus) {  // nobody can listen: the payload is consumed
      ++announcedCount;
      continue;
    }
    // A run of payloads in a row: one emit each, without a lookup of the
    // name each time. Should a listener destroy the bus, the rest goes to
    // the one there is then.
    std::vector<uint8_t>& array = *std::any_cast<std::vector<uint8_t>>(&box);
    bus->EmitEach(payloadEvent, [&]() -> const std::any* {
      if (announcedCount >= announcing.size() || EventMgr::Existing() != bus) return nullptr;
      Announcement& payload = announcing[announcedCount];
      if (payload.eventName != NetRecvCmdEvent) return nullptr;
      ++announcedCount;
      array.swap(payload.payload);
      return &box;
    });
  }
  announcedCount = 0;
  if (announcing.empty()) return;
  {
    std::lock_guard lock(netEventsLock);
    if (spent.empty()) {
      spent.swap(announcing);
      return;
    }
  }
  announcing.clear();
}

void TcpSocketMgr::ConnectToServer() {
  if (GetState() != State::Disconnect) return;
  ReleaseLink();  // the previous attempt's threads have ended or are ending
  state.store(State::Connecting, std::memory_order_release);
  Emit(NetConnectingEvent, {});
  auto link = std::make_unique<Link>();
  link->endpointIp = serverIp;
  link->endpointPort = port;
  link->connectTimeout = connectTimeout;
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
      // A listener whose accept queue is full drops the handshake and the
      // kernel would retry it for minutes.
      auto deadline = std::chrono::steady_clock::now() + link->connectTimeout;
      int ready;
      do {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(waits, 2, static_cast<int>(std::max<int64_t>(0, left.count())));
      } while (ready < 0 && errno == EINTR);
      if (ready < 0) {
        err = errno;
      } else if (ready == 0) {
        err = ETIMEDOUT;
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
  // The old connection's incomplete frame is dropped.
  recved = 0;
  longPkg.reset();
  longPkgSize = 0;
  sink = &readBatch;
  std::string error;
  while (link->open.load(std::memory_order_acquire) && isConnected.load(std::memory_order_acquire)) {
    uint8_t* into = nullptr;
    ReadPlace place{};
    try {
      place = NextRead(into);
    } catch (const std::bad_alloc&) {
      error = "OutOfMemoryException: no memory for a receive buffer";
      break;
    }
    ssize_t n = ::recv(link->fd, into, place.room, 0);
    if (n > 0) {
      bool valid;
      try {
        valid = Received(static_cast<size_t>(n), error);
      } catch (const std::bad_alloc&) {
        error = "OutOfMemoryException: no memory for a received payload";
        valid = false;
      }
      // The payloads of one read join the queue together.
      bool withinBounds;
      std::vector<Announcement> toFree;
      {
        std::lock_guard lock(netEventsLock);
        toFree.swap(spent);
        for (Announcement& payload : readBatch) netEvents.push_back(std::move(payload));
        netBytes += sinkBytes;
        netPayloads += sinkPayloads;
        withinBounds = netBytes <= MAX_RECEIVED_BYTES && netPayloads <= MAX_RECEIVED_PAYLOADS;
      }
      readBatch.clear();
      toFree.clear();
      sinkBytes = sinkPayloads = 0;
      if (!withinBounds && !WaitForDrain(link)) {
        error = fmt::format("more than {} bytes or {} payloads of received frames wait to be announced",
                            MAX_RECEIVED_BYTES, MAX_RECEIVED_PAYLOADS);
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

TcpSocketMgr::ReadPlace TcpSocketMgr::NextRead(uint8_t*& into) {
  if (recved < static_cast<size_t>(RECV_LEN)) {
    into = recvBuf.get() + recved;
    return {recvBufSerial, static_cast<size_t>(RECV_LEN), recved, RECV_LEN - recved};
  }
  // recvBuf is full and holds the start of one frame longer than it: the
  // frames before it were consumed, and one of at most RECV_LEN bytes would
  // have been complete.
  if (!longPkg) {
    int pkgSize = 0, headSize = 0;
    TcpPacker::ReadHeader({recvBuf.get(), recved}, static_cast<int>(recved), pkgSize, headSize);
    longPkgSize = static_cast<size_t>(pkgSize);
    longPkg = MakeBuffer(longPkgSize);
    longPkgSerial = ++buffersMade;
    std::memcpy(longPkg.get(), recvBuf.get(), recved);
  }
  // Never past the frame's end, so the long frame's buffer takes no byte of
  // the next frame.
  into = longPkg.get() + recved;
  return {longPkgSerial, longPkgSize, recved, longPkgSize - recved};
}

bool TcpSocketMgr::Received(size_t n, std::string& error) {
  recved += n;
  return OnRecvTcpData(error);
}

bool TcpSocketMgr::FeedForTesting(std::span<const uint8_t> bytes, std::vector<std::vector<uint8_t>>& payloads,
                                  std::string& error, std::vector<ReadPlace>* reads) {
  sink = &received;
  bool valid = true;
  while (!bytes.empty() && valid) {
    uint8_t* into;
    ReadPlace place = NextRead(into);
    if (reads) reads->push_back(place);
    size_t n = std::min(place.room, bytes.size());
    std::memcpy(into, bytes.data(), n);
    bytes = bytes.subspan(n);
    valid = Received(n, error);
    for (Announcement& payload : received) payloads.push_back(std::move(payload.payload));
    received.clear();
    sinkBytes = sinkPayloads = 0;
  }
  return valid;
}

bool TcpSocketMgr::OnRecvTcpData(std::string& error) {
  if (recved < 1) return true;
  bool inLong = longPkg != nullptr;
  uint8_t* data = inLong ? longPkg.get() : recvBuf.get();
  for (;;) {
    int pkgSize = 0, headSize = 0;
    if (!TcpPacker::ReadHeader({data, recved}, static_cast<int>(std::min<size_t>(recved, INT32_MAX)), pkgSize, headSize))
      return true;  // fewer than 2 bytes: wait for more
    // A length below the header would consume nothing, for ever.
    if (pkgSize < TcpPacker::HEADER_SIZE) {
      error = fmt::format("InvalidDataException: frame length {} is below the header size", pkgSize);
      return false;
    }
    size_t length = static_cast<size_t>(pkgSize);
    if (recved < length) return true;  // not complete yet
    OnRecvCmd(data, static_cast<size_t>(headSize), length - static_cast<size_t>(headSize));
    if (recved > length) {
      // The incomplete or next frame moves to the start of a fresh buffer.
      std::unique_ptr<uint8_t[]> next = MakeBuffer(RECV_LEN);
      std::memcpy(next.get(), data + length, recved - length);
      recvBuf = std::move(next);
      recvBufSerial = ++buffersMade;
      data = recvBuf.get();
    }
    recved -= length;
    if (recved == 0) {
      if (!inLong) return true;
      longPkg.reset();
      longPkgSize = 0;
      return true;
    }
  }
}

void TcpSocketMgr::OnRecvCmd(const uint8_t* data, size_t start, size_t dataLen) {
  if (dataLen == 0) return;
  sink->push_back({NetRecvCmdEvent, std::any(), std::vector<uint8_t>(data + start, data + start + dataLen)});
  sinkBytes += dataLen;
  ++sinkPayloads;
}

size_t TcpSocketMgr::PayloadsWaiting() {
  std::lock_guard lock(netEventsLock);
  return netPayloads;
}

bool TcpSocketMgr::WaitForDrain(const Link* link) {
  std::unique_lock lock(netEventsLock);
  return netDrained.wait_for(lock, MAX_QUEUE_WAIT, [&] {
    return (netBytes <= MAX_RECEIVED_BYTES && netPayloads <= MAX_RECEIVED_PAYLOADS) ||
           !link->open.load(std::memory_order_acquire);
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
