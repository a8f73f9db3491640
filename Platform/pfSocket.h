// IPv4 sockets in the manner of an event-select socket API, on non-blocking POSIX sockets.
//
// Socket handles are plain descriptors; INVALID_SOCKET (-1) is "no socket", so descriptor 0 is an
// ordinary socket. Every socket made here is non-blocking and close-on-exec, every send passes
// MSG_NOSIGNAL (a peer that went away never raises SIGPIPE), and listeners set SO_REUSEADDR.
//
// Errors use the socket error numbers of the event-select API (WSAECONNREFUSED 10061, ...):
// a failing call returns SOCKET_ERROR (or INVALID_SOCKET) and leaves its code for the calling
// thread's WSAGetLastError(). WsaErrorFromErrno is the one place where an errno becomes such a code.
//
// TSocketEvent emulates the network events (FD_ACCEPT, FD_CONNECT, FD_READ, FD_WRITE, FD_CLOSE with
// their error codes) of one socket on poll: WaitForNetworkEvents records them, EnumNetworkEvents
// hands them out and clears them. The rules it follows:
//  - FD_ACCEPT while a listener has a connection waiting; FD_READ while data can be read;
//  - FD_CONNECT once, with the result of a connect, also when the connect failed at once (a
//    non-blocking Connect never fails with a connection result: it answers WSAEWOULDBLOCK and the
//    result follows as FD_CONNECT); FD_WRITE after a connect succeeded, after EventSelect on a
//    connected socket, and after a send that would block once there is room again;
//  - FD_CLOSE once, after the peer closed (error 0) or reset (WSAECONNRESET, ...), and only when no
//    received byte is left to read, so that nothing received is lost at close time;
//  - "would block" on a receive or an accept is no event and no error.
// A TSocketEvent and its socket belong to one thread (the thread that waits on them); the free
// functions may be called from any thread on a socket that the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform {

class TWaitableObject;

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// Socket error numbers.
inline constexpr int32_t WSAEINTR = 10004;
inline constexpr int32_t WSAEBADF = 10009;
inline constexpr int32_t WSAEACCES = 10013;
inline constexpr int32_t WSAEFAULT = 10014;
inline constexpr int32_t WSAEINVAL = 10022;
inline constexpr int32_t WSAEMFILE = 10024;
inline constexpr int32_t WSAEWOULDBLOCK = 10035;
inline constexpr int32_t WSAEINPROGRESS = 10036;
inline constexpr int32_t WSAEALREADY = 10037;
inline constexpr int32_t WSAENOTSOCK = 10038;
inline constexpr int32_t WSAEDESTADDRREQ = 10039;
inline constexpr int32_t WSAEMSGSIZE = 10040;
inline constexpr int32_t WSAEPROTOTYPE = 10041;
inline constexpr int32_t WSAENOPROTOOPT = 10042;
inline constexpr int32_t WSAEPROTONOSUPPORT = 10043;
inline constexpr int32_t WSAESOCKTNOSUPPORT = 10044;
inline constexpr int32_t WSAEOPNOTSUPP = 10045;
inline constexpr int32_t WSAEPFNOSUPPORT = 10046;
inline constexpr int32_t WSAEAFNOSUPPORT = 10047;
inline constexpr int32_t WSAEADDRINUSE = 10048;
inline constexpr int32_t WSAEADDRNOTAVAIL = 10049;
inline constexpr int32_t WSAENETDOWN = 10050;
inline constexpr int32_t WSAENETUNREACH = 10051;
inline constexpr int32_t WSAENETRESET = 10052;
inline constexpr int32_t WSAECONNABORTED = 10053;
inline constexpr int32_t WSAECONNRESET = 10054;
inline constexpr int32_t WSAENOBUFS = 10055;
inline constexpr int32_t WSAEISCONN = 10056;
inline constexpr int32_t WSAENOTCONN = 10057;
inline constexpr int32_t WSAESHUTDOWN = 10058;
inline constexpr int32_t WSAETOOMANYREFS = 10059;
inline constexpr int32_t WSAETIMEDOUT = 10060;
inline constexpr int32_t WSAECONNREFUSED = 10061;
inline constexpr int32_t WSAELOOP = 10062;
inline constexpr int32_t WSAENAMETOOLONG = 10063;
inline constexpr int32_t WSAEHOSTDOWN = 10064;
inline constexpr int32_t WSAEHOSTUNREACH = 10065;
inline constexpr int32_t WSAENOTEMPTY = 10066;
inline constexpr int32_t WSAEUSERS = 10068;
inline constexpr int32_t WSAEDQUOT = 10069;
inline constexpr int32_t WSAESTALE = 10070;
inline constexpr int32_t WSAEREMOTE = 10071;
inline constexpr int32_t WSASYSCALLFAILURE = 10107;  // an OS error without a socket counterpart
inline constexpr int32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr int32_t WSATRY_AGAIN = 11002;
inline constexpr int32_t WSANO_RECOVERY = 11003;
inline constexpr int32_t WSANO_DATA = 11004;

