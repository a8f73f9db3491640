/*
 * Wraps another socket layer and decides, before passing a call on, whether a configured fault
 * should change or fail it. Connect and Accept consult Strike directly. Recv and Send go through
 * Allow, which turns the matching fault into a byte allowance or an error, and add the bytes
 * really moved afterwards, so later faults trigger at the right offset. The fault list, socket
 * states and port totals share one lock, which is released around the inner calls that may wait.
 */
#include "Platform/pfSocketFaults.h"

#include <poll.h>

#include <algorithm>
#include <limits>

namespace Platform {

namespace {

int FailWith(int32_t code) noexcept {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

bool IsStreamCall(TSocketCall call) noexcept {
  return call == TSocketCall::Recv || call == TSocketCall::Send;
}

}  // namespace

size_t TFaultySocketLayer::Add(const TSocketFault& fault) {
  TMutexLock lock(m_lock);
  m_faults.push_back(TEntry{fault});
  // Entries are only ever appended, so an index stays valid for Strikes.
  return m_faults.size() - 1;
}

int32_t TFaultySocketLayer::Strikes(size_t index) const {
  TMutexLock lock(m_lock);
  return index < m_faults.size() ? m_faults[index].strikes : 0;
}

int64_t TFaultySocketLayer::ReceivedOn(uint16_t port) const {
  TMutexLock lock(m_lock);
  const auto it = m_receivedByPort.find(port);
  return it == m_receivedByPort.end() ? 0 : it->second;
}

TFaultySocketLayer::TSocketState& TFaultySocketLayer::StateOf(SOCKET s) {
  // Ports are looked up only on first sight of a socket; after that, Bind and Connect have to keep
  // them current.
  const auto [it, inserted] = m_sockets.try_emplace(s);
  if (inserted) {
    // A socket this layer did not make (handed over after an accept elsewhere): ask for its ports.
    TSockAddrIn address;
    if (GetSockName(s, &address) == 0) it->second.localPort = address.port;
    if (GetPeerName(s, &address) == 0) it->second.remotePort = address.port;
  }
  return it->second;
}

// Counts the strike even if the caller then ignores the fault's kind. The pointer leads into
// m_faults, which Add may reallocate, so use it only while the lock is held.
const TSocketFault* TFaultySocketLayer::Strike(TSocketCall call, SOCKET s, int64_t bytesSoFar) {
  const TSocketState& state = StateOf(s);
  for (TEntry& entry : m_faults) {
    const TSocketFault& f = entry.fault;
    // Strikes count up from 0, so a times of -1 never matches and the fault never runs out.
    if (f.call != call || entry.strikes == f.times) continue;
    if (f.port != 0 && f.port != state.localPort && f.port != state.remotePort) continue;
    // Stream faults compare a byte offset, the others count calls: with after = 2, calls one and
    // two pass and the third is struck. A call already struck by an earlier entry is not counted
    // here.
    if (IsStreamCall(call)) {
      if (bytesSoFar < f.after) continue;
    } else if (++entry.calls <= f.after) {
      continue;
    }
    ++entry.strikes;
    return &f;
  }
  return nullptr;
}

SOCKET TFaultySocketLayer::Create(TSocketKind kind) noexcept {
  const SOCKET s = m_inner.Create(kind);
  if (s != INVALID_SOCKET) {
    TMutexLock lock(m_lock);
    m_sockets[s] = TSocketState{};
  }
  return s;
}

int TFaultySocketLayer::Close(SOCKET s) noexcept {
  {
    TMutexLock lock(m_lock);
    // Forget the state before closing: once closed, the number may be reused by another thread's
    // Create, whose new entry a later erase would remove.
    m_sockets.erase(s);
  }
  return m_inner.Close(s);
}

int TFaultySocketLayer::Bind(SOCKET s, const TSockAddrIn& local) noexcept {
  const int rc = m_inner.Bind(s, local);
  TSockAddrIn bound;
  // Ask for the port actually bound, since binding to port 0 lets the system choose.
  if (rc == 0 && GetSockName(s, &bound) == 0) {
    TMutexLock lock(m_lock);
    StateOf(s).localPort = bound.port;
  }
  return rc;
}

int TFaultySocketLayer::Listen(SOCKET s, int backlog) noexcept {
  return m_inner.Listen(s, backlog);
}

int TFaultySocketLayer::Connect(SOCKET s, const TSockAddrIn& remote) noexcept {
  {
    TMutexLock lock(m_lock);
    // Recorded before Strike so that a fault on the remote port already matches this connect.
    StateOf(s).remotePort = remote.port;
    if (const TSocketFault* f = Strike(TSocketCall::Connect, s, 0);
        f != nullptr && f->kind == TFaultKind::Refuse)
      return FailWith(WSAECONNREFUSED);
  }
  return m_inner.Connect(s, remote);
}

SOCKET TFaultySocketLayer::Accept(SOCKET listener, TSockAddrIn* peer) noexcept {
  {
    TMutexLock lock(m_lock);
    if (const TSocketFault* f = Strike(TSocketCall::Accept, listener, 0);
        f != nullptr && f->kind == TFaultKind::WouldBlock)
      return FailWith(WSAEWOULDBLOCK);
  }
  const SOCKET s = m_inner.Accept(listener, peer);
  if (s != INVALID_SOCKET) {
    TMutexLock lock(m_lock);
    // Drops any state left under a reused number, so that StateOf starts from zero counts and asks
    // for the new connection's ports.
    m_sockets.erase(s);
    (void)StateOf(s);
  }
  return s;
}

int64_t TFaultySocketLayer::Allow(TSocketCall call, SOCKET s, int64_t wanted) {
  TSocketState& state = StateOf(s);
  // Checked before Strike, so calls on a broken socket use up no further strikes.
  if (state.reset) return FailWith(WSAECONNRESET);
  const int64_t sofar = call == TSocketCall::Recv ? state.received : state.sent;
  int64_t allowed = wanted;
  if (const TSocketFault* f = Strike(call, s, sofar)) {
    switch (f->kind) {
      case TFaultKind::Short:
        // At least 1, because a receive of 0 bytes would read as the end of the stream; the inner
        // max keeps the upper bound from falling below the lower, as std::clamp requires.
        allowed = std::clamp<int64_t>(f->limit, 1, std::max<int64_t>(wanted, 1));
        break;
      case TFaultKind::WouldBlock:
        return FailWith(WSAEWOULDBLOCK);
      case TFaultKind::Reset:
        state.reset = true;
        return FailWith(WSAECONNRESET);
      case TFaultKind::Refuse:
        break;
    }
  }
  // A fault further on starts exactly at its byte: this call stops short of it.
  for (const TEntry& entry : m_faults) {
    const TSocketFault& later = entry.fault;
    if (later.call != call || entry.strikes == later.times || later.after <= sofar) continue;
    if (later.port != 0 && later.port != state.localPort && later.port != state.remotePort) continue;
    // With 90 bytes through, a fault at 100 and 50 wanted, 10 are allowed; the next call starts at
    // 100 and is struck. The difference is at least 1 here.
    allowed = std::min<int64_t>(allowed, later.after - sofar);
  }
  return allowed;
}

int TFaultySocketLayer::Recv(SOCKET s, void* data, int length, TSockAddrIn* from) noexcept {
  int64_t allowed;
  {
    TMutexLock lock(m_lock);
    allowed = Allow(TSocketCall::Recv, s, length);
  }
  if (allowed < 0) return SOCKET_ERROR;
  const int n = m_inner.Recv(s, data, static_cast<int>(allowed), from);
  if (n > 0) {
    TMutexLock lock(m_lock);
    TSocketState& state = StateOf(s);
    state.received += n;
    m_receivedByPort[state.localPort] += n;
    // Equal ports are added once, or the bytes would count double.
    if (state.remotePort != state.localPort) m_receivedByPort[state.remotePort] += n;
  }
  return n;
}

int TFaultySocketLayer::Send(SOCKET s, std::span<const TSendBuffer> buffers, const TSockAddrIn* to) noexcept {
  int64_t allowed = 0;
  for (const TSendBuffer& b : buffers) allowed += std::max(b.length, 0);
  {
    TMutexLock lock(m_lock);
    allowed = Allow(TSocketCall::Send, s, allowed);
  }
  if (allowed < 0) return SOCKET_ERROR;
  // Cut the buffers to what the faults allow.
  TSendBuffer cut[MAX_SEND_BUFFERS];
  size_t count = 0;
  for (const TSendBuffer& b : buffers) {
    if (allowed <= 0 || count == MAX_SEND_BUFFERS) break;
    // With buffers of 100 and 50 bytes and 120 allowed, the parts are 100 and 20.
    const int part = static_cast<int>(std::min<int64_t>(std::max(b.length, 0), allowed));
    cut[count++] = TSendBuffer{b.data, part};
    allowed -= part;
  }
  const int n = m_inner.Send(s, std::span<const TSendBuffer>(cut, count), to);
  if (n > 0) {
    TMutexLock lock(m_lock);
    // Counts what the inner layer took, which may be less than was allowed.
    StateOf(s).sent += n;
  }
  return n;
}

int TFaultySocketLayer::Shutdown(SOCKET s, int how) noexcept {
  return m_inner.Shutdown(s, how);
}

int32_t TFaultySocketLayer::PendingError(SOCKET s) noexcept {
  {
    TMutexLock lock(m_lock);
    if (StateOf(s).reset) return WSAECONNRESET;
  }
  return m_inner.PendingError(s);
}

int TFaultySocketLayer::ReadableBytes(SOCKET s) noexcept {
  {
    TMutexLock lock(m_lock);
    if (StateOf(s).reset) return 0;
  }
  return m_inner.ReadableBytes(s);
}

int TFaultySocketLayer::Poll(std::span<TPollDescriptor> descriptors, int timeoutMs) noexcept {
  // A reset socket is hung up at once, whatever its descriptor says.
  int broken = 0;
  {
    TMutexLock lock(m_lock);
    for (const TPollDescriptor& d : descriptors) {
      // Uses find rather than StateOf, so polling adds no entries; negative descriptors are
      // skipped, as poll itself does.
      const auto it = m_sockets.find(d.fd);
      if (d.fd >= 0 && it != m_sockets.end() && it->second.reset) ++broken;
    }
  }
  // With a broken socket present the wait must not block, but the inner poll still runs to collect
  // the other sockets' events.
  const int ready = m_inner.Poll(descriptors, broken > 0 ? 0 : timeoutMs);
  if (ready < 0 || broken == 0) return ready;
  int count = 0;
  TMutexLock lock(m_lock);
  for (TPollDescriptor& d : descriptors) {
    const auto it = m_sockets.find(d.fd);
    if (d.fd >= 0 && it != m_sockets.end() && it->second.reset) d.revents = POLLERR | POLLHUP;
    // Recounted because the inner result may not include the broken sockets: one healthy socket
    // ready plus one reset gives 2.
    if (d.revents != 0) ++count;
  }
  return count;
}

}  // namespace Platform
