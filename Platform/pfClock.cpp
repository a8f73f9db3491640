/*
 * Supplies time and sleeping through one process-wide pointer to a replaceable clock, falling back
 * to a clock on the kernel's own services while that pointer is null. Ticks come from the
 * monotonic clock and local time from the realtime one, so setting the system's date moves only
 * the latter.
 */
#include "Platform/pfClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace Platform {

namespace {

class TSystemClock final : public IClock {
 public:
  uint64_t TickMs() noexcept override { return static_cast<uint64_t>(MonotonicNs()) / 1'000'000; }

  TLocalTime LocalNow() noexcept override {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return TLocalTime{local.tm_year + 1900,
                      local.tm_mon + 1,
                      local.tm_mday,
                      local.tm_hour,
                      local.tm_min,
                      local.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1'000'000)};
  }

  void SleepMs(uint32_t ms) noexcept override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    // nanosleep writes the unslept remainder back into left, so a signal resumes the wait instead
    // of restarting it.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

std::atomic<IClock*> g_clock{nullptr};  // null: the system clock

}  // namespace

int64_t MonotonicNs() noexcept {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

IClock& SystemClock() noexcept {
  static TSystemClock clock;  // trivially destructible state: safe to use during exit
  return clock;
}

IClock& Clock() noexcept {
  IClock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemClock();
}

void SetClock(IClock* clock) noexcept {
  g_clock.store(clock, std::memory_order_release);
}

}  // namespace Platform
