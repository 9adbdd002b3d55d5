// TcpSocketMgr in the browser build, in place of tcp_socket_mgr.cpp: a page
// has no TCP sockets (nor the threads the client runs on), so every attempt
// fails while being set up, through the same path as an endpoint the
// desktop cannot use: an error line, then "NetDisconnectEvent" (-1). As
// there, the client in Disconnect tries again in its next pass.
#include <fmt/format.h>

#include "engine/log.h"
#include "engine/scene_loader.h"
#include "net/tcp_socket_mgr.h"
#include "services/event_mgr.h"

namespace nf {

struct TcpSocketMgr::Link {};

namespace {
constexpr const char* NO_SOCKETS = "TCP sockets are not available in a web browser";
}

TcpSocketMgr::TcpSocketMgr() = default;
TcpSocketMgr::~TcpSocketMgr() = default;

void TcpSocketMgr::Init(std::string ip, int32_t newPort) {
  serverIp = std::move(ip);
  port = newPort;
}

void TcpSocketMgr::Emit(const char* eventName, const std::any& udata) {
  if (EventMgr* bus = EventMgr::Existing()) bus->Emit(eventName, udata);
}

void TcpSocketMgr::Update() {
  if (GetState() == State::Disconnect) ConnectToServer();
}

void TcpSocketMgr::ConnectToServer() {
  if (GetState() != State::Disconnect) return;
  state.store(State::Connecting, std::memory_order_release);
  Emit(NetConnectingEvent, {});
  Log::Error(fmt::format("TcpSocketMgr: connection attempt to {}:{} failed: {}", serverIp, port, NO_SOCKETS));
  OnConnectError(NO_SOCKETS);
}

void TcpSocketMgr::OnConnectError(const std::string& /*err*/) {
  state.store(State::Disconnect, std::memory_order_release);
  Emit(NetDisconnectEvent, int32_t{-1});
}

void TcpSocketMgr::SendCmd(std::span<const uint8_t> /*cmdData*/) {}

bool TcpSocketMgr::FeedForTesting(std::span<const uint8_t> /*bytes*/, std::vector<std::vector<uint8_t>>& /*payloads*/,
                                  std::string& error, std::vector<ReadPlace>* /*reads*/) {
  error = NO_SOCKETS;
  return false;
}

size_t TcpSocketMgr::PayloadsWaiting() { return 0; }

void TcpSocketMgr::OnDestroy() {}

NF_REGISTER_COMPONENT(TcpSocketMgr);

}  // namespace nf
