// The system calls on sockets that the socket threads make, behind one narrow interface, so that a
// test can put a fault-injecting implementation in place (TFaultySocketLayer, pfSocketFaults.h).
//
// TSocketEvent, CreateSocket, CloseSocket, Bind and WaitForNetworkEvents go through the layer in
// force; the plain calls of pfSocket.h (ListenOn, ConnectTo, SendRaw, RecvRaw, ...) do not, so that
// a test's own peer sockets are never touched by the faults it injects.
//
// Every call returns what its system call returns (a count, 0, a socket) or SOCKET_ERROR (or
// INVALID_SOCKET) with the socket error number left for WSAGetLastError(); an interrupted call is
// repeated inside. Implementations may be called from any thread, on sockets the caller owns.
#pragma once

#include <cstdint>
#include <span>

#include "Platform/pfSocket.h"
#include "Platform/pfSync.h"

namespace Platform {

class ISocketLayer {
 public:
  virtual ~ISocketLayer() = default;

  [[nodiscard]] virtual SOCKET Create(TSocketKind kind) noexcept = 0;  // non-blocking, close-on-exec
  virtual int Close(SOCKET s) noexcept = 0;
  [[nodiscard]] virtual int Bind(SOCKET s, const TSockAddrIn& local) noexcept = 0;
  [[nodiscard]] virtual int Listen(SOCKET s, int backlog) noexcept = 0;
  // 0 when connected at once; SOCKET_ERROR with WSAEWOULDBLOCK while the connect is under way;
  // otherwise SOCKET_ERROR with the connect's error.
  [[nodiscard]] virtual int Connect(SOCKET s, const TSockAddrIn& remote) noexcept = 0;
  // A waiting connection (non-blocking, close-on-exec); WSAEWOULDBLOCK when none waits.
  [[nodiscard]] virtual SOCKET Accept(SOCKET listener, TSockAddrIn* peer) noexcept = 0;
  // The count received (> 0); 0 at the end of the stream; WSAEWOULDBLOCK when nothing can be read.
  [[nodiscard]] virtual int Recv(SOCKET s, void* data, int length, TSockAddrIn* from) noexcept = 0;
  // Sends from the buffers in one call (at most MAX_SEND_BUFFERS, MSG_NOSIGNAL): the count sent;
  // to: the destination of a datagram.
  [[nodiscard]] virtual int Send(SOCKET s, std::span<const TSendBuffer> buffers,
                                 const TSockAddrIn* to) noexcept = 0;
  [[nodiscard]] virtual int Shutdown(SOCKET s, int how) noexcept = 0;  // SD_RECEIVE, SD_SEND, SD_BOTH
  // The socket's pending error (that of a finished connect, or of a lost connection): a socket
  // error number, 0 for none.
  [[nodiscard]] virtual int32_t PendingError(SOCKET s) noexcept = 0;
  // Received bytes waiting to be read, or -1.
  [[nodiscard]] virtual int ReadableBytes(SOCKET s) noexcept = 0;
  // Waits up to timeoutMs (-1: no limit) for the descriptors' events and fills in their revents:
  // the number ready, 0 after the time-out or an interruption, or SOCKET_ERROR.
  [[nodiscard]] virtual int Poll(std::span<TPollDescriptor> descriptors, int timeoutMs) noexcept = 0;
};

// The layer of the operating system.
[[nodiscard]] ISocketLayer& SystemSockets() noexcept;
// The layer in force for this module (the system's unless a test set another).
[[nodiscard]] ISocketLayer& Sockets() noexcept;
// Sets the layer in force; null restores the system's. Call it while no socket made through the
// layer is in use (before the socket threads start, after they stopped).
void SetSocketLayer(ISocketLayer* layer) noexcept;

// Puts a layer in force for a scope and restores the one before. Same rule as SetSocketLayer.
class TScopedSocketLayer {
 public:
  explicit TScopedSocketLayer(ISocketLayer& layer) noexcept : m_previous(&Sockets()) {
    SetSocketLayer(&layer);
  }
  ~TScopedSocketLayer() { SetSocketLayer(m_previous == &SystemSockets() ? nullptr : m_previous); }
  TScopedSocketLayer(const TScopedSocketLayer&) = delete;
  TScopedSocketLayer& operator=(const TScopedSocketLayer&) = delete;

 private:
  ISocketLayer* const m_previous;
};

}  // namespace Platform
