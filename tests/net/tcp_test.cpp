#include "net/tcp_socket_mgr.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/time.h"
#include "net/data_viewer.h"
#include "net/tcp_packer.h"
#include "services/event_mgr.h"
#include "tests/net/loopback.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using test::Bytes;
using test::Conn;
using test::LoopbackListener;
using test::NET_TIMEOUT;
using test::ServerThread;
using Mgr = TcpSocketMgr;

Bytes Frame(const Bytes& payload) { return *TcpPacker::pack(payload); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(TcpPackerTest, PacksAndReadsTheLengthField) {
  EXPECT_EQ(Frame({}), (Bytes{0x02, 0x00}));
  EXPECT_EQ(Frame({0x41, 0x42, 0x43}), (Bytes{0x05, 0x00, 0x41, 0x42, 0x43}));
  Bytes largest = Frame(Bytes(65533, 0xAB));
  ASSERT_EQ(largest.size(), 65535u);
  EXPECT_EQ(largest[0], 0xFF);
  EXPECT_EQ(largest[1], 0xFF);
  EXPECT_FALSE(TcpPacker::pack(Bytes(65534)).has_value());

  int pkg = -1, head = -1;
  EXPECT_FALSE(TcpPacker::ReadHeader(Bytes{0x10}, 1, pkg, head));
  EXPECT_EQ(pkg, 0);
  EXPECT_EQ(head, 0);
  EXPECT_TRUE(TcpPacker::ReadHeader(Bytes{0x10, 0x27, 0x99}, 2, pkg, head));
  EXPECT_EQ(pkg, 10000);
  EXPECT_EQ(head, 2);
  EXPECT_THROW(TcpPacker::ReadHeader(Bytes{0x10}, 2, pkg, head), std::out_of_range);
}

TEST(DataViewerTest, ByteOrderIsLittleEndian) {
  EXPECT_EQ(DataViewer::ReadUShortLE(Bytes{0x00, 0x34, 0x12}, 1), 0x1234);
  Bytes buf(6, 0);
  DataViewer::WriteUInitLE(buf, 1, 0x01020304);
  EXPECT_EQ(buf, (Bytes{0, 0x04, 0x03, 0x02, 0x01, 0}));
  DataViewer::WriteUShortLE(buf, 4, 0xBEEF);
  EXPECT_EQ(buf, (Bytes{0, 0x04, 0x03, 0x02, 0xEF, 0xBE}));
  DataViewer::WriteBytes(buf, 0, Bytes{9, 8});
  EXPECT_EQ(buf[1], 8);
  EXPECT_THROW(DataViewer::WriteUShortLE(buf, 5, 1), std::out_of_range);
  EXPECT_THROW(DataViewer::WriteUInitLE(buf, 3, 1), std::out_of_range);
  EXPECT_THROW(DataViewer::WriteBytes(buf, 5, Bytes{1, 2}), std::out_of_range);
  EXPECT_THROW(DataViewer::ReadUShortLE(buf, 6), std::out_of_range);
}

// What the bus announced, in order, with the frame of each announcement.
struct Recorder {
  std::vector<std::string> events;
  std::vector<uint64_t> eventFrames;
  std::vector<Bytes> payloads;
  std::vector<uint64_t> payloadFrames;
  std::vector<std::string> order;  // events and payload texts together
  std::thread::id mainThread = std::this_thread::get_id();
  bool offMainLoop = false;

  void OnEvent(const std::string& name, const std::any& udata) {
    if (std::this_thread::get_id() != mainThread) offMainLoop = true;
    if (name == Mgr::NetRecvCmdEvent) {
      payloads.push_back(std::any_cast<const Bytes&>(udata));
      payloadFrames.push_back(Time::frameCount());
      order.emplace_back(payloads.back().begin(), payloads.back().end());
      return;
    }
    std::string text = name == Mgr::NetConnectingEvent  ? "Connecting"
                       : name == Mgr::NetConnectedEvent ? "Connected"
                                                        : "Disconnect";
    if (name == Mgr::NetDisconnectEvent)
      text += udata.has_value() ? "(" + std::to_string(std::any_cast<int32_t>(udata)) + ")" : "()";
    events.push_back(text);
    eventFrames.push_back(Time::frameCount());
    order.push_back(text);
  }
  size_t Count(const std::string& event) const {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
  }
};

class TcpClientTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EventMgr::Instance().Init();
    for (const char* name : {Mgr::NetRecvCmdEvent, Mgr::NetConnectingEvent, Mgr::NetConnectedEvent,
                             Mgr::NetDisconnectEvent})
      EventMgr::Instance().AddListener(name, OnEventAction::Bind(&rec, &Recorder::OnEvent));
  }
  void TearDown() override {
    EngineTest::TearDown();
    EXPECT_FALSE(rec.offMainLoop) << "an event reached a listener off the main loop";
  }
  Mgr& Client(uint16_t port) {
    Mgr& client = Mgr::Instance();
    client.Init("127.0.0.1", port);
    return client;
  }
  template <class F>
  bool PumpUntil(F done, std::chrono::milliseconds timeout = NET_TIMEOUT) {
    return test::PumpUntil(*engine, done, timeout);
  }
  // Runs a few frames with pauses, long enough for the receive thread to
  // take in what was sent.
  void Settle() {
    for (int i = 0; i < 10; ++i) {
      engine->Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Recorder rec;
  test::LogCapture log;
};

TEST_F(TcpClientTest, ConnectsToTheEndpointGivenToInit) {
  LoopbackListener listener;
  Mgr& client = Client(listener.Port());
  EXPECT_EQ(client.GetState(), Mgr::State::Disconnect);
  Conn server;
  ASSERT_TRUE(PumpUntil([&] {
    if (!server) server = listener.Accept(std::chrono::milliseconds(0));
    return server && rec.Count("Connected") == 1;
  }));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting", "Connected"}));
  EXPECT_EQ(client.GetState(), Mgr::State::Connected);
  EXPECT_TRUE(client.IsConnected());
  // Written by the connect worker after it queued the event.
  std::string success = "connect to server success127.0.0.1:" + std::to_string(listener.Port()) + "!";
  EXPECT_TRUE(PumpUntil([&] { return log.Contains(success); }));
  client.ConnectToServer();  // ignored while connected
  Settle();
  EXPECT_EQ(rec.Count("Connecting"), 1u);
}

TEST_F(TcpClientTest, TwoFramesInOneReadAreAnnouncedInOnePass) {
  LoopbackListener listener;
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    c.Send(Concat({Frame(Text("first")), Frame(Text("second"))}));
    c.WaitForEof();
  });
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return rec.payloads.size() >= 2; }));
  EXPECT_EQ(rec.payloads, (std::vector<Bytes>{Text("first"), Text("second")}));
  EXPECT_EQ(rec.payloadFrames[0], rec.payloadFrames[1]);
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, AFrameSplitOverThreeReadsIsAnnouncedOnce) {
  LoopbackListener listener;
  Bytes frame = Frame(Text("split payload"));
  std::atomic<int> step{0};
  std::atomic<int> sent{0};
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    c.NoDelay();
    // First the low byte of the length alone, then its high byte with part
    // of the payload, then the rest.
    size_t cuts[] = {0, 1, 6, frame.size()};
    for (int i = 0; i < 3; ++i) {
      while (step.load() < i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      c.Send(std::span<const uint8_t>(frame.data() + cuts[i], cuts[i + 1] - cuts[i]));
      sent.store(i + 1);
    }
    c.WaitForEof();
  });
  Client(listener.Port());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PumpUntil([&] { return sent.load() == i + 1; }));
    Settle();
    EXPECT_TRUE(rec.payloads.empty()) << "announced after part " << i + 1;
    step.store(i + 1);
  }
  ASSERT_TRUE(PumpUntil([&] { return !rec.payloads.empty(); }));
  Settle();
  EXPECT_EQ(rec.payloads, std::vector<Bytes>{Text("split payload")});
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, LongFramesCompleteInTheirOwnBuffer) {
  // Around the 8192-byte receive buffer: frames that fit exactly, that need
  // one byte more, the 10000-byte frame and the largest frame, then a short
  // frame that must be read from the start of the buffer again.
  std::vector<Bytes> payloads;
  for (size_t frameSize : {8192u, 8193u, 10000u, 65535u, 5u, 9000u, 3u})
    payloads.push_back(Pattern(frameSize - 2, static_cast<uint8_t>(frameSize)));
  Bytes stream;
  for (const Bytes& p : payloads) stream = Concat({stream, Frame(p)});
  LoopbackListener listener;
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    // In uneven pieces, so frame boundaries fall anywhere in a read.
    for (size_t at = 0; at < stream.size();) {
      size_t piece = std::min<size_t>(stream.size() - at, 1000 + at % 7777);
      c.Send(std::span<const uint8_t>(stream.data() + at, piece));
      at += piece;
    }
    c.WaitForEof();
  });
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return rec.payloads.size() >= payloads.size(); }));
  Settle();
  ASSERT_EQ(rec.payloads.size(), payloads.size());
  for (size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(rec.payloads[i], payloads[i]) << "payload " << i;
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

// The receive side's buffers, read by read: one of 8192 bytes; the bytes
// after a complete frame move to the start of a freshly made one; a frame
// longer than 8192 completes in a buffer of exactly its size, never asking
// for a byte past its end.
TEST_F(TcpClientTest, ReadsFollowTheBufferRules) {
  using Place = Mgr::ReadPlace;
  struct Case {
    const char* name;
    std::vector<size_t> frameSizes;
    std::vector<Place> reads;  // buffer serials count from 1, the client's first buffer
  };
  const Case cases[] = {
      {"one short frame fills part of the buffer", {100}, {{1, 8192, 0, 8192}}},
      {"a frame of exactly the buffer's size, then reading starts over in the same buffer",
       {8192, 10},
       {{1, 8192, 0, 8192}, {1, 8192, 0, 8192}}},
      {"the bytes after a frame move to a fresh buffer", {100, 8192}, {{1, 8192, 0, 8192}, {2, 8192, 8092, 100}}},
      {"a 10000-byte frame completes in a buffer of exactly 10000 bytes",
       {10000, 5},
       {{1, 8192, 0, 8192}, {2, 10000, 8192, 1808}, {1, 8192, 0, 8192}}},
      {"the largest frame", {65535}, {{1, 8192, 0, 8192}, {2, 65535, 8192, 65535 - 8192}}},
  };
  for (const Case& c : cases) {
    SceneNode* node = engine->Root().CreateChild("client");
    auto* client = node->AddComponent<Mgr>();  // a fresh receive side for each case
    Bytes stream;
    std::vector<Bytes> sent;
    for (size_t size : c.frameSizes) {
      sent.push_back(Pattern(size - 2, static_cast<uint8_t>(size)));
      stream = Concat({stream, Frame(sent.back())});
    }
    std::vector<Bytes> payloads;
    std::vector<Place> reads;
    std::string error;
    EXPECT_TRUE(client->FeedForTesting(stream, payloads, error, &reads)) << c.name << ": " << error;
    EXPECT_EQ(payloads, sent) << c.name;
    ASSERT_EQ(reads.size(), c.reads.size()) << c.name;
    for (size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i].buffer, c.reads[i].buffer) << c.name << ", read " << i;
      EXPECT_EQ(reads[i].bufferSize, c.reads[i].bufferSize) << c.name << ", read " << i;
      EXPECT_EQ(reads[i].offset, c.reads[i].offset) << c.name << ", read " << i;
      EXPECT_EQ(reads[i].room, c.reads[i].room) << c.name << ", read " << i;
    }
    engine->DestroyImmediate(node);
  }
}

