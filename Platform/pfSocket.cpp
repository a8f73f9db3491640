/*
 * Maps POSIX socket calls onto an event-select interface. Failing calls turn errno into a socket
 * error number through one table and keep it per thread. TSocketEvent holds a role for its socket:
 * PollEvents derives the poll flags from it, RecordPoll turns the answer into recorded events and
 * role changes, and EnumNetworkEvents hands the events out. WaitForNetworkEvents runs that cycle
 * over many sockets and waitable objects at once. The traffic of TSocketEvent goes through the
 * layer that Sockets() selects, while the option setters and the plain calls go straight to the
 * system.
 */
#include "Platform/pfSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/pfSocketLayer.h"
#include "Platform/pfSync.h"

namespace Platform {

namespace {

// Kept per thread, like errno. A successful call does not clear it, so it means something only
// right after a failure.
thread_local int32_t t_lastError = 0;

struct TErrnoRow {
  int err;
  int32_t wsa;
};

// The one table from errno to the socket error numbers.
constexpr TErrnoRow kErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},  // a handle that is no (longer a) socket
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, WSAEWOULDBLOCK},
#endif
    {EINPROGRESS, WSAEWOULDBLOCK},  // a non-blocking connect under way
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},  // a send on a connection that the peer reset or that was shut down
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOTEMPTY, WSAENOTEMPTY},
    {EUSERS, WSAEUSERS},
    {EDQUOT, WSAEDQUOT},
    {ESTALE, WSAESTALE},
    {EREMOTE, WSAEREMOTE},
};

// Has to run before another system call can overwrite errno. The -1 it returns is SOCKET_ERROR and
// INVALID_SOCKET alike, so functions that return a socket use it too.
int FailErrno() noexcept {
  t_lastError = WsaErrorFromErrno(errno);
  return SOCKET_ERROR;
}

int Fail(int32_t code) noexcept {
  t_lastError = code;
  return SOCKET_ERROR;
}

sockaddr_in ToSockAddr(const TSockAddrIn& a) noexcept {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(a.address);
  sa.sin_port = htons(a.port);
  return sa;
}

TSockAddrIn FromSockAddr(const sockaddr_in& sa) noexcept {
  return TSockAddrIn{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

int SetIntOption(SOCKET s, int level, int name, int value) noexcept {
  if (::setsockopt(s, level, name, &value, sizeof value) != 0) return FailErrno();
  return 0;
}

// Errors after which a connection is gone: reported as FD_CLOSE with the code.
bool IsConnectionLoss(int32_t wsa) noexcept {
  // Codes such as WSAENOTSOCK or WSAEFAULT are left out: they describe a wrong call, so Recv
  // passes them to its caller instead of closing the role.
  switch (wsa) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAETIMEDOUT:
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAENETRESET:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAECONNREFUSED:
      return true;
    default:
      return false;
  }
}

// Errors of connect() that are a programming error rather than the connection's result.
bool IsConnectArgumentError(int32_t wsa) noexcept {
  // TSocketEvent::Connect returns these directly and keeps its role. Any other failure except
  // WSAEWOULDBLOCK becomes an FD_CONNECT event.
  switch (wsa) {
    case WSAENOTSOCK:
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAEAFNOSUPPORT:
    case WSAEISCONN:
    case WSAEALREADY:
    case WSAEPROTOTYPE:
      return true;
    default:
      return false;
  }
}

// Any flag that poll answers counts as ready, including POLLERR and POLLHUP, which it reports
// unasked; the caller's next call on the socket then meets the error. A negative time-out waits
// without limit.
int PollOne(SOCKET s, short events, int timeoutMs) noexcept {
  pollfd p{s, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n >= 0) return n > 0 ? 1 : 0;
    if (errno != EINTR) return FailErrno();
  }
}

}  // namespace

