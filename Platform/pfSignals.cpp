/*
 * Turns termination signals into bytes in a non-blocking pipe, so that ordinary code can act on
 * them outside signal context. The handler writes the signal's number; the taker drains the pipe
 * and keeps the last one. InstallTerminationSignals runs first, since both sides share the pipe
 * that it makes.
 */
#include "Platform/pfSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace Platform {
namespace {

int g_pipe[2] = {-1, -1};

void OnTerminationSignal(int signo) {
  const int saved = errno;
  // The number fits one byte, so a write is never split.
  const unsigned char number = static_cast<unsigned char>(signo);
  // A full pipe already holds a request; nothing more is needed.
  (void)!::write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

int InstallTerminationSignals() noexcept {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(signo, &action, nullptr);
  return g_pipe[0];
}

int TakeTerminationSignal() noexcept {
  if (g_pipe[0] < 0) return 0;
  int last = 0;
  unsigned char buffer[16];
  for (;;) {
    const ssize_t n = ::read(g_pipe[0], buffer, sizeof buffer);
    if (n > 0) {
      last = buffer[n - 1];
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return last;
  }
}

}  // namespace Platform