TEST_F(TcpClientTest, ManyPayloadsOfAFrameAreEachAnnouncedInOrder) {
  // Megabytes arrive between two passes: every payload comes as an event of
  // its own with its own bytes, in order, and a batch's store, used again
  // for later batches, leaves nothing of one payload in another.
  constexpr size_t FRAMES = 6000;
  std::vector<Bytes> payloads;
  Bytes stream;
  for (size_t i = 0; i < FRAMES; ++i) {
    payloads.push_back(Pattern(1 + (i * 977) % 3000, static_cast<uint8_t>(i)));
    Bytes frame = Frame(payloads.back());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  LoopbackListener listener;
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    c.Send(stream);
    c.WaitForEof();
  });
  Client(listener.Port());
  // Slow passes, so that each takes a large batch.
  ASSERT_TRUE(test::PumpUntil(*engine, [&] { return rec.payloads.size() >= FRAMES; }, NET_TIMEOUT,
                              std::chrono::milliseconds(20)));
  Settle();
  ASSERT_EQ(rec.payloads.size(), FRAMES);
  size_t wrong = 0;
  for (size_t i = 0; i < FRAMES; ++i) wrong += rec.payloads[i] != payloads[i];
  EXPECT_EQ(wrong, 0u);
  EXPECT_LT(std::set<uint64_t>(rec.payloadFrames.begin(), rec.payloadFrames.end()).size(), FRAMES / 10)
      << "the passes took few payloads each";
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, AFailingListenerLeavesTheRestForTheNextPass) {
  // Four payloads arrive in one read; a listener fails at the second. That
  // pass ends there, and the next announces the other two, in order, ahead
  // of a payload received since, none of them twice.
  LoopbackListener listener;
  std::atomic<bool> sendLater{false};
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    c.Send(Concat({Frame(Text("p0")), Frame(Text("p1")), Frame(Text("p2")), Frame(Text("p3"))}));
    while (!sendLater.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.Send(Frame(Text("later")));
    c.WaitForEof();
  });
  struct FailsOnce {
    bool failed = false;
    void OnEvent(const std::string&, const std::any& udata) {
      if (!failed && std::any_cast<const Bytes&>(udata) == Text("p1")) {
        failed = true;
        throw std::runtime_error("listener failed");
      }
    }
  } failing;
  EventMgr::Instance().AddListener(Mgr::NetRecvCmdEvent, OnEventAction::Bind(&failing, &FailsOnce::OnEvent));
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return failing.failed; }));
  EXPECT_EQ(rec.payloads, (std::vector<Bytes>{Text("p0"), Text("p1")}));
  EXPECT_TRUE(log.Contains("listener failed"));
  sendLater.store(true);
  ASSERT_TRUE(PumpUntil([&] { return rec.payloads.size() >= 5; }));
  Settle();
  EXPECT_EQ(rec.payloads, (std::vector<Bytes>{Text("p0"), Text("p1"), Text("p2"), Text("p3"), Text("later")}));
  EXPECT_EQ(rec.payloadFrames[1] + 1, rec.payloadFrames[2]) << "the rest waited more than one pass";
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, AnEmptyFrameIsConsumedAndNotAnnounced) {
  LoopbackListener listener;
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    c.Send(Concat({Bytes{0x02, 0x00}, Frame(Text("z")), Bytes{0x02, 0x00}}));
    c.WaitForEof();
  });
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return !rec.payloads.empty(); }));
  Settle();
  EXPECT_EQ(rec.payloads, std::vector<Bytes>{Text("z")});
  EXPECT_EQ(Mgr::Instance().GetState(), Mgr::State::Connected);
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, ARefusingServerGivesTheFailureEventsAndANewAttemptEveryFrame) {
  LoopbackListener refusing(/*listen=*/false);
  Mgr& client = Client(refusing.Port());
  // Each frame waits for the attempt it started to fail, so every pass finds
  // the last attempt's failure queued.
  for (int frame = 0; frame < 4; ++frame) {
    engine->Frame();
    auto deadline = std::chrono::steady_clock::now() + NET_TIMEOUT;
    while (client.GetState() != Mgr::State::Disconnect && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(client.GetState(), Mgr::State::Disconnect);
    if (frame == 0) rec = Recorder();  // counting starts with the first failure
  }
  ASSERT_GE(rec.events.size(), 6u);
  std::vector<std::string> first(rec.events.begin(), rec.events.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::string>{"Disconnect(-1)", "Disconnect()", "Connecting", "Disconnect(-1)",
                                             "Disconnect()", "Connecting"}));
  // The failure's events and the next attempt come in the same pass.
  EXPECT_EQ(rec.eventFrames[2], rec.eventFrames[0]);
  EXPECT_EQ(rec.eventFrames[5], rec.eventFrames[3]);
  EXPECT_EQ(rec.eventFrames[3], rec.eventFrames[0] + 1) << "an attempt every frame";
  EXPECT_TRUE(rec.payloads.empty());
  EXPECT_TRUE(log.Contains("Connection refused"));
  EXPECT_EQ(log.Count("exit recv thread"), 0);  // no connection, no receive thread
}

