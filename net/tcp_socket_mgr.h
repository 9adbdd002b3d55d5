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
// Both directions are bounded. When more than MAX_RECEIVED_BYTES of received
// frames wait for the main loop, the receive thread stops reading (TCP's
// flow control then holds the peer back) until the main loop takes them; if
// it takes none for MAX_QUEUE_WAIT, the connection is closed with an error
// line, as after a receive failure. When more than MAX_QUEUED_BYTES of frames
// wait to be sent (a peer that never reads), the connection is closed the
// same way.
//
// The main loop takes the received payloads once a frame, so the receive
// bound is also what one frame may take in: at 60 Hz, MAX_RECEIVED_BYTES
// lets a loopback stream of a few GiB/s through without the receive thread
// waiting for the next frame (8 MiB capped it at 480 MiB/s), while a flooding
// peer still holds at most twice the bound here (the queue, and the batch
// being announced).
class TcpSocketMgr : public SceneSingleton<TcpSocketMgr> {
 public:
  enum class State : int32_t { Invalid = -1, Disconnect = 0, Connecting = 1, Connected = 2 };

  static constexpr const char* NetRecvCmdEvent = "NetRecvCmdEvent";
  static constexpr const char* NetDisconnectEvent = "NetDisconnectEvent";
  static constexpr const char* NetConnectedEvent = "NetConnectedEvent";
  static constexpr const char* NetConnectingEvent = "NetConnectingEvent";
  static constexpr int RECV_LEN = 8192;  // the most one read asks for
  static constexpr size_t MAX_QUEUED_BYTES = size_t{8} << 20;    // to be sent
  static constexpr size_t MAX_RECEIVED_BYTES = size_t{64} << 20;  // to be announced
  static constexpr std::chrono::milliseconds MAX_QUEUE_WAIT{1000};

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

  // Runs the receive side's reassembly over `bytes` as one read's worth
  // after another, without a socket, and hands out the payloads it
  // completed; false (with `error`) once a frame is invalid. For tests and
  // fuzzing; never while connected.
  bool FeedForTesting(std::span<const uint8_t> bytes, std::vector<std::vector<uint8_t>>& payloads,
                      std::string& error);

  State GetState() const { return state.load(std::memory_order_acquire); }
  bool IsConnected() const { return isConnected.load(std::memory_order_acquire); }
  const std::string& ServerIp() const { return serverIp; }
  int32_t Port() const { return port; }

 private:
  struct Link;
  struct Chunk;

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
  // Where the next read goes and how much fits there (at most RECV_LEN):
  // in the chunk being filled, or at the start of a fresh one that the
  // incomplete frame moves to when the rest of the chunk cannot hold it.
  size_t NextRoom(uint8_t*& into);
  // Takes `n` bytes read into the room NextRoom gave. False, with `error`
  // set, when the stream holds a length field below 2.
  bool Received(size_t n, std::string& error);
  bool OnRecvTcpData(std::string& error);
  // Hands complete frames, where they lie, to `sink`: the run of
  // `frameBytes` bytes at `frames` continues the last entry's run or starts
  // one of its own.
  void OnRecvFrames(const uint8_t* frames, size_t frameBytes);
  // A chunk from the free ones, or a new one.
  std::unique_ptr<Chunk> TakeChunk();
  // Receive thread, past the bound: waits for the main loop to take the
  // queue; false when it took nothing for MAX_QUEUE_WAIT.
  bool WaitForDrain(const Link* link);
  // Stops the current link's threads, joins them and closes its sockets.
  void ReleaseLink();
  void PostConnectEvents(std::vector<std::pair<const char*, std::any>> events);
  // Announces everything queued, in order; whether a connection event was
  // among it.
  bool EmitQueued();
  // Announces the rest of `announcing`, then empties it; whether a
  // connection event was among it.
  bool AnnounceBatch();
  void Emit(const char* eventName, const std::any& udata);

  std::string serverIp = "127.0.0.1";
  int32_t port = 6080;
  // The current attempt or connection; owned and released by the main loop.
  std::unique_ptr<Link> clientSocket;
  std::atomic<bool> isConnected{false};
  // Written by the connect worker, joined by the main loop after the worker.
  std::thread recvThread;
  std::atomic<State> state{State::Disconnect};

  // The stream is received straight into chunks of memory, where its frames
  // stay until their payloads are announced; a chunk whose payloads have all
  // been announced is used again.
  using Chunks = std::vector<std::unique_ptr<Chunk>>;
  // Receive state, the receive thread's own while a connection lives: the
  // chunk being filled, how much of it holds received bytes, and where the
  // first frame not yet complete begins (the end of the last complete one).
  std::unique_ptr<Chunk> fillChunk;
  size_t filled = 0;
  size_t parsed = 0;

  // Received payloads ("NetRecvCmdEvent") and the connect worker's events,
  // in the order they happened. Payloads are announced from where their
  // frames lie in a chunk: an entry holds a run of complete frames back to
  // back, as many as were received in a row into one chunk, and the main
  // loop walks their length fields. A payload's array is made on the main
  // loop as it is announced, so arrays are made and freed on one thread.
  struct Announcement {
    const char* eventName;
    std::any udata;                   // connection events
    const uint8_t* frames = nullptr;  // payloads: a run of frames in a chunk
    size_t frameBytes = 0;
  };
  // Announces the rest of a run's payloads, from `announcedBytes` on.
  void AnnounceRun(const Announcement& run);
  // Where the reassembly puts frames, the chunks it has left and the bytes
  // of the frames it took: the queue (under netEventsLock) on the receive
  // thread, the `received` ones for FeedForTesting.
  std::vector<Announcement>* sink = nullptr;
  Chunks* sinkChunks = nullptr;
  size_t* sinkBytes = nullptr;
  std::vector<Announcement> received;
  Chunks receivedChunks;
  size_t receivedBytes = 0;
  std::mutex netEventsLock;
  std::condition_variable netDrained;  // the main loop took the queue, or the link stops
  // Guarded by netEventsLock: the queue; the chunks left since the main
  // loop last took it, whose payloads are all in it or announced before;
  // the bytes of the frames taken in since; and the chunks free for use.
  std::vector<Announcement> netEvents;
  Chunks netChunks;
  size_t netBytes = 0;
  Chunks freeChunks;
  // Main loop only: the batch a pass took with its left chunks, and how far
  // it has been announced, in entries and in bytes of the next entry's run
  // (short of its end only when a listener failed).
  std::vector<Announcement> announcing;
  Chunks announcingChunks;
  size_t announcedCount = 0;
  size_t announcedBytes = 0;
};

}  // namespace nf
