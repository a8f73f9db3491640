// The socket layer on real loopback sockets: the errno table, the emulated network events with
// their error codes, MSG_NOSIGNAL, SO_REUSEADDR, descriptor 0 as an ordinary socket, names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/pfSocket.h"

namespace Platform {
namespace {

// Drives TSocketEvent and the free socket functions over loopback connections and checks which FD_
// events come, in what order and with which error codes. WaitEvents lets the event object record
// what happened on its socket and then collects it, so a collected event is not seen again by a
// later wait. Listener supplies a port and Pair a finished connection. Failing calls leave their
// code in WSAGetLastError, which is read before another socket call can replace it. Where a test
// closes an event object itself, it does so before closing the socket it serves.
constexpr uint32_t kWaitMs = 5000;

// Waits until ev records events (or 5 s pass) and hands them out.
WSANETWORKEVENTS WaitEvents(TSocketEvent& ev, uint32_t timeoutMs = kWaitMs) {
  TSocketEvent* sockets[] = {&ev};
  // The deadline is fixed once, so a wake-up that records nothing uses up part of the time instead
  // of starting it anew.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  WSANETWORKEVENTS events;
  do {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The deadline may pass between the loop test and this call. Without the clamp, -1 ms would
    // become 4294967295 ms as an unsigned value.
    if (WaitForNetworkEvents({}, {}, sockets, static_cast<uint32_t>(std::max<int64_t>(0, left.count()))) < 0)
      break;
    if (ev.HasRecordedEvents()) break;
  } while (std::chrono::steady_clock::now() < end);
  ev.EnumNetworkEvents(&events);
  return events;
}

// No events within a short while.
bool Quiet(TSocketEvent& ev) {
  // A true result covers only these 50 ms, and an event that does turn up is consumed by the
  // check.
  return WaitEvents(ev, 50).lNetworkEvents == 0;
}

struct Listener {
  SOCKET socket = INVALID_SOCKET;
  TSockAddrIn address;
  Listener() {
    // Port 0 lets the system pick a free port, and GetSockName then reads back which one it was.
    socket = ListenOn(TSockAddrIn{INADDR_LOOPBACK_V4, 0}, 16);
    EXPECT_NE(socket, INVALID_SOCKET);
    EXPECT_EQ(GetSockName(socket, &address), 0);
  }
  ~Listener() { CloseSocket(socket); }
};

// A connected pair: `near` is served by a TSocketEvent, `far` is a plain blocking socket.
struct Pair {
  // Declared first and so destroyed last: the listening port stays open until both ends of the
  // connection are closed.
  Listener listener;
  SOCKET near = INVALID_SOCKET;
  SOCKET far = INVALID_SOCKET;
  TSocketEvent ev;
  Pair() {
    // The kernel completes the handshake from the listen backlog, so connecting before accepting
    // works in a single thread.
    far = ConnectTo(listener.address, true);
    EXPECT_NE(far, INVALID_SOCKET);
    EXPECT_EQ(WaitReadable(listener.socket, kWaitMs), 1);
    near = AcceptFrom(listener.socket, nullptr);
    EXPECT_NE(near, INVALID_SOCKET);
    // The connection already stands at this point, so the first event is FD_WRITE. Tests that
    // compare events exactly collect it before they go on.
    EXPECT_EQ(ev.EventSelect(near, FD_ALL_EVENTS), 0);
  }
  ~Pair() {
    ev.Close();
    CloseSocket(near);
    // A test that closes far itself sets it to INVALID_SOCKET, because a second close could hit a
    // descriptor number that has been given out again.
    if (far != INVALID_SOCKET) CloseSocket(far);
  }
};

TEST(SocketErrors, ErrnoTable) {
  // Several errno values share one code: EPIPE reads as a reset, EINPROGRESS as would-block and
  // EBADF as not a socket. ENOENT has no socket counterpart and comes out as WSASYSCALLFAILURE.
  const struct {
    int err;
    int32_t wsa;
  } cases[] = {
      {0, 0},
      {ECONNREFUSED, WSAECONNREFUSED},
      {EADDRINUSE, WSAEADDRINUSE},
      {ECONNRESET, WSAECONNRESET},
      {EPIPE, WSAECONNRESET},
      {ETIMEDOUT, WSAETIMEDOUT},
      {EAGAIN, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEWOULDBLOCK},
      {ENETUNREACH, WSAENETUNREACH},
      {EHOSTUNREACH, WSAEHOSTUNREACH},
      {EHOSTDOWN, WSAEHOSTDOWN},
      {ECONNABORTED, WSAECONNABORTED},
      {EBADF, WSAENOTSOCK},
      {ENOTSOCK, WSAENOTSOCK},
      {EMFILE, WSAEMFILE},
      {ENOENT, WSASYSCALLFAILURE},
  };
  for (const auto& c : cases) EXPECT_EQ(WsaErrorFromErrno(c.err), c.wsa) << "errno " << c.err;
  // The table above compares only names; these lines pin the Winsock numbers themselves.
  EXPECT_EQ(WSAECONNREFUSED, 10061);
  EXPECT_EQ(WSAEADDRINUSE, 10048);
  EXPECT_EQ(WSAECONNRESET, 10054);
  EXPECT_EQ(WSAETIMEDOUT, 10060);
  EXPECT_EQ(WSAEWOULDBLOCK, 10035);
}

TEST(SocketEvents, ConnectAcceptDataAndGracefulClose) {
  Listener listener;
  TSocketEvent server;
  ASSERT_EQ(server.EventSelect(listener.socket, FD_ALL_EVENTS), 0);

  const SOCKET c = CreateSocket(TSocketKind::Stream);
  ASSERT_NE(c, INVALID_SOCKET);
  TSocketEvent client;
  ASSERT_EQ(client.EventSelect(c, FD_ALL_EVENTS), 0);
  // On Linux, poll reports a stream socket that was never connected as writable and hung up, which
  // must not turn into FD_WRITE or FD_CLOSE.
  EXPECT_TRUE(Quiet(client)) << "an unconnected socket records nothing";
  EXPECT_EQ(client.Connect(listener.address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  WSANETWORKEVENTS ev = WaitEvents(client);
  ASSERT_TRUE(ev.lNetworkEvents & FD_CONNECT);
  EXPECT_EQ(ev.iErrorCode[FD_CONNECT_BIT], 0);
  EXPECT_TRUE(ev.lNetworkEvents & FD_WRITE) << "a connected socket can take data";

  ev = WaitEvents(server);
  ASSERT_EQ(ev.lNetworkEvents, FD_ACCEPT);
  TSockAddrIn peer;
  const SOCKET a = server.Accept(&peer);
  ASSERT_NE(a, INVALID_SOCKET);
  EXPECT_EQ(peer.address, INADDR_LOOPBACK_V4);
  EXPECT_EQ(server.Accept(&peer), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  TSocketEvent accepted;
  ASSERT_EQ(accepted.EventSelect(a, FD_ALL_EVENTS), 0);
  EXPECT_EQ(WaitEvents(accepted).lNetworkEvents, FD_WRITE) << "select on a connected socket gives FD_WRITE";

  char nothing[16];
  // Here 0 means that no data is there yet. The end of the stream is told by FD_CLOSE, not by this
  // return value.
  EXPECT_EQ(accepted.Recv(nothing, sizeof nothing), 0) << "would block is no error";
  EXPECT_TRUE(Quiet(accepted));

  // Data sent before the close is all read before FD_CLOSE.
  std::string sent(5000, 'x');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  // The two parts go out as one stream, and the result is their sum, 3000 + 2000 = 5000.
  ASSERT_EQ(client.Send(sent.data(), 3000, sent.data() + 3000, 2000), 5000);
  client.Close();
  ASSERT_EQ(CloseSocket(c), 0);
  std::string got;
  // With 1024 bytes per read, 5000 bytes take at least five rounds, so FD_READ has to come again
  // after each Recv that leaves data behind.
  for (;;) {
    ev = WaitEvents(accepted);
    ASSERT_NE(ev.lNetworkEvents, 0u) << "no event after " << got.size() << " bytes";
    if (ev.lNetworkEvents & FD_READ) {
      ASSERT_FALSE(ev.lNetworkEvents & FD_CLOSE) << "FD_CLOSE while data waits";
      char buf[1024];
      const int n = accepted.Recv(buf, sizeof buf);
      ASSERT_GE(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    if (ev.lNetworkEvents & FD_CLOSE) {
      EXPECT_EQ(ev.iErrorCode[FD_CLOSE_BIT], 0);
      break;
    }
  }
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(Quiet(accepted)) << "FD_CLOSE comes once";
  accepted.Close();
  server.Close();
  CloseSocket(a);
}

TEST(SocketEvents, RefusedConnectIsReportedAsFdConnect) {
  TSockAddrIn closed;
  {
    // The listener lives only for this block, which yields a port that was just free and where
    // nobody listens any more.
    Listener gone;
    closed = gone.address;
  }
  const SOCKET c = CreateSocket(TSocketKind::Stream);
  TSocketEvent client;
  ASSERT_EQ(client.EventSelect(c, FD_ALL_EVENTS), 0);
  EXPECT_EQ(client.Connect(closed), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "the result comes as FD_CONNECT, even when known at once";
  const WSANETWORKEVENTS ev = WaitEvents(client);
  EXPECT_EQ(ev.lNetworkEvents, FD_CONNECT);
  EXPECT_EQ(ev.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
  EXPECT_TRUE(Quiet(client));
  client.Close();
  CloseSocket(c);
}

TEST(SocketEvents, PortInUseAndReuseAfterClose) {
  Listener first;
  EXPECT_EQ(ListenOn(first.address, 4), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE) << "SO_REUSEADDR never allows two listeners";

  // A closed connection leaves its port in TIME_WAIT; a new listener may bind it again.
  TSockAddrIn port;
  {
    // The side that closes first keeps the connection in TIME_WAIT. Here that is the accepted
    // socket, whose local port is the listener's, so the port to be bound again is the one
    // affected.
    Pair pair;
    port = pair.listener.address;
    ASSERT_EQ(ShutdownRaw(pair.near, SD_BOTH), 0);  // the accepting side closes first
  }
  const SOCKET again = ListenOn(port, 4);
  EXPECT_NE(again, INVALID_SOCKET) << WSAGetLastError();
  CloseSocket(again);
}

TEST(SocketEvents, ResetGivesFdCloseWithConnReset) {
  Pair pair;
  EXPECT_EQ(WaitEvents(pair.ev).lNetworkEvents, FD_WRITE);
  // Linger switched on with zero seconds makes the close send a reset instead of an orderly end of
  // stream.
  ASSERT_EQ(SetLinger(pair.far, true, 0), 0);
  CloseSocket(pair.far);
  pair.far = INVALID_SOCKET;
  const WSANETWORKEVENTS ev = WaitEvents(pair.ev);
  EXPECT_EQ(ev.lNetworkEvents, FD_CLOSE);
  EXPECT_EQ(ev.iErrorCode[FD_CLOSE_BIT], WSAECONNRESET);
  EXPECT_TRUE(Quiet(pair.ev));
}

// The peer accepts and resets before the connecting side first looks: the connect is reported as
// made, then the connection as reset, not as a connect that failed.
TEST(SocketEvents, ResetBeforeTheConnectWasSeenGivesFdConnectThenFdClose) {
  Listener listener;
  const SOCKET c = CreateSocket(TSocketKind::Stream);
  TSocketEvent client;
  ASSERT_EQ(client.EventSelect(c, FD_ALL_EVENTS), 0);
  EXPECT_EQ(client.Connect(listener.address), SOCKET_ERROR);
  ASSERT_EQ(WaitReadable(listener.socket, kWaitMs), 1);
  const SOCKET a = AcceptFrom(listener.socket, nullptr);
  ASSERT_NE(a, INVALID_SOCKET);
  ASSERT_EQ(SetLinger(a, true, 0), 0);
  CloseSocket(a);
  // This waits on the bare socket and not through the event object, so the client has still
  // recorded nothing when the reset is in.
  ASSERT_EQ(WaitReadable(c, kWaitMs), 1) << "the reset has arrived";
  const WSANETWORKEVENTS ev = WaitEvents(client);
  EXPECT_EQ(ev.lNetworkEvents, FD_CONNECT | FD_CLOSE);
  EXPECT_EQ(ev.iErrorCode[FD_CONNECT_BIT], 0);
  EXPECT_EQ(ev.iErrorCode[FD_CLOSE_BIT], WSAECONNRESET);
  EXPECT_TRUE(Quiet(client));
  client.Close();
  CloseSocket(c);
}

TEST(SocketEvents, SendToResetPeerFailsWithoutSignal) {
  Pair pair;
  ASSERT_EQ(SetLinger(pair.far, true, 0), 0);
  CloseSocket(pair.far);
  pair.far = INVALID_SOCKET;
  // Either event may come first, depending on whether the reset has already arrived.
  ASSERT_TRUE(WaitEvents(pair.ev).lNetworkEvents & (FD_WRITE | FD_CLOSE));
  // Without MSG_NOSIGNAL the second send would end the process with SIGPIPE.
  char data[100] = {};
  int rc = 0;
  // The first send may still be accepted, or may fail with the pending reset; a later one gets
  // EPIPE. Both errors map to WSAECONNRESET, so the check below holds either way.
  for (int i = 0; i < 3 && rc != SOCKET_ERROR; ++i) rc = pair.ev.Send(data, sizeof data, nullptr, 0);
  EXPECT_EQ(rc, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST(SocketEvents, WouldBlockSendArmsFdWrite) {
  Pair pair;
  // Small buffers fill quickly, but the kernel may round the sizes, so the test sends until it is
  // refused and does not reckon with a fixed amount.
  ASSERT_EQ(SetSendBufferSize(pair.near, 4096), 0);
  ASSERT_EQ(SetReceiveBufferSize(pair.far, 4096), 0);
  EXPECT_EQ(WaitEvents(pair.ev).lNetworkEvents, FD_WRITE);
  std::vector<char> block(65536, 'z');
  size_t sent = 0;
  int rc;
  while ((rc = pair.ev.Send(block.data(), static_cast<int>(block.size()), nullptr, 0)) > 0) sent += rc;
  ASSERT_EQ(rc, SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_TRUE(Quiet(pair.ev)) << "no FD_WRITE while the socket is full";
  // The peer reads everything; room again gives one FD_WRITE.
  std::vector<char> sink(65536);
  size_t read = 0;
  // The far socket blocks, so the loop stops at exactly the number of bytes sent; one more read
  // would never return.
  while (read < sent) {
    const int n = RecvRaw(pair.far, sink.data(), static_cast<int>(sink.size()));
    ASSERT_GT(n, 0);
    read += static_cast<size_t>(n);
  }
  EXPECT_EQ(WaitEvents(pair.ev).lNetworkEvents, FD_WRITE);
  EXPECT_TRUE(Quiet(pair.ev));
}

TEST(SocketEvents, PausedReadingHoldsDataAndClose) {
  Pair pair;
  EXPECT_EQ(WaitEvents(pair.ev).lNetworkEvents, FD_WRITE);
  pair.ev.SetReadPaused(true);
  ASSERT_EQ(SendRaw(pair.far, "hello", 5), 5);
  CloseSocket(pair.far);
  pair.far = INVALID_SOCKET;
  EXPECT_TRUE(Quiet(pair.ev)) << "nothing while paused";
  pair.ev.SetReadPaused(false);
  // Both the data and the peer's close are waiting by now, yet only FD_READ may come until the
  // five bytes have been read.
  EXPECT_EQ(WaitEvents(pair.ev).lNetworkEvents, FD_READ);
  char buf[16];
  EXPECT_EQ(pair.ev.Recv(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  const WSANETWORKEVENTS ev = WaitEvents(pair.ev);
  EXPECT_EQ(ev.lNetworkEvents, FD_CLOSE);
  EXPECT_EQ(ev.iErrorCode[FD_CLOSE_BIT], 0);
}

TEST(SocketEvents, ShutdownBothDropsDataAndClosesOnPeersClose) {
  Pair pair;
  EXPECT_EQ(WaitEvents(pair.ev).lNetworkEvents, FD_WRITE);
  ASSERT_EQ(pair.ev.Shutdown(SD_BOTH), 0);
  char buf[16];
  EXPECT_EQ(RecvRaw(pair.far, buf, sizeof buf), 0) << "the peer sees the end of stream";
  // Only the near side was shut down, so the peer can still send.
  ASSERT_EQ(SendRaw(pair.far, "late", 4), 4);
  EXPECT_TRUE(Quiet(pair.ev)) << "bytes after the shutdown are dropped, no FD_READ, no FD_CLOSE yet";
  CloseSocket(pair.far);
  pair.far = INVALID_SOCKET;
  const WSANETWORKEVENTS ev = WaitEvents(pair.ev);
  EXPECT_EQ(ev.lNetworkEvents, FD_CLOSE);
  EXPECT_EQ(ev.iErrorCode[FD_CLOSE_BIT], 0);
}

TEST(SocketEvents, InterestMaskFiltersEvents) {
  Pair pair;
  TSocketEvent only;
  // Without the mask a connected socket would report FD_WRITE at once. The pair's own event object
  // watches the same socket but is not waited on here.
  ASSERT_EQ(only.EventSelect(pair.near, FD_READ), 0);  // no FD_WRITE wanted
  EXPECT_TRUE(Quiet(only));
  ASSERT_EQ(SendRaw(pair.far, "x", 1), 1);
  EXPECT_EQ(WaitEvents(only).lNetworkEvents, FD_READ);
  only.Close();
}

TEST(SocketEvents, DescriptorZeroIsAnOrdinarySocket) {
  const int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  // The system hands out the lowest free descriptor, so this socket must be created before the
  // listener and the event object can take number 0.
  const SOCKET s = CreateSocket(TSocketKind::Stream);
  Listener listener;
  TSocketEvent ev;
  // Results are only stored until standard input is back in place; a fatal check in between would
  // leave the process without it.
  const bool zero = s == 0;
  const int selected = ev.EventSelect(s, FD_ALL_EVENTS);
  const int connect = ev.Connect(listener.address);
  const int32_t connectError = WSAGetLastError();
  const WSANETWORKEVENTS events = WaitEvents(ev);
  ev.Close();
  CloseSocket(s);
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  EXPECT_TRUE(zero) << "the lowest free descriptor is 0";
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(connect, SOCKET_ERROR);
  EXPECT_EQ(connectError, WSAEWOULDBLOCK);
  EXPECT_TRUE(events.lNetworkEvents & FD_CONNECT);
  EXPECT_EQ(events.iErrorCode[FD_CONNECT_BIT], 0);
}

TEST(SocketEvents, ErrorsOfBadHandles) {
  TSocketEvent ev;
  EXPECT_EQ(ev.EventSelect(INVALID_SOCKET, FD_ALL_EVENTS), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  char b[4];
  // The failed EventSelect left no socket behind, so Recv reports the same error.
  EXPECT_EQ(ev.Recv(b, 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(SendRaw(INVALID_SOCKET, b, 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(SocketNames, ResolveIPv4) {
  uint32_t a = 1;
  EXPECT_EQ(ResolveIPv4("localhost", &a), 0);
  EXPECT_EQ(a, INADDR_LOOPBACK_V4);
  EXPECT_EQ(ResolveIPv4("10.1.2.3", &a), 0);
  EXPECT_EQ(a, 0x0A010203u);
  // The top-level name .invalid is reserved and never resolves. A failed lookup also sets the
  // address to 0, replacing the one from the call before.
  EXPECT_NE(ResolveIPv4("no-such-host.invalid", &a), 0);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(ResolveIPv4("", &a), WSAHOST_NOT_FOUND);
  std::string name;
  EXPECT_EQ(GetHostName(&name), 0);
  EXPECT_FALSE(name.empty());
  const std::vector<uint32_t> local = LocalIPv4Addresses();
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.back() >> 24, 127u) << "loopback addresses come last";
}

}  // namespace
}  // namespace Platform