TEST_F(TcpClientTest, AConnectThatNeverCompletesTimesOut) {
  // A listener whose accept queue is full drops new handshakes, and the
  // kernel keeps retrying them for minutes.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(::listen(fd, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  Mgr& client = Client(ntohs(addr.sin_port));
  client.SetConnectTimeout(std::chrono::milliseconds(300));
  ASSERT_TRUE(PumpUntil([&] { return rec.Count("Disconnect()") >= 1; }, std::chrono::milliseconds(20000)))
      << "still " << (client.GetState() == Mgr::State::Connecting ? "connecting" : "in another state");
  std::vector<std::string> first(rec.events.begin(), rec.events.begin() + 3);
  EXPECT_EQ(first, (std::vector<std::string>{"Connecting", "Disconnect(-1)", "Disconnect()"}));
  EXPECT_TRUE(log.Contains("timed out"));
  engine->DestroyImmediate(client.Owner());
  for (int f : fillers) ::close(f);
  ::close(fd);
}

TEST_F(TcpClientTest, AnAddressThatIsNoNumericIpFailsWhileSettingUp) {
  Mgr& client = Mgr::Instance();
  client.Init("localhost", 6080);
  Frames(3);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting", "Disconnect(-1)", "Connecting", "Disconnect(-1)",
                                                  "Connecting", "Disconnect(-1)"}));
  EXPECT_EQ(client.GetState(), Mgr::State::Disconnect);
  client.Init("127.0.0.1", 70000);
  rec.events.clear();
  Frames(1);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting", "Disconnect(-1)"}));
}