// The socket error number of an errno value (0 for 0).
[[nodiscard]] int32_t WsaErrorFromErrno(int err) noexcept;
// The last socket error of the calling thread; set by every failing call of this unit.
[[nodiscard]] int32_t WSAGetLastError() noexcept;
void WSASetLastError(int32_t code) noexcept;

// An IPv4 address and port, both in host order.
struct TSockAddrIn {
  uint32_t address = 0;  // 0 is any address
  uint16_t port = 0;     // 0 is any port
  friend bool operator==(const TSockAddrIn&, const TSockAddrIn&) = default;
};
inline constexpr uint32_t INADDR_ANY_V4 = 0;
inline constexpr uint32_t INADDR_LOOPBACK_V4 = 0x7F000001u;
inline constexpr uint32_t INADDR_BROADCAST_V4 = 0xFFFFFFFFu;

enum class TSocketKind { Stream, Datagram };

// One buffer of a gathering send.
struct TSendBuffer {
  const void* data = nullptr;
  int length = 0;
};
inline constexpr size_t MAX_SEND_BUFFERS = 128;

// Socket calls. Each returns 0 (or a count, or a socket) on success, SOCKET_ERROR (or
// INVALID_SOCKET) with WSAGetLastError() set on failure.
[[nodiscard]] SOCKET CreateSocket(TSocketKind kind) noexcept;  // AF_INET, non-blocking, close-on-exec
int CloseSocket(SOCKET s) noexcept;
[[nodiscard]] int Bind(SOCKET s, const TSockAddrIn& local) noexcept;
[[nodiscard]] int GetSockName(SOCKET s, TSockAddrIn* local) noexcept;
[[nodiscard]] int GetPeerName(SOCKET s, TSockAddrIn* remote) noexcept;
[[nodiscard]] int SetReuseAddress(SOCKET s) noexcept;
[[nodiscard]] int SetBroadcast(SOCKET s) noexcept;
[[nodiscard]] int SetBlocking(SOCKET s, bool blocking) noexcept;
[[nodiscard]] int SetNoDelay(SOCKET s, bool on) noexcept;
[[nodiscard]] int SetSendBufferSize(SOCKET s, int bytes) noexcept;
[[nodiscard]] int SetReceiveBufferSize(SOCKET s, int bytes) noexcept;
// on with 0 seconds: a close resets the connection instead of closing it gracefully.
[[nodiscard]] int SetLinger(SOCKET s, bool on, int seconds) noexcept;

