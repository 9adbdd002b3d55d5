#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "startup/singleton.h"

namespace nf {

// A client of the length-framed packet protocol (see TcpPacker) over one
// TCP connection to a numeric IPv4 address. It receives on a thread of its
// own, reassembles frames split over reads or packed several to a read, and
// announces every non-empty payload on the event bus as "NetRecvCmdEvent"
// (udata: std::vector<uint8_t>) from its per-frame pass, in arrival order.
// Whenever it is in the Disconnect state its per-frame pass starts a new
// attempt, so it reconnects by itself after every failure, every frame.
//
// Events (udata): "NetConnectingEvent" (none) when an attempt starts;
// "NetConnectedEvent" (none) once connected; "NetDisconnectEvent" (int32_t
// -1) when an attempt fails, followed by "NetDisconnectEvent" (none) when it
// failed at its completion rather than while being set up;
// "NetDisconnectEvent" (int32_t 1) when the component's destruction ends a
// connection. A connection ended by the server or a receive error is
// announced by no event; the next attempt's "NetConnectingEvent" follows.
//
// Threads: the public operations and every event run on the main loop. Per
// attempt one worker thread completes the connect and then performs the
// sends in call order; per connection one receive thread. Received payloads
// and the worker's events reach the main loop through one queue,
// `netEvents`, so everything of one connection is announced before anything
// of the next. An announced payload array is the listeners' to copy; it is
// never reused for a later payload.
//
// Receiving: one buffer of RECV_LEN bytes; the bytes that follow a complete
// frame move to the start of a freshly made buffer; a frame longer than
// RECV_LEN completes in a buffer of exactly its size; every payload is copied
// once, into an array of its own, on the receive thread, and that array is
// the one announced.
//
// Both directions are bounded. When more than MAX_RECEIVED_BYTES or more
// than MAX_RECEIVED_PAYLOADS received payloads wait for the main loop, the
// receive thread stops reading (TCP's flow control then holds the peer back)
// until the main loop takes them; if it takes none for MAX_QUEUE_WAIT, the
// connection is closed with an error line, as after a receive failure. Every
// payload queued before a pass is announced in that pass. When more than
// MAX_QUEUED_BYTES of frames wait to be sent (a peer that never reads), the
// connection is closed the same way. A connect that has not completed after
// the connect timeout (CONNECT_TIMEOUT unless set) fails like a refused one.
class TcpSocketMgr : public SceneSingleton<TcpSocketMgr> {
 public:
  enum class State : int32_t { Invalid = -1, Disconnect = 0, Connecting = 1, Connected = 2 };

  static constexpr const char* NetRecvCmdEvent = "NetRecvCmdEvent";
  static constexpr const char* NetDisconnectEvent = "NetDisconnectEvent";
  static constexpr const char* NetConnectedEvent = "NetConnectedEvent";
  static constexpr const char* NetConnectingEvent = "NetConnectingEvent";
  static constexpr int RECV_LEN = 8192;  // the receive buffer
  static constexpr size_t MAX_QUEUED_BYTES = size_t{8} << 20;    // to be sent
  static constexpr size_t MAX_RECEIVED_BYTES = size_t{64} << 20;  // payload bytes to be announced
  // Payloads to be announced: a pass announces each with an emit of its own,
  // so this bounds a frame's work (and the arrays held) however small they are.
  static constexpr size_t MAX_RECEIVED_PAYLOADS = 65536;
  static constexpr std::chrono::milliseconds MAX_QUEUE_WAIT{1000};
  static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10000};

  TcpSocketMgr();
  ~TcpSocketMgr() override;

  // Stores the endpoint used from the next attempt on. An idle client is
  // left in Disconnect, so it connects in its next frame; a connection or
  // attempt under way is not disturbed.
  void Init(std::string serverIp, int32_t port);
  // Starts an attempt when the state is Disconnect; otherwise nothing.
  void ConnectToServer();
  // Frames `cmdData` and queues it for sending; frames leave whole and in
  // call order. Frames given while the connect is still under way leave once
  // it completes, and are dropped if it fails. Nothing is sent for a payload
  // above 65533 bytes or without a socket.
  void SendCmd(std::span<const uint8_t> cmdData);

  // The per-frame pass: the worker's events, then either a new attempt (in
  // Disconnect) or the received payloads.
  void Update() override;
  void OnDestroy() override;

  // How long an attempt may wait for its connect to complete; from the
  // next attempt on.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout = timeout; }

  // One read of the receive side: into which buffer (by the serial number of
  // its making, counting from 1 for the buffer of the client's creation), of
  // what size, at what offset, asking for how many bytes.
  struct ReadPlace {
    uint64_t buffer;
    size_t bufferSize;
    size_t offset;
    size_t room;
  };
  // Runs the receive side's reassembly over `bytes` as one read's worth
  // after another (each as much as the read may take), without a socket,
  // and hands out the payloads it completed; false (with `error`) once a
  // frame is invalid. `reads`, when given, gets each read's place. For tests
  // and fuzzing; never while connected.
  bool FeedForTesting(std::span<const uint8_t> bytes, std::vector<std::vector<uint8_t>>& payloads,
                      std::string& error, std::vector<ReadPlace>* reads = nullptr);