TEST_F(TcpClientTest, ALengthFieldBelowTwoEndsTheConnection) {
  for (Bytes bad : {Bytes{0x00, 0x00}, Bytes{0x01, 0x00}}) {
    SCOPED_TRACE(int(bad[0]));
    rec = Recorder();
    LoopbackListener listener;
    std::atomic<bool> firstClosed{false};
    ServerThread server([&] {
      Conn first = listener.Accept();
      ASSERT_TRUE(first);
      first.Send(Concat({Frame(Text("before")), bad, Frame(Text("never"))}));
      firstClosed.store(first.WaitForEof());
      Conn second = listener.Accept();  // the client comes back by itself
      ASSERT_TRUE(second);
      second.Send(Frame(Text("again")));
      second.WaitForEof();
    });
    Client(listener.Port());
    ASSERT_TRUE(PumpUntil([&] { return rec.payloads.size() >= 2; }));
    EXPECT_TRUE(firstClosed.load());
    EXPECT_EQ(rec.payloads, (std::vector<Bytes>{Text("before"), Text("again")}));
    // A receive failure is announced by no event: the next attempt follows.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting", "Connected", "Connecting", "Connected"}));
    EXPECT_TRUE(log.Contains("frame length"));
    engine->DestroyImmediate(Mgr::Instance().Owner());
  }
  EXPECT_EQ(log.Count("exit recv thread"), 4);
}