// An errno without a row gives WSASYSCALLFAILURE, so a real failure never comes out as 0.
int32_t WsaErrorFromErrno(int err) noexcept {
  if (err == 0) return 0;
  for (const TErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.wsa;
  return WSASYSCALLFAILURE;
}

int32_t WSAGetLastError() noexcept {
  return t_lastError;
}
void WSASetLastError(int32_t code) noexcept {
  t_lastError = code;
}

SOCKET CreateSocket(TSocketKind kind) noexcept {
  return Sockets().Create(kind);
}

int CloseSocket(SOCKET s) noexcept {
  return Sockets().Close(s);
}

int Bind(SOCKET s, const TSockAddrIn& local) noexcept {
  return Sockets().Bind(s, local);
}

// The result is written only on success. After a bind to port 0 this is how the port chosen by the
// system is found.
int GetSockName(SOCKET s, TSockAddrIn* local) noexcept {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return FailErrno();
  if (sa.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  *local = FromSockAddr(sa);
  return 0;
}

int GetPeerName(SOCKET s, TSockAddrIn* remote) noexcept {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return FailErrno();
  if (sa.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  *remote = FromSockAddr(sa);
  return 0;
}

int SetReuseAddress(SOCKET s) noexcept {
  return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
}
int SetBroadcast(SOCKET s) noexcept {
  return SetIntOption(s, SOL_SOCKET, SO_BROADCAST, 1);
}
int SetNoDelay(SOCKET s, bool on) noexcept {
  return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}
int SetSendBufferSize(SOCKET s, int bytes) noexcept {
  return SetIntOption(s, SOL_SOCKET, SO_SNDBUF, bytes);
}
int SetReceiveBufferSize(SOCKET s, int bytes) noexcept {
  return SetIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

int SetBlocking(SOCKET s, bool blocking) noexcept {
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return FailErrno();
  // Only O_NONBLOCK changes; the other status flags are carried over, and the second fcntl is
  // skipped when the mode is already right.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) return FailErrno();
  return 0;
}

int SetLinger(SOCKET s, bool on, int seconds) noexcept {
  linger l{on ? 1 : 0, seconds};
  if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return FailErrno();
  return 0;
}

// Uses the system's layer even when another one is installed, because the option and listen calls
// here act on a real descriptor.
SOCKET ListenOn(const TSockAddrIn& local, int backlog) noexcept {
  const SOCKET s = SystemSockets().Create(TSocketKind::Stream);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  int rc = SetReuseAddress(s);
  if (rc == 0) rc = SystemSockets().Bind(s, local);
  if (rc == 0 && ::listen(s, backlog) != 0) rc = FailErrno();
  if (rc != 0) {
    // The code is held across the clean-up, so the caller sees why listening failed.
    const int32_t code = t_lastError;
    ::close(s);
    t_lastError = code;
    return INVALID_SOCKET;
  }
  return s;
}

SOCKET ConnectTo(const TSockAddrIn& remote, bool blocking) noexcept {
  const SOCKET s = SystemSockets().Create(TSocketKind::Stream);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  // Create gives a non-blocking socket, so the mode has to change before connect; otherwise
  // connect would return with the attempt still under way.
  if (blocking && SetBlocking(s, true) != 0) {
    ::close(s);
    return INVALID_SOCKET;
  }
  const sockaddr_in sa = ToSockAddr(remote);
  // For a non-blocking socket EINPROGRESS counts as success: the socket is returned while the
  // connect is still running, and WaitWritable can tell when it is decided.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 &&
      (blocking || errno != EINPROGRESS)) {
    // close may change errno, so the reason is saved first.
    const int err = errno;
    ::close(s);
    t_lastError = WsaErrorFromErrno(err);
    return INVALID_SOCKET;
  }
  return s;
}

SOCKET AcceptFrom(SOCKET listener, TSockAddrIn* peer) noexcept {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  SOCKET s;
  do {
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so both flags are
    // asked for here, in the same step that makes the descriptor.
    s = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return FailErrno();
  if (peer != nullptr) *peer = FromSockAddr(sa);
  return s;
}

int SendRaw(SOCKET s, const void* data, int length) noexcept {
  for (;;) {
    const ssize_t n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return FailErrno();
  }
}

int RecvRaw(SOCKET s, void* data, int length) noexcept {
  for (;;) {
    const ssize_t n = ::recv(s, data, static_cast<size_t>(length), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return FailErrno();
  }
}

int ShutdownRaw(SOCKET s, int how) noexcept {
  // Any value other than SD_RECEIVE and SD_SEND shuts both directions.
  const int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(s, h) != 0) return FailErrno();
  return 0;
}

int WaitReadable(SOCKET s, int timeoutMs) noexcept {
  return PollOne(s, POLLIN, timeoutMs);
}
int WaitWritable(SOCKET s, int timeoutMs) noexcept {
  return PollOne(s, POLLOUT, timeoutMs);
}

// ---------------------------------------------------------------------------------------------
// TSocketEvent

int TSocketEvent::EventSelect(SOCKET s, uint32_t interest) noexcept {
  // Drops whatever an earlier socket left, including a read pause, so SetReadPaused has to follow
  // this call. When one of the checks below fails, the event stays without a socket.
  Close();
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return FailErrno();
  if (SetBlocking(s, false) != 0) return SOCKET_ERROR;
  m_socket = s;
  m_interest = interest & FD_ALL_EVENTS;
  // A datagram socket has no connection to wait for, so it counts as writable from the start.
  if (type != SOCK_STREAM) {
    m_role = TRole::Datagram;
    RecordEvent(FD_WRITE, FD_WRITE_BIT, 0);
    return 0;
  }
  int listening = 0;
  len = sizeof listening;
  if (::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0) {
    m_role = TRole::Listening;
    return 0;
  }
  sockaddr_in peer{};
  len = sizeof peer;
  // getpeername succeeds only with a peer, so an accepted socket starts as Connected. Without one
  // the role is Idle, which is not polled until Connect or Listen changes it.
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
    m_role = TRole::Connected;
    RecordEvent(FD_WRITE, FD_WRITE_BIT, 0);
  } else {
    m_role = TRole::Idle;
  }
  return 0;
}

void TSocketEvent::Close() noexcept {
  m_socket = INVALID_SOCKET;
  m_interest = 0;
  m_role = TRole::None;
  m_writeArmed = false;
  m_receiveShut = false;
  m_readPaused = false;
  m_recorded = 0;
  std::memset(m_errors, 0, sizeof m_errors);
}

// Events outside the interest set vanish here, but callers change the role regardless, so the
// state stays right. Repeats before EnumNetworkEvents merge into one bit that carries the latest
// error.
void TSocketEvent::RecordEvent(uint32_t event, int bit, int32_t error) noexcept {
  if ((m_interest & event) == 0) return;
  m_recorded |= event;
  m_errors[bit] = error;
}

int TSocketEvent::Connect(const TSockAddrIn& remote) noexcept {
  if (m_socket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  if (Sockets().Connect(m_socket, remote) == 0) {
    // A stream connect that finishes at once still answers WSAEWOULDBLOCK, so callers have a
    // single path: wait for FD_CONNECT. For a datagram socket connect merely sets the default
    // peer, hence the plain 0 below.
    if (m_role != TRole::Datagram) {
      m_role = TRole::Connected;
      RecordEvent(FD_CONNECT, FD_CONNECT_BIT, 0);
      RecordEvent(FD_WRITE, FD_WRITE_BIT, 0);
      return Fail(WSAEWOULDBLOCK);
    }
    return 0;
  }
  const int32_t wsa = WSAGetLastError();
  if (m_role == TRole::Datagram) return SOCKET_ERROR;
  if (wsa == WSAEWOULDBLOCK) {  // under way: the result follows as FD_CONNECT
    m_role = TRole::Connecting;
    return SOCKET_ERROR;
  }
  if (IsConnectArgumentError(wsa)) return SOCKET_ERROR;
  // The result is known at once (refused, unreachable, no local port): report it as FD_CONNECT.
  m_role = TRole::Idle;
  // For example, an immediate refusal stores 10061 in the FD_CONNECT slot, index 4, while the
  // caller sees 10035.
  RecordEvent(FD_CONNECT, FD_CONNECT_BIT, wsa);
  return Fail(WSAEWOULDBLOCK);
}

int TSocketEvent::Listen(int backlog) noexcept {
  if (m_socket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  if (Sockets().Listen(m_socket, backlog) != 0) return SOCKET_ERROR;
  // From now on PollEvents asks for POLLIN, provided that FD_ACCEPT is in the interest set.
  m_role = TRole::Listening;
  return 0;
}

SOCKET TSocketEvent::Accept(TSockAddrIn* peer) noexcept {
  if (m_socket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  return Sockets().Accept(m_socket, peer);
}

int TSocketEvent::Recv(void* data, int length, TSockAddrIn* from) noexcept {
  if (m_socket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  // A zero-length receive would return 0, which the code below would take for the end of the
  // stream.
  if (length <= 0) return 0;
  const int n = Sockets().Recv(m_socket, data, length, from);
  if (n > 0) return n;
  // An empty datagram also gives 0, so only the Connected role is closed here.
  if (n == 0) {
    if (m_role == TRole::Connected) {  // end of stream: the peer closed
      m_role = TRole::Closed;
      RecordEvent(FD_CLOSE, FD_CLOSE_BIT, 0);
    }
    return 0;
  }
  const int32_t wsa = WSAGetLastError();
  if (wsa == WSAEWOULDBLOCK) return 0;
  // The loss is reported through FD_CLOSE alone, with its code. Moving to Closed also stops the
  // polling, so it is reported once.
  if (m_role == TRole::Connected && IsConnectionLoss(wsa)) {
    m_role = TRole::Closed;
    RecordEvent(FD_CLOSE, FD_CLOSE_BIT, wsa);
    return 0;
  }
  return SOCKET_ERROR;
}

int TSocketEvent::Send(std::span<const TSendBuffer> buffers, const TSockAddrIn* to) noexcept {
  if (m_socket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  // Summed in 64 bits, since several int lengths together can exceed an int. Negative lengths
  // count as 0.
  int64_t wanted = 0;
  for (const TSendBuffer& b : buffers) wanted += std::max(b.length, 0);
  if (wanted == 0) return 0;
  const int n = Sockets().Send(m_socket, buffers, m_role == TRole::Datagram ? to : nullptr);
  if (n >= 0) {
    // A short count means that data is left over, so FD_WRITE is armed. With 10000 bytes wanted
    // and 4000 taken, the caller keeps the other 6000 and sends them after FD_WRITE. Buffers
    // beyond MAX_SEND_BUFFERS also leave the count short and arm it.
    if (n < wanted) m_writeArmed = true;
    return n;
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) m_writeArmed = true;
  return SOCKET_ERROR;
}

int TSocketEvent::Shutdown(int how) noexcept {
  if (m_socket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  if (m_role == TRole::Datagram) return Sockets().Shutdown(m_socket, how);
  // The receiving side is not shut in the kernel: it would end the stream at once. Received bytes
  // are dropped instead until the peer's end of stream arrives.
  if (how != SD_RECEIVE && Sockets().Shutdown(m_socket, SD_SEND) != 0) return SOCKET_ERROR;
  if (how != SD_SEND) {
    // SD_RECEIVE makes no kernel call that could reject an unconnected socket, so the role is
    // checked instead.
    if (how == SD_RECEIVE && m_role != TRole::Connected && m_role != TRole::Closed) return Fail(WSAENOTCONN);
    m_receiveShut = true;
  }
  return 0;
}

// Clears the events but not the role. Because poll reports a state and not a change, unread data
// brings FD_READ again at the next wait.
void TSocketEvent::EnumNetworkEvents(WSANETWORKEVENTS* events) noexcept {
  events->lNetworkEvents = m_recorded;
  std::memcpy(events->iErrorCode, m_errors, sizeof m_errors);
  m_recorded = 0;
  std::memset(m_errors, 0, sizeof m_errors);
}

short TSocketEvent::PollEvents() const noexcept {
  short events = 0;
  switch (m_role) {
    case TRole::Listening:
      if (m_interest & FD_ACCEPT) events = POLLIN;
      break;
    // Watched whatever the interest set holds, since the role could not leave Connecting
    // otherwise.
    case TRole::Connecting:
      events = POLLOUT;
      break;
    case TRole::Connected:
      // Once receiving is shut, a pause no longer counts: the bytes are thrown away, and reading
      // them is the only way to reach the peer's end of stream. POLLRDHUP shows that the peer has
      // finished sending.
      if ((!m_readPaused || m_receiveShut) && (m_interest & (FD_READ | FD_CLOSE)))
        events = POLLIN | POLLRDHUP;
      if (m_writeArmed) events |= POLLOUT;
      break;
    case TRole::Datagram:
      if (!m_readPaused && (m_interest & FD_READ)) events = POLLIN;
      if (m_writeArmed) events |= POLLOUT;
      break;
    // None, Idle and Closed watch nothing. A closed connection would otherwise report its hang-up
    // at every wait and keep the loop spinning.
    default:
      break;
  }
  return events;
}

// Reads until the socket is empty, so one call may discard many blocks of 4096 bytes.
// WSAEWOULDBLOCK leaves the role Connected and the next wait carries on; the end of the stream or
// an error closes it.
void TSocketEvent::DropReceived() noexcept {
  char scratch[4096];
  for (;;) {
    const int n = Sockets().Recv(m_socket, scratch, sizeof scratch, nullptr);
    if (n > 0) continue;
    if (n == 0) {
      m_role = TRole::Closed;
      RecordEvent(FD_CLOSE, FD_CLOSE_BIT, 0);
      return;
    }
    const int32_t wsa = WSAGetLastError();
    if (wsa != WSAEWOULDBLOCK) {
      m_role = TRole::Closed;
      RecordEvent(FD_CLOSE, FD_CLOSE_BIT, wsa);
    }
    return;
  }
}

// Holds FD_CLOSE back while unread bytes remain. If the peer sends 500 bytes and closes, the first
// look finds 500 and records FD_READ; after the caller has read them, the next look finds 0 and
// records FD_CLOSE.
void TSocketEvent::RecordCloseIfDrained(bool readable) noexcept {
  if (Sockets().ReadableBytes(m_socket) > 0) {
    if (readable && !m_readPaused) RecordEvent(FD_READ, FD_READ_BIT, 0);
    return;
  }
  m_role = TRole::Closed;
  m_writeArmed = false;
  // The pending error is 0 after an orderly close and the reason after a reset, which is just what
  // FD_CLOSE has to carry.
  RecordEvent(FD_CLOSE, FD_CLOSE_BIT, Sockets().PendingError(m_socket));
}

void TSocketEvent::RecordPoll(short revents) noexcept {
  if (revents == 0 || m_socket == INVALID_SOCKET) return;
  switch (m_role) {
    case TRole::Listening:
      if (revents & POLLIN) RecordEvent(FD_ACCEPT, FD_ACCEPT_BIT, 0);
      break;
    case TRole::Connecting:
      if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        // Writability only says that the connect is decided; the pending socket error says how.
        // Reading SO_ERROR also clears it, so it is fetched once and kept.
        const int32_t err = Sockets().PendingError(m_socket);
        if (err == 0) {
          m_role = TRole::Connected;
          RecordEvent(FD_CONNECT, FD_CONNECT_BIT, 0);
          RecordEvent(FD_WRITE, FD_WRITE_BIT, 0);
        } else if (err == WSAECONNRESET) {
          // Made, then reset by the peer before this look (a connect that fails is refused, or
          // times out): the connect succeeded and the connection is lost, as a look in between
          // would have seen it.
          m_role = TRole::Closed;
          RecordEvent(FD_CONNECT, FD_CONNECT_BIT, 0);
          RecordEvent(FD_CLOSE, FD_CLOSE_BIT, err);
        } else {
          // Idle is not polled, so the failure is recorded once.
          m_role = TRole::Idle;
          RecordEvent(FD_CONNECT, FD_CONNECT_BIT, err);
        }
      }
      break;
    case TRole::Connected: {
      const bool ended = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
      // Tested first, because with receiving shut neither FD_READ nor the check for unread bytes
      // applies.
      if (m_receiveShut && (ended || (revents & POLLIN))) {
        DropReceived();
      } else if (ended) {
        RecordCloseIfDrained((revents & (POLLIN | POLLRDHUP | POLLHUP)) != 0);
      } else if ((revents & POLLIN) && !m_readPaused) {
        RecordEvent(FD_READ, FD_READ_BIT, 0);
      }
      // A hang-up while paused is not recorded: the socket is then watched only for room to write,
      // and a pending writer learns of the hang-up from its send.
      if (m_role == TRole::Connected && m_writeArmed && (revents & (POLLOUT | POLLERR | POLLHUP))) {
        m_writeArmed = false;
        RecordEvent(FD_WRITE, FD_WRITE_BIT, 0);
      }
      break;
    }
    case TRole::Datagram:
      // An error waiting on a datagram socket is recorded as FD_READ as well, so that the caller's
      // Recv fetches it.
      if ((revents & (POLLIN | POLLERR)) && !m_readPaused) RecordEvent(FD_READ, FD_READ_BIT, 0);
      if (m_writeArmed && (revents & POLLOUT)) {
        m_writeArmed = false;
        RecordEvent(FD_WRITE, FD_WRITE_BIT, 0);
      }
      break;
    default:
      break;
  }
}

int WaitForNetworkEvents(std::span<TWaitableObject* const> objects, std::span<bool> signalled,
                         std::span<TSocketEvent* const> sockets, uint32_t timeoutMs) noexcept {
  constexpr size_t kMaxDescriptors = 128;
  // Both kinds share one fixed array: 100 objects with 40 sockets make 140 and fail with WSAEINVAL
  // before anything is waited for.
  if (objects.size() + sockets.size() > kMaxDescriptors || signalled.size() < objects.size())
    return Fail(WSAEINVAL);
  TPollDescriptor fds[kMaxDescriptors];
  size_t n = 0;
  bool recorded = false;
  // Null objects and unwatched sockets still take a slot, with descriptor -1, which poll ignores.
  // That keeps the positions in fds matched to the spans.
  for (TWaitableObject* object : objects)
    fds[n++] = TPollDescriptor{object != nullptr ? object->Fd() : -1, POLLIN, 0};
  for (TSocketEvent* socket : sockets) {
    short events = 0;
    if (socket != nullptr && socket->Socket() != INVALID_SOCKET) {
      events = socket->PollEvents();
      recorded = recorded || socket->HasRecordedEvents();
    }
    fds[n++] = TPollDescriptor{events != 0 ? socket->Socket() : -1, events, 0};
  }
  // Events already recorded must not be delayed, yet poll still runs with time-out 0, so that
  // signalled is filled in and fresh events are collected too.
  const int timeout = recorded ? 0 : timeoutMs == INFINITE ? -1 : static_cast<int>(timeoutMs);
  if (Sockets().Poll(std::span<TPollDescriptor>(fds, n), timeout) < 0) return SOCKET_ERROR;
  int result = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    signalled[i] = (fds[i].revents & POLLIN) != 0;
    if (signalled[i]) ++result;
  }
  for (size_t i = 0; i < sockets.size(); ++i) {
    TSocketEvent* socket = sockets[i];
    if (socket == nullptr || socket->Socket() == INVALID_SOCKET) continue;
    // The sockets' slots follow the objects': with 2 objects, socket 0 is in fds[2].
    socket->RecordPoll(fds[objects.size() + i].revents);
    // Counts events left from before this wait as well as new ones.
    if (socket->HasRecordedEvents()) ++result;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The system's layer

namespace {

// The default layer: each call goes to the system, and a failure sets the thread's error code
// except in PendingError and ReadableBytes, which answer through their return value alone.
class TSystemSockets final : public ISocketLayer {
 public:
  SOCKET Create(TSocketKind kind) noexcept override {
    const int type = (kind == TSocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const SOCKET s = ::socket(AF_INET, type, 0);
    if (s < 0) return FailErrno();
    return s;
  }
  int Close(SOCKET s) noexcept override {
    if (s < 0) return Fail(WSAENOTSOCK);
    // The descriptor is gone after close() even when it reports EINTR: never retry.
    if (::close(s) != 0 && errno != EINTR) return FailErrno();
    return 0;
  }
  int Bind(SOCKET s, const TSockAddrIn& local) noexcept override {
    const sockaddr_in sa = ToSockAddr(local);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return FailErrno();
    return 0;
  }
  int Listen(SOCKET s, int backlog) noexcept override {
    if (::listen(s, backlog) != 0) return FailErrno();
    return 0;
  }
  int Connect(SOCKET s, const TSockAddrIn& remote) noexcept override {
    const sockaddr_in sa = ToSockAddr(remote);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // An interrupted connect goes on in the background, as one under way.
    if (errno == EINTR) return Fail(WSAEWOULDBLOCK);
    return FailErrno();
  }
  SOCKET Accept(SOCKET listener, TSockAddrIn* peer) noexcept override { return AcceptFrom(listener, peer); }
  int Recv(SOCKET s, void* data, int length, TSockAddrIn* from) noexcept override {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    for (;;) {
      const ssize_t n = ::recvfrom(s, data, static_cast<size_t>(length), 0,
                                   from != nullptr ? reinterpret_cast<sockaddr*>(&sa) : nullptr,
                                   from != nullptr ? &len : nullptr);
      if (n >= 0) {
        if (n > 0 && from != nullptr) *from = FromSockAddr(sa);
        return static_cast<int>(n);
      }
      if (errno != EINTR) return FailErrno();
    }
  }
  int Send(SOCKET s, std::span<const TSendBuffer> buffers, const TSockAddrIn* to) noexcept override {
    iovec iov[MAX_SEND_BUFFERS];
    size_t count = 0;
    for (const TSendBuffer& b : buffers) {
      // Only buffers with data take a slot, so the limit counts non-empty ones. The rest stays
      // unsent and shows up as a short count.
      if (count == MAX_SEND_BUFFERS) break;
      if (b.length > 0) iov[count++] = iovec{const_cast<void*>(b.data), static_cast<size_t>(b.length)};
    }
    if (count == 0) return 0;
    sockaddr_in sa{};
    msghdr msg{};
    if (to != nullptr) {
      sa = ToSockAddr(*to);
      msg.msg_name = &sa;
      msg.msg_namelen = sizeof sa;
    }
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    for (;;) {
      const ssize_t n = ::sendmsg(s, &msg, MSG_NOSIGNAL);
      // Keeps a very large count within the int that is returned.
      if (n >= 0) return static_cast<int>(std::min<ssize_t>(n, INT32_MAX));
      if (errno != EINTR) return FailErrno();
    }
  }
  int Shutdown(SOCKET s, int how) noexcept override { return ShutdownRaw(s, how); }
  int32_t PendingError(SOCKET s) noexcept override {
    int err = 0;
    socklen_t len = sizeof err;
    // When the query itself fails, its errno stands in for the socket's error, so a bad descriptor
    // does not look like success.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    return WsaErrorFromErrno(err);
  }
  int ReadableBytes(SOCKET s) noexcept override {
    int pending = 0;
    // RecordCloseIfDrained takes the -1 of a failed query as nothing left to read.
    return ::ioctl(s, FIONREAD, &pending) == 0 ? pending : -1;
  }
  int Poll(std::span<TPollDescriptor> descriptors, int timeoutMs) noexcept override {
    constexpr size_t kOnStack = 128;
    pollfd onStack[kOnStack];
    std::vector<pollfd> onHeap;
    pollfd* fds = onStack;
    // WaitForNetworkEvents stays within 128 descriptors and so never allocates here; a larger list
    // from another caller goes to the heap. The catch is needed because an exception leaving a
    // noexcept function ends the program.
    if (descriptors.size() > kOnStack) {
      try {
        onHeap.resize(descriptors.size());
      } catch (...) {
        return Fail(WSAENOBUFS);
      }
      fds = onHeap.data();
    }
    for (size_t i = 0; i < descriptors.size(); ++i)
      fds[i] = pollfd{descriptors[i].fd, descriptors[i].events, 0};
    const int ready = ::poll(fds, descriptors.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return FailErrno();
    // After an interrupted wait the flags are set to 0 along with the result, so no caller acts on
    // events that poll did not report.
    for (size_t i = 0; i < descriptors.size(); ++i) descriptors[i].revents = ready < 0 ? 0 : fds[i].revents;
    return ready < 0 ? 0 : ready;
  }
};

std::atomic<ISocketLayer*> g_layer{nullptr};  // null: the system's

}  // namespace

ISocketLayer& SystemSockets() noexcept {
  static TSystemSockets layer;  // no state: safe to use during exit
  return layer;
}

ISocketLayer& Sockets() noexcept {
  // Pairs with the release store in SetSocketLayer: a thread that sees the new pointer also sees
  // the layer fully built.
  ISocketLayer* layer = g_layer.load(std::memory_order_acquire);
  return layer != nullptr ? *layer : SystemSockets();
}

// Null brings the system's layer back. The pointer is stored without ownership, so the layer must
// outlive every call that may still use it.
void SetSocketLayer(ISocketLayer* layer) noexcept {
  g_layer.store(layer, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Names

int32_t ResolveIPv4(const std::string& host, uint32_t* address) noexcept {
  *address = 0;
  // Results of this function are returned, not left for WSAGetLastError().
  if (host.empty()) return WSAHOST_NOT_FOUND;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    switch (rc) {
      case EAI_NONAME:
      case EAI_NODATA:
      case EAI_ADDRFAMILY:
        return WSAHOST_NOT_FOUND;
      case EAI_AGAIN:
        return WSATRY_AGAIN;
      // Here getaddrinfo leaves the real reason in errno.
      case EAI_SYSTEM:
        return WsaErrorFromErrno(errno);
      default:
        return WSANO_RECOVERY;
    }
  }
  // Stands if the look-up succeeds but the list holds no IPv4 entry.
  int32_t result = WSANO_DATA;
  for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr != nullptr) {
      sockaddr_in sa;
      std::memcpy(&sa, p->ai_addr, sizeof sa);
      *address = ntohl(sa.sin_addr.s_addr);
      result = 0;
      break;
    }
  }
  ::freeaddrinfo(list);
  return result;
}

int32_t GetHostName(std::string* name) noexcept {
  char buffer[256];
  if (::gethostname(buffer, sizeof buffer) != 0) return WsaErrorFromErrno(errno);
  // A name cut to fit the buffer may come back without its terminator, so one is forced.
  buffer[sizeof buffer - 1] = '\0';
  *name = buffer;
  return 0;
}

std::vector<uint32_t> LocalIPv4Addresses() noexcept {
  std::vector<uint32_t> addresses;
  std::vector<uint32_t> loopback;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  // Growing the vectors can throw. Catching it here lets the list be freed on both paths and keeps
  // the exception inside this noexcept function.
  try {
    for (const ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
      // An interface without an address has a null ifa_addr, so that test comes before the family
      // is read.
      if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || (p->ifa_flags & IFF_UP) == 0)
        continue;
      sockaddr_in sa;
      std::memcpy(&sa, p->ifa_addr, sizeof sa);
      const uint32_t a = ntohl(sa.sin_addr.s_addr);
      ((p->ifa_flags & IFF_LOOPBACK) != 0 || (a >> 24) == 127 ? loopback : addresses).push_back(a);
    }
    addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  } catch (...) {
    // Out of memory gives an empty list, not a partial one.
    addresses.clear();
  }
  ::freeifaddrs(list);
  return addresses;
}

std::string NumericHostText(uint32_t address) noexcept {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
    return {};
  // Building the string may allocate and throw, which ends in the same empty text as a failed
  // conversion.
  try {
    return host;
  } catch (...) {
    return {};
  }
}

}  // namespace Platform
