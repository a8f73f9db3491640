// Test helper: a TCP port kept for the test process, for a listener that a test opens later (a plug,
// a program it starts). A port that was merely free when it was picked can be taken meanwhile by any
// outgoing connection on the machine, which gets its local port from the same range, and then stays
// taken while that connection lasts and in TIME_WAIT after it: the listener finds it in use.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace TestSupport {

// The kernel's choice for port 0, held until the process ends by a socket that is bound to it on
// every address with SO_REUSEADDR and never listens (left open on purpose, closed on exec). While
// it is bound, no outgoing connection and no other choice of port 0 gets that port, yet a listener
// that sets SO_REUSEADDR too, as every listener of this system does, opens it and takes its
// connections. Any thread; 0 when no socket could be had.
[[nodiscard]] inline uint16_t ReservePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace TestSupport