TEST_F(TcpClientTest, ABrokenConnectionLeavesNoBytesForTheNext) {
  LoopbackListener listener;
  ServerThread server([&] {
    Conn first = listener.Accept();
    ASSERT_TRUE(first);
    Bytes half = Frame(Pattern(100, 1));
    half.resize(50);  // the length says 102 bytes
    first.Send(half);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first.Close();
    Conn second = listener.Accept();
    ASSERT_TRUE(second);
    second.Send(Frame(Text("fresh")));
    second.WaitForEof();
  });
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return !rec.payloads.empty(); }));
  Settle();
  EXPECT_EQ(rec.payloads, std::vector<Bytes>{Text("fresh")});
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting", "Connected", "Connecting", "Connected"}));
  EXPECT_GE(log.Count("exit recv thread"), 1);
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, SendsLeaveWholeAndInCallOrderUnderLoad) {
  constexpr int COUNT = 3000;
  LoopbackListener listener;
  std::vector<Bytes> expected;
  for (int i = 0; i < COUNT; ++i) {
    Bytes p = Pattern(2 + (i * 37) % 3000, static_cast<uint8_t>(i));
    DataViewer::WriteUShortLE(p, 0, static_cast<uint16_t>(i));
    expected.push_back(p);
  }
  std::vector<Bytes> got;
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    // The server pushes frames back at the same time, so both directions are busy.
    std::thread echo([&] {
      for (int i = 0; i < 200; ++i) c.Send(Frame(Pattern(4000, static_cast<uint8_t>(i))));
    });
    for (int i = 0; i < COUNT; ++i) {
      auto header = c.RecvExactly(2);
      if (!header) break;
      auto body = c.RecvExactly(DataViewer::ReadUShortLE(*header, 0) - 2u);
      if (!body) break;
      got.push_back(*body);
    }
    echo.join();
  });
  Mgr& client = Client(listener.Port());
  Frames(1);
  // Queued while the connect may still be under way: leaves once connected.
  client.SendCmd(expected[0]);
  ASSERT_TRUE(PumpUntil([&] { return client.IsConnected(); }));
  for (int i = 1; i < COUNT; ++i) {
    client.SendCmd(expected[i]);
    if (i == COUNT / 2) client.SendCmd(Bytes(65534, 1));  // too long: never sent
    if (i % 100 == 0) engine->Frame();
  }
  ASSERT_TRUE(PumpUntil([&] { return server.Done(); }, std::chrono::milliseconds(15000)));
  ASSERT_EQ(got.size(), expected.size());
  for (int i = 0; i < COUNT; ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i;
  ASSERT_TRUE(PumpUntil([&] { return rec.payloads.size() == 200; }));
  engine->DestroyImmediate(client.Owner());
}

