// Termination requests by signal: SIGTERM, SIGINT and SIGHUP ask the program to end in order.
//
// The handler only writes the signal's number into a pipe; the program watches the pipe's read end
// from its event loop and starts its ordered stop there, on the main thread. A request that comes
// before the loop watches the pipe waits in it.
#pragma once

namespace Platform {

// Installs the handler for the three signals (once; later calls give the same descriptor). The
// descriptor to watch (readable while a request waits; owned here, never close it), or -1 when
// the pipe cannot be made (the signals then keep their default action). Main thread, before other
// threads start.
[[nodiscard]] int InstallTerminationSignals() noexcept;
// Takes every waiting request: the number of the last signal, 0 when none waits. Any thread.
int TakeTerminationSignal() noexcept;

}  // namespace Platform