  // Received payloads waiting for the next pass; any thread.
  size_t PayloadsWaiting();

  State GetState() const { return state.load(std::memory_order_acquire); }
  bool IsConnected() const { return isConnected.load(std::memory_order_acquire); }
  const std::string& ServerIp() const { return serverIp; }
  int32_t Port() const { return port; }

 private:
  struct Link;

  // Ends an established connection: "NetDisconnectEvent" (1), the receive
  // thread woken with shutdown() and joined, the socket closed.
  void close();
  void OnApplicaitonQuit();
  void OnConnectError(const std::string& err);
  void ConnectWorker(Link* link);
  bool OnConnected(Link* link);
  void OnConnectCompletionFailed(Link* link, const std::string& err);
  void SendLoop(Link* link);
  void OnSendDataEnded(const Link* link, int err);
  void ThreadRecvWorker(Link* link);
  // Where the next read goes and how much it may take: the rest of
  // `recvBuf`, or, once it is full with the start of a long frame, the rest
  // of `longPkg`, made then with exactly that frame's size.
  ReadPlace NextRead(uint8_t*& into);
  // Takes in `n` bytes read where NextRead said. False, with `error` set,
  // when the stream holds a length field below 2.
  bool Received(size_t n, std::string& error);
  bool OnRecvTcpData(std::string& error);
  // Copies one payload into an array of its own and queues it in `sink`;
  // an empty one is consumed and never announced.
  void OnRecvCmd(const uint8_t* data, size_t start, size_t dataLen);
  // Receive thread, past a bound: waits for the main loop to take the
  // queue; false when it took nothing for MAX_QUEUE_WAIT.
  bool WaitForDrain(const Link* link);
  // Stops the current link's threads, joins them and closes its sockets.
  void ReleaseLink();
  void PostConnectEvents(std::vector<std::pair<const char*, std::any>> events);
  // Announces everything queued, in order.
  void EmitQueued();
  // Announces the rest of `announcing`, then empties it.
  void AnnounceBatch();
  void Emit(const char* eventName, const std::any& udata);

  std::string serverIp = "127.0.0.1";
  int32_t port = 6080;
  std::chrono::milliseconds connectTimeout = CONNECT_TIMEOUT;
  // The current attempt or connection; owned and released by the main loop.
  std::unique_ptr<Link> clientSocket;
  std::atomic<bool> isConnected{false};
  // Written by the connect worker, joined by the main loop after the worker.
  std::thread recvThread;
  std::atomic<State> state{State::Disconnect};

  // Receive state, the receive thread's own while a connection lives (reset
  // when one starts): the received bytes not yet consumed begin at a frame
  // boundary at the start of `recvBuf`, or of `longPkg` while a frame longer
  // than RECV_LEN is received; `recved` counts them.
  std::unique_ptr<uint8_t[]> recvBuf;
  size_t recved = 0;
  std::unique_ptr<uint8_t[]> longPkg;
  size_t longPkgSize = 0;
  uint64_t recvBufSerial = 0;  // of recvBuf's making, and longPkg's
  uint64_t longPkgSerial = 0;
  uint64_t buffersMade = 0;

  // Received payloads ("NetRecvCmdEvent", each its own array) and the
  // connect worker's events, in the order they happened.
  struct Announcement {
    const char* eventName;
    std::any udata;                // connection events
    std::vector<uint8_t> payload;  // "NetRecvCmdEvent"
  };
  // Where OnRecvCmd queues payloads, and the bytes and payloads it queued
  // there: the receive thread's batch of one read, moved into the queue
  // after the read, or the `received` ones of FeedForTesting.
  std::vector<Announcement>* sink = nullptr;
  std::vector<Announcement> readBatch;
  std::vector<Announcement> received;
  size_t sinkBytes = 0;
  size_t sinkPayloads = 0;
  std::mutex netEventsLock;
  std::condition_variable netDrained;  // the main loop took the queue, or the link stops
  // Guarded by netEventsLock: the queue, and the payload bytes and payloads
  // in it.
  std::vector<Announcement> netEvents;
  size_t netBytes = 0;
  size_t netPayloads = 0;
  // A batch the main loop has announced, handed back so that its arrays are
  // freed on the thread that made them (the receive thread takes it when it
  // next queues; else the main loop frees the next batch itself).
  std::vector<Announcement> spent;
  // Main loop only: the batch a pass took and how far it has been announced
  // (short of its end only when a listener failed).
  std::vector<Announcement> announcing;
  size_t announcedCount = 0;
  // Carries each payload's own array to the listeners in turn: the array
  // is swapped in, not copied, and no box is made per payload.
  std::any box{std::in_place_type<std::vector<uint8_t>>};
};

}  // namespace nf