TEST_F(TcpClientTest, DestructionClosesAnEstablishedConnection) {
  LoopbackListener listener;
  std::atomic<bool> closed{false};
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    closed.store(c.WaitForEof());
  });
  Mgr& client = Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return client.IsConnected(); }));
  Settle();
  engine->Destroy(client.Owner());
  engine->Frame();
  EXPECT_FALSE(Mgr::Existing());
  ASSERT_TRUE(PumpUntil([&] { return server.Done(); }));
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting", "Connected", "Disconnect(1)"}));
  EXPECT_EQ(log.Count("exit recv thread"), 1);
}

TEST_F(TcpClientTest, DestructionWithoutAConnectionEmitsNothing) {
  Mgr& never = Mgr::Instance();  // not yet through a frame: never connected
  engine->DestroyImmediate(never.Owner());
  EXPECT_TRUE(rec.events.empty());

  // An attempt still under way (a peer that never answers the handshake is
  // hard to get on loopback, so a refusing port) is abandoned quietly.
  LoopbackListener refusing(false);
  Mgr& trying = Client(refusing.Port());
  engine->Frame();
  engine->DestroyImmediate(trying.Owner());
  EXPECT_EQ(rec.Count("Disconnect(1)"), 0u);
}

TEST_F(TcpClientTest, SendWithoutASocketSendsNothing) {
  Mgr& client = Mgr::Instance();
  client.SendCmd(Text("nowhere"));  // no attempt yet: no socket
  EXPECT_TRUE(rec.events.empty());
  engine->DestroyImmediate(client.Owner());
}