// The largest listen backlog (the system caps it at its own limit).
inline constexpr int MAX_LISTEN_BACKLOG = 4096;

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// Plain calls for a socket that no TSocketEvent serves (blocking or not, as the socket is set).
// A listener made here sets SO_REUSEADDR before it binds: ListenOn(port 0) takes an ephemeral port.
[[nodiscard]] SOCKET ListenOn(const TSockAddrIn& local, int backlog) noexcept;
[[nodiscard]] SOCKET ConnectTo(const TSockAddrIn& remote, bool blocking) noexcept;
[[nodiscard]] SOCKET AcceptFrom(SOCKET listener,
                                TSockAddrIn* peer) noexcept;  // the new socket is non-blocking
[[nodiscard]] int SendRaw(SOCKET s, const void* data, int length) noexcept;
[[nodiscard]] int RecvRaw(SOCKET s, void* data, int length) noexcept;  // 0 at end of stream
[[nodiscard]] int ShutdownRaw(SOCKET s, int how) noexcept;
// Waits up to timeoutMs for s to be readable (or writable): 1 ready, 0 time-out, SOCKET_ERROR.
[[nodiscard]] int WaitReadable(SOCKET s, int timeoutMs) noexcept;
[[nodiscard]] int WaitWritable(SOCKET s, int timeoutMs) noexcept;

// Network events and the index of each one's error code.
inline constexpr uint32_t FD_READ = 0x01;
inline constexpr uint32_t FD_WRITE = 0x02;
inline constexpr uint32_t FD_OOB = 0x04;
inline constexpr uint32_t FD_ACCEPT = 0x08;
inline constexpr uint32_t FD_CONNECT = 0x10;
inline constexpr uint32_t FD_CLOSE = 0x20;
inline constexpr uint32_t FD_ALL_EVENTS = 0x3F;
inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_OOB_BIT = 2;
inline constexpr int FD_ACCEPT_BIT = 3;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;

struct WSANETWORKEVENTS {
  uint32_t lNetworkEvents = 0;
  int32_t iErrorCode[FD_MAX_EVENTS] = {};
};

// The emulated event object of one socket. It does not own the socket: the owner closes the
// socket after Close() (or destruction) of the event. Owner thread only.
class TSocketEvent {
 public:
  TSocketEvent() = default;
  TSocketEvent(const TSocketEvent&) = delete;
  TSocketEvent& operator=(const TSocketEvent&) = delete;

  // Binds the event to s with the events of interest (FD_* bits) and makes s non-blocking. A
  // listening socket waits for FD_ACCEPT; a connected socket records FD_WRITE at once; a socket not
  // yet connected waits for Connect() or Listen(). SOCKET_ERROR when s is not a socket.
  [[nodiscard]] int EventSelect(SOCKET s, uint32_t interest) noexcept;
  // Forgets the socket and every recorded event (the socket stays open).
  void Close() noexcept;
  [[nodiscard]] SOCKET Socket() const noexcept { return m_socket; }

  // Starts a connect. Answers SOCKET_ERROR with WSAEWOULDBLOCK when it was started, even when its
  // result is already known; the result follows as FD_CONNECT. Other errors (a bad argument, a
  // socket already connected) are returned at once and record nothing.
  [[nodiscard]] int Connect(const TSockAddrIn& remote) noexcept;
  [[nodiscard]] int Listen(int backlog) noexcept;
  // A waiting connection (non-blocking, close-on-exec), or INVALID_SOCKET: WSAEWOULDBLOCK when none
  // is waiting.
  [[nodiscard]] SOCKET Accept(TSockAddrIn* peer) noexcept;
  // Receives up to length bytes: the count (> 0); 0 when nothing can be read now (a later FD_CLOSE
  // reports the end of the stream or a reset); SOCKET_ERROR with the code for other failures.
  [[nodiscard]] int Recv(void* data, int length, TSockAddrIn* from = nullptr) noexcept;
  // Sends from the buffers in one call, in order (empty ones are skipped; at most
  // MAX_SEND_BUFFERS): the count sent, possibly less than asked; SOCKET_ERROR with WSAEWOULDBLOCK
  // when nothing fits now (FD_WRITE follows once there is room). to: the destination of a datagram
  // socket; ignored for a stream.
  [[nodiscard]] int Send(std::span<const TSendBuffer> buffers, const TSockAddrIn* to = nullptr) noexcept;
  // The same with one or two buffers (the second may be empty).
  [[nodiscard]] int Send(const void* first, int firstLength, const void* second, int secondLength,
                         const TSockAddrIn* to = nullptr) noexcept {
    const TSendBuffer buffers[2] = {{first, firstLength}, {second, secondLength}};
    return Send(buffers, to);
  }
  // SD_SEND and SD_BOTH send the end of stream; after SD_RECEIVE or SD_BOTH received bytes are
  // dropped and FD_CLOSE follows once the peer closes too.
  [[nodiscard]] int Shutdown(int how) noexcept;

