// The clock and the sleeps, injectable so that tests need not wait for real delays.
#pragma once

#include <cstdint>
#include <ctime>

namespace Platform {

struct TLocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

class IClock {
 public:
  virtual ~IClock() = default;
  [[nodiscard]] virtual uint64_t TickMs() noexcept = 0;       // monotonic milliseconds
  [[nodiscard]] virtual TLocalTime LocalNow() noexcept = 0;   // wall-clock local time
  virtual void SleepMs(uint32_t ms) noexcept = 0;
};

// The clock in force for this module (the system clock unless a test set another).
[[nodiscard]] IClock& Clock() noexcept;
// Sets the clock in force; null restores the system clock. Not thread-safe: call before threads start.
void SetClock(IClock* clock) noexcept;

// Shorthands on the clock in force.
[[nodiscard]] inline uint64_t GetTickCount64() noexcept { return Clock().TickMs(); }
inline void Sleep(uint32_t ms) noexcept { Clock().SleepMs(ms); }

}  // namespace Platform