TEST_F(TcpClientTest, EverythingOfAConnectionIsAnnouncedBeforeTheNextConnects) {
  // A server that accepts, sends a burst and closes at once, again and
  // again: each burst is announced after its own connection's event and
  // before the next one's.
  constexpr int CONNECTIONS = 12, FRAMES = 50;
  LoopbackListener listener;
  ServerThread server([&] {
    for (int k = 0; k < CONNECTIONS; ++k) {
      Conn c = listener.Accept();
      ASSERT_TRUE(c);
      Bytes burst;
      for (int i = 0; i < FRAMES; ++i) burst = Concat({burst, Frame(Text(fmt::format("{}:{}", k, i)))});
      c.Send(burst);
    }
  });
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return rec.payloads.size() >= size_t{CONNECTIONS} * FRAMES; },
                        std::chrono::milliseconds(15000)));
  int connection = -1, next = 0, misplaced = 0;
  for (const std::string& entry : rec.order) {
    if (entry == "Connected") {
      ++connection;
      next = 0;
    } else if (entry != "Connecting" && entry.rfind("Disconnect", 0) != 0) {
      if (entry != fmt::format("{}:{}", connection, next)) ++misplaced;
      ++next;
    }
  }
  EXPECT_EQ(misplaced, 0) << "payloads announced under another connection than their own";
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, AResetInTheMiddleOfAFrameLeavesNoBytesForTheNext) {
  LoopbackListener listener;
  ServerThread server([&] {
    Conn first = listener.Accept();
    ASSERT_TRUE(first);
    Bytes half = Frame(Pattern(20000, 3));
    half.resize(9000);  // past the receive buffer: the long frame is under way
    first.Send(half);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    linger reset{1, 0};  // close with RST instead of FIN
    ::setsockopt(first.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    first.Close();
    Conn second = listener.Accept();
    ASSERT_TRUE(second);
    second.Send(Frame(Text("after reset")));
    second.WaitForEof();
  });
  Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return !rec.payloads.empty(); }));
  Settle();
  EXPECT_EQ(rec.payloads, std::vector<Bytes>{Text("after reset")});
  EXPECT_TRUE(log.Contains("receive from"));  // a reset is a receive failure, logged
  engine->DestroyImmediate(Mgr::Instance().Owner());
}

TEST_F(TcpClientTest, APeerThatNeverReadsIsDisconnectedPastTheSendBound) {
  LoopbackListener listener;
  std::atomic<bool> release{false};
  ServerThread server([&] {
    Conn c = listener.Accept();  // and never reads from it
    ASSERT_TRUE(c);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  Mgr& client = Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return client.IsConnected(); }));
  Bytes big(TcpPacker::MAX_PAYLOAD, 0x5A);
  // A client in Disconnect reconnects in its next frame (the listener's
  // backlog completes the handshake), so being connected again does not mean
  // the first connection lived on: its end shows as a second attempt.
  auto firstEnded = [&] { return !client.IsConnected() || rec.Count("Connecting") > 1; };
  // Sends until the connection ends, however much the kernel's buffers take
  // in first (their autotuned sizes differ from machine to machine); the cap
  // is far past the bound and the largest buffers the kernel allows together.
  auto deadline = std::chrono::steady_clock::now() + NET_TIMEOUT;
  for (size_t sent = 0; sent < 16 * Mgr::MAX_QUEUED_BYTES && !firstEnded() &&
                        std::chrono::steady_clock::now() < deadline;
       sent += big.size()) {
    client.SendCmd(big);
    engine->Frame();
  }
  EXPECT_TRUE(firstEnded());
  EXPECT_TRUE(log.Contains("wait to be sent; closing the connection"));
  release.store(true);
  engine->DestroyImmediate(client.Owner());
}