  // While reading is paused no FD_READ and no FD_CLOSE is recorded and received bytes wait in the
  // socket (the peer is slowed down by the transport's own flow control).
  void SetReadPaused(bool paused) noexcept { m_readPaused = paused; }
  [[nodiscard]] bool ReadPaused() const noexcept { return m_readPaused; }

  // Hands out the recorded events with their error codes and clears them.
  void EnumNetworkEvents(WSANETWORKEVENTS* events) noexcept;
  [[nodiscard]] bool HasRecordedEvents() const noexcept { return m_recorded != 0; }

  // Used by WaitForNetworkEvents: the poll events to watch (0: do not watch the socket), and the
  // recording of what poll answered.
  [[nodiscard]] short PollEvents() const noexcept;
  void RecordPoll(short revents) noexcept;

 private:
  enum class TRole { None, Idle, Listening, Connecting, Connected, Datagram, Closed };
  void RecordEvent(uint32_t event, int bit, int32_t error) noexcept;
  void RecordCloseIfDrained(bool error) noexcept;
  void DropReceived() noexcept;

  SOCKET m_socket = INVALID_SOCKET;
  uint32_t m_interest = 0;
  TRole m_role = TRole::None;
  bool m_writeArmed = false;   // FD_WRITE is recorded once the socket can take data again
  bool m_receiveShut = false;  // received bytes are dropped; the peer's close gives FD_CLOSE
  bool m_readPaused = false;
  uint32_t m_recorded = 0;
  int32_t m_errors[FD_MAX_EVENTS] = {};
};

// Waits until one of the objects is signalled or one of the sockets records network events, or
// the time-out passes; sockets that already hold recorded events end the wait at once. Sets
// signalled[i] (objects.size() entries) for every object that is signalled, without taking what it
// gives (the caller takes it with TryAcquire); records the sockets' events. Null sockets are
// skipped. Returns the number of signalled objects and of sockets with events, 0 after the
// time-out, or SOCKET_ERROR (WSAGetLastError) when the wait failed. An interrupted wait answers 0.
[[nodiscard]] int WaitForNetworkEvents(std::span<TWaitableObject* const> objects, std::span<bool> signalled,
                                       std::span<TSocketEvent* const> sockets, uint32_t timeoutMs) noexcept;

// Name resolution (IPv4 only; may block the caller during the look-up).
// The first IPv4 address of a host name or dotted text: 0, or WSAHOST_NOT_FOUND, WSATRY_AGAIN,
// WSANO_RECOVERY.
[[nodiscard]] int32_t ResolveIPv4(const std::string& host, uint32_t* address) noexcept;
// This computer's host name: 0 or the socket error number.
[[nodiscard]] int32_t GetHostName(std::string* name) noexcept;
// The IPv4 addresses of the interfaces that are up, loopback ones last.
[[nodiscard]] std::vector<uint32_t> LocalIPv4Addresses() noexcept;
// The numeric host text of an address (getnameinfo with NI_NUMERICHOST: no look-up, never
// blocks); empty when it cannot be formed.
[[nodiscard]] std::string NumericHostText(uint32_t address) noexcept;

}  // namespace Platform
