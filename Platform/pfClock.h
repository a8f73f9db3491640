// The clock and the sleeps, injectable so that tests need not wait for real delays.
//
// Clock() is what the program's own timing uses: GetTickCount64, Sleep, the main-window queue's
// timers and WaitDispatching's time-out. The kernel-object waits of pfSync measure real time.
// A fake for tests is TManualClock (Platform/pfManualClock.h).
#pragma once

#include <cstdint>
#include <ctime>

namespace Platform {

// month 1-12, day 1-31, hour 0-23, millisecond 0-999.
struct TLocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

// Implementations may be called from any thread.

class IClock {
 public:
  virtual ~IClock() = default;
  [[nodiscard]] virtual uint64_t TickMs() noexcept = 0;      // monotonic milliseconds
  [[nodiscard]] virtual TLocalTime LocalNow() noexcept = 0;  // wall-clock local time
  virtual void SleepMs(uint32_t ms) noexcept = 0;
};

// The clock in force for this module (the system clock unless a test set another).
[[nodiscard]] IClock& Clock() noexcept;
// Sets the clock in force; null restores the system clock. Call it while no other thread uses the
// clock (before threads start, or after they stopped); the caller keeps ownership of clock.
void SetClock(IClock* clock) noexcept;
// The real clock: CLOCK_MONOTONIC milliseconds, local time from the system, nanosleep.
[[nodiscard]] IClock& SystemClock() noexcept;
// CLOCK_MONOTONIC in nanoseconds, never a test's clock: for deadlines of waits on the kernel.
[[nodiscard]] int64_t MonotonicNs() noexcept;

// Shorthands on the clock in force.
[[nodiscard]] inline uint64_t GetTickCount64() noexcept {
  return Clock().TickMs();
}
inline void Sleep(uint32_t ms) noexcept {
  Clock().SleepMs(ms);
}

}  // namespace Platform
