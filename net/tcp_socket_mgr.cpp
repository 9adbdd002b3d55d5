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

// 2 MiB of the received stream, aligned so that it can be one huge page: a
// stream at full speed fills tens of MiB between two passes, and memory that
// is touched for the first time costs a fault per page. Chunks are kept and
// used again, so a steady stream runs on memory it already has.
struct TcpSocketMgr::Chunk {
  static constexpr size_t SIZE = size_t{2} << 20;
  static_assert(SIZE >= 0xFFFF + RECV_LEN, "a chunk takes the largest frame and a read after it");
  uint8_t* data = nullptr;

  Chunk() {
    // Twice the size, trimmed to the aligned part.
    void* mapped = ::mmap(nullptr, 2 * SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto base = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t aligned = (base + SIZE - 1) & ~(uintptr_t{SIZE} - 1);
    if (aligned > base) ::munmap(mapped, aligned - base);
    ::munmap(reinterpret_cast<void*>(aligned + SIZE), base + 2 * SIZE - aligned - SIZE);
    data = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(data, SIZE, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
#endif
  }
  ~Chunk() { ::munmap(data, SIZE); }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
};

TcpSocketMgr::TcpSocketMgr() = default;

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
  for (auto& [name, udata] : events) netEvents.push_back({name, std::move(udata)});
}

bool TcpSocketMgr::EmitQueued() {
  // What a failed listener left of the last batch goes first.
  bool connectionEvent = AnnounceBatch();
  {
    std::lock_guard lock(netEventsLock);
    announcing.swap(netEvents);
    announcingChunks.swap(netChunks);
    netBytes = 0;
  }
  netDrained.notify_all();
  // The lock is not held while listeners run, so a slow listener does not
  // stall the receive thread.
  return AnnounceBatch() || connectionEvent;
}

bool TcpSocketMgr::AnnounceBatch() {
  bool connectionEvent = false;
  // What has been announced is counted before the listeners run: if one
  // fails, the next pass goes on after its announcement.
  while (announcedCount < announcing.size()) {
    const Announcement& next = announcing[announcedCount];
    if (next.eventName == NetRecvCmdEvent) {
      AnnounceRun(next);
      ++announcedCount;
      announcedBytes = 0;
    } else {
      ++announcedCount;
      connectionEvent = true;
      Emit(next.eventName, next.udata);
    }
  }
  announcing.clear();
  announcedCount = 0;
  announcedBytes = 0;
  if (!announcingChunks.empty()) {
    std::lock_guard lock(netEventsLock);
    for (auto& chunk : announcingChunks) freeChunks.push_back(std::move(chunk));
  }
  announcingChunks.clear();
  return connectionEvent;
}

void TcpSocketMgr::AnnounceRun(const Announcement& run) {
  static const std::string eventName(NetRecvCmdEvent);
  // One box carries the run's payloads, each in a new array of its own: a
  // listener that keeps the value copies the box.
  std::any box{std::in_place_type<std::vector<uint8_t>>};
  std::vector<uint8_t>& array = *std::any_cast<std::vector<uint8_t>>(&box);
  // The receive thread has checked every length field of the run.
  auto nextPayload = [&]() -> const std::any* {
    while (announcedBytes < run.frameBytes) {
      const uint8_t* frame = run.frames + announcedBytes;
      size_t length = DataViewer::ReadUShortLE({frame, TcpPacker::HEADER_SIZE}, 0);
      announcedBytes += length;
      if (length == TcpPacker::HEADER_SIZE) continue;  // an empty payload is never announced
      array = std::vector<uint8_t>(frame + TcpPacker::HEADER_SIZE, frame + length);
      return &box;
    }
    return nullptr;
  };
  while (announcedBytes < run.frameBytes) {
    EventMgr* bus = EventMgr::Existing();
    if (!bus) {
      announcedBytes = run.frameBytes;  // nobody can listen: the run is consumed
      return;
    }
    // Should a listener destroy the bus, the rest goes to the one there is then.
    bus->EmitEach(eventName, [&] { return EventMgr::Existing() == bus ? nextPayload() : nullptr; });
  }
}

void TcpSocketMgr::ConnectToServer() {
  if (GetState() != State::Disconnect) return;
  ReleaseLink();  // the previous attempt's threads have ended or are ending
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
  filled = parsed;  // the old connection's incomplete frame is dropped
  sink = &netEvents;
  sinkChunks = &netChunks;
  sinkBytes = &netBytes;
  std::string error;
  while (link->open.load(std::memory_order_acquire) && isConnected.load(std::memory_order_acquire)) {
    uint8_t* into;
    size_t room;
    try {
      room = NextRoom(into);
    } catch (const std::bad_alloc&) {
      error = "OutOfMemoryException: no memory for a receive chunk";
      break;
    }
    ssize_t n = ::recv(link->fd, into, room, 0);
    if (n > 0) {
      // Payloads go straight into the queue the main loop takes: the lock is
      // held for the parse of one read, so they are announced in one pass.
      // The parse only reads the length fields; the bytes stay where they
      // were received.
      bool valid, withinBound;
      {
        std::lock_guard lock(netEventsLock);
        valid = Received(static_cast<size_t>(n), error);
        withinBound = netBytes <= MAX_RECEIVED_BYTES;
      }
      if (!withinBound && !WaitForDrain(link)) {
        error = fmt::format("more than {} bytes of received frames wait to be announced", MAX_RECEIVED_BYTES);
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
  size_t partial = filled - parsed;
  size_t frameEnd = parsed + RECV_LEN;  // where a frame whose length is not known yet may end
  if (partial >= TcpPacker::HEADER_SIZE) frameEnd = parsed + DataViewer::ReadUShortLE({fillChunk->data + parsed, 2}, 0);
  if (!fillChunk || Chunk::SIZE - filled < RECV_LEN || frameEnd > Chunk::SIZE) {
    // The incomplete frame moves to the start of a fresh chunk, so that every
    // frame lies whole in one chunk; the chunk left stays until the payloads
    // in it have been announced.
    std::unique_ptr<Chunk> next = TakeChunk();
    if (partial > 0) std::memcpy(next->data, fillChunk->data + parsed, partial);
    if (fillChunk) {
      std::lock_guard lock(netEventsLock);
      sinkChunks->push_back(std::move(fillChunk));
    }
    fillChunk = std::move(next);
    filled = partial;
    parsed = 0;
  }
  into = fillChunk->data + filled;
  return std::min<size_t>(RECV_LEN, Chunk::SIZE - filled);
}

std::unique_ptr<TcpSocketMgr::Chunk> TcpSocketMgr::TakeChunk() {
  {
    std::lock_guard lock(netEventsLock);
    if (!freeChunks.empty()) {
      std::unique_ptr<Chunk> chunk = std::move(freeChunks.back());
      freeChunks.pop_back();
      return chunk;
    }
  }
  return std::make_unique<Chunk>();
}

bool TcpSocketMgr::Received(size_t n, std::string& error) {
  filled += n;
  return OnRecvTcpData(error);
}

bool TcpSocketMgr::FeedForTesting(std::span<const uint8_t> bytes, std::vector<std::vector<uint8_t>>& payloads,
                                  std::string& error) {
  sink = &received;
  sinkChunks = &receivedChunks;
  sinkBytes = &receivedBytes;
  bool valid = true;
  while (!bytes.empty() && valid) {
    uint8_t* into;
    size_t room = NextRoom(into);
    size_t n = std::min(room, bytes.size());
    std::memcpy(into, bytes.data(), n);
    bytes = bytes.subspan(n);
    valid = Received(n, error);
    for (const Announcement& run : received) {
      for (size_t at = 0; at < run.frameBytes;) {
        const uint8_t* frame = run.frames + at;
        size_t length = DataViewer::ReadUShortLE({frame, TcpPacker::HEADER_SIZE}, 0);
        if (length > static_cast<size_t>(TcpPacker::HEADER_SIZE))
          payloads.emplace_back(frame + TcpPacker::HEADER_SIZE, frame + length);
        at += length;
      }
    }
    received.clear();
    receivedBytes = 0;
    std::lock_guard lock(netEventsLock);
    for (auto& chunk : receivedChunks) freeChunks.push_back(std::move(chunk));
    receivedChunks.clear();
  }
  return valid;
}

bool TcpSocketMgr::OnRecvTcpData(std::string& error) {
  // Every complete frame stays where it lies, to be announced from there;
  // the incomplete one after them waits for the next read.
  const uint8_t* data = fillChunk->data;
  size_t first = parsed;
  bool valid = true;
  while (filled - parsed >= static_cast<size_t>(TcpPacker::HEADER_SIZE)) {
    int pkgSize = 0, headSize = 0;
    int left = static_cast<int>(filled - parsed);
    TcpPacker::ReadHeader({data + parsed, filled - parsed}, left, pkgSize, headSize);
    if (pkgSize < TcpPacker::HEADER_SIZE) {
      error = fmt::format("InvalidDataException: frame length {} is below the header size", pkgSize);
      valid = false;
      break;
    }
    if (left < pkgSize) break;
    parsed += static_cast<size_t>(pkgSize);
  }
  // The frames before an invalid length field are still announced.
  if (parsed > first) OnRecvFrames(data + first, parsed - first);
  return valid;
}

void TcpSocketMgr::OnRecvFrames(const uint8_t* frames, size_t frameBytes) {
  *sinkBytes += frameBytes;
  if (!sink->empty()) {
    Announcement& last = sink->back();
    if (last.eventName == NetRecvCmdEvent && last.frames + last.frameBytes == frames) {
      last.frameBytes += frameBytes;
      return;
    }
  }
  sink->push_back({NetRecvCmdEvent, std::any(), frames, frameBytes});
}

bool TcpSocketMgr::WaitForDrain(const Link* link) {
  std::unique_lock lock(netEventsLock);
  return netDrained.wait_for(lock, MAX_QUEUE_WAIT, [&] {
    return netBytes <= MAX_RECEIVED_BYTES || !link->open.load(std::memory_order_acquire);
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