TEST_F(TcpClientTest, AFloodingPeerIsDisconnectedPastTheReceiveBound) {
  LoopbackListener listener;
  std::atomic<size_t> sentBytes{0};
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    Bytes frame = Frame(Bytes(TcpPacker::MAX_PAYLOAD, 0x11));
    // The client's main loop does not run meanwhile: nothing is announced,
    // so the receive thread stops reading at the bound and, once nothing has
    // been taken for a while, gives the connection up.
    while (sentBytes.load() < 8 * Mgr::MAX_RECEIVED_BYTES && c.Send(frame)) sentBytes += frame.size();
  });
  Mgr& client = Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return client.IsConnected(); }));
  auto deadline = std::chrono::steady_clock::now() + NET_TIMEOUT;
  while (!log.Contains("wait to be announced") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(log.Contains("wait to be announced"));
  // The socket closes once the main loop runs again, which ends the flood.
  ASSERT_TRUE(PumpUntil([&] { return server.Done(); }));
  EXPECT_LT(sentBytes.load(), 4 * Mgr::MAX_RECEIVED_BYTES) << "the client took in everything the peer sent";
  // What arrived up to the bound is still announced, whole.
  EXPECT_GE(rec.payloads.size() * TcpPacker::MAX_PAYLOAD, Mgr::MAX_RECEIVED_BYTES);
  EXPECT_EQ(rec.payloads.back(), Bytes(TcpPacker::MAX_PAYLOAD, 0x11));
  engine->DestroyImmediate(client.Owner());
}

TEST_F(TcpClientTest, AFloodOfTinyPayloadsIsBoundedByTheirCount) {
  // 1-byte payloads are 3 bytes on the wire: the byte bound alone let tens
  // of millions of them (each an array of its own) pile up for one pass.
  LoopbackListener listener;
  std::atomic<size_t> sentFrames{0};
  std::atomic<bool> stop{false};
  ServerThread server([&] {
    Conn c = listener.Accept();
    ASSERT_TRUE(c);
    Bytes block;
    for (size_t i = 0; i < 4096; ++i) block = Concat({block, Frame(Bytes{static_cast<uint8_t>(i)})});
    while (!stop.load() && c.Send(block)) sentFrames += 4096;
  });
  Mgr& client = Client(listener.Port());
  ASSERT_TRUE(PumpUntil([&] { return client.IsConnected(); }));
  // The main loop does not run: the client stops reading at its bound and
  // the peer's sends block once the socket buffers are full too.
  auto deadline = std::chrono::steady_clock::now() + NET_TIMEOUT;
  while (client.PayloadsWaiting() < Mgr::MAX_RECEIVED_PAYLOADS && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(client.PayloadsWaiting(), Mgr::MAX_RECEIVED_PAYLOADS);
  // Then quiet for a whole second: a slow receive thread (a sanitizer build,
  // a loaded machine) can leave the peer blocked for a moment.
  size_t last = 0;
  for (int quiet = 0; quiet < 100;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size_t now = sentFrames.load();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  // Socket buffers hold a few MiB at most, a few million frames of 3 bytes.
  EXPECT_LT(last, Mgr::MAX_RECEIVED_PAYLOADS + (size_t{4} << 20)) << "the client took in far more than its bound";
  // Every payload queued before a pass is announced in that pass.
  engine->Frame();
  size_t firstPass = rec.payloads.size();
  EXPECT_GE(firstPass, Mgr::MAX_RECEIVED_PAYLOADS);
  EXPECT_LT(firstPass, Mgr::MAX_RECEIVED_PAYLOADS + 8192);
  for (size_t i = 0; i < firstPass; ++i) ASSERT_EQ(rec.payloads[i], Bytes{static_cast<uint8_t>(i % 4096)}) << i;
  stop.store(true);
  engine->DestroyImmediate(client.Owner());
}

}  // namespace
}  // namespace nf
