// A socket layer for tests that injects faults into the calls of another layer (by default the
// system's): short reads and writes, "would block", a connection reset, a refused connect, each at
// a chosen point of a chosen socket.
//
// A fault names the call it strikes, the sockets it applies to (those whose local or remote port
// is the given one, or every socket), where it starts (for receives and sends: once that many bytes
// went through the socket in that direction; for connects and accepts: after that many calls) and
// how many calls it strikes. A reset breaks the socket for good: its receives and sends fail with
// WSAECONNRESET, a wait sees it hung up and its pending error is WSAECONNRESET, as after a reset by
// the peer. Faults are checked in the order they were added; the first one that applies strikes.
//
// Threads: any thread (one lock guards the faults and the sockets' counts). Install the layer with
// TScopedSocketLayer before the socket threads that should meet the faults start.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Platform/pfSocketLayer.h"

namespace Platform {

enum class TSocketCall { Connect, Accept, Recv, Send };
enum class TFaultKind {
  Short,       // Recv, Send: at most `limit` bytes move in the call
  WouldBlock,  // Recv, Send, Accept: the call answers WSAEWOULDBLOCK
  Reset,       // Recv, Send: the connection is reset
  Refuse,      // Connect: refused at once (WSAECONNREFUSED)
};

struct TSocketFault {
  TSocketCall call = TSocketCall::Recv;
  TFaultKind kind = TFaultKind::Short;
  uint16_t port = 0;   // sockets whose local or remote port this is; 0: every socket
  int64_t after = 0;   // Recv/Send: bytes through the socket first; Connect/Accept: calls first
  int32_t times = -1;  // calls it strikes; -1: every call from then on
  int32_t limit = 1;   // Short: the most bytes one call moves
};

class TFaultySocketLayer final : public ISocketLayer {
 public:
  explicit TFaultySocketLayer(ISocketLayer& inner = SystemSockets()) noexcept : m_inner(inner) {}

  // Adds a fault; gives its index for Strikes.
  size_t Add(const TSocketFault& fault);
  // How many calls fault index has struck so far.
  [[nodiscard]] int32_t Strikes(size_t index) const;
  // Bytes received so far by the sockets whose local or remote port is port (also by those closed
  // since): a test sees what a socket thread has read.
  [[nodiscard]] int64_t ReceivedOn(uint16_t port) const;

  SOCKET Create(TSocketKind kind) noexcept override;
  int Close(SOCKET s) noexcept override;
  int Bind(SOCKET s, const TSockAddrIn& local) noexcept override;
  int Listen(SOCKET s, int backlog) noexcept override;
  int Connect(SOCKET s, const TSockAddrIn& remote) noexcept override;
  SOCKET Accept(SOCKET listener, TSockAddrIn* peer) noexcept override;
  int Recv(SOCKET s, void* data, int length, TSockAddrIn* from) noexcept override;
  int Send(SOCKET s, std::span<const TSendBuffer> buffers, const TSockAddrIn* to) noexcept override;
  int Shutdown(SOCKET s, int how) noexcept override;
  int32_t PendingError(SOCKET s) noexcept override;
  int ReadableBytes(SOCKET s) noexcept override;
  int Poll(std::span<TPollDescriptor> descriptors, int timeoutMs) noexcept override;

 private:
  struct TSocketState {
    uint16_t localPort = 0;
    uint16_t remotePort = 0;
    int64_t received = 0;
    int64_t sent = 0;
    bool reset = false;
  };
  struct TEntry {
    TSocketFault fault;
    int64_t calls = 0;  // Connect/Accept calls seen by this fault
    int32_t strikes = 0;
  };
  // The fault that strikes this call, or null.
  const TSocketFault* Strike(TSocketCall call, SOCKET s, int64_t bytesSoFar) REQUIRES(m_lock);
  // How many of wanted bytes a receive or send may move, or SOCKET_ERROR with the fault's code.
  int64_t Allow(TSocketCall call, SOCKET s, int64_t wanted) REQUIRES(m_lock);
  TSocketState& StateOf(SOCKET s) REQUIRES(m_lock);

  ISocketLayer& m_inner;
  mutable TMutex m_lock;
  std::vector<TEntry> m_faults GUARDED_BY(m_lock);
  std::map<SOCKET, TSocketState> m_sockets GUARDED_BY(m_lock);
  std::map<uint16_t, int64_t> m_receivedByPort GUARDED_BY(m_lock);
};

}  // namespace Platform
