// A clock for tests that moves only when told: TickMs advances by AdvanceMs/SetTickMs and by
// SleepMs (which returns at once), and LocalNow returns what SetLocalNow set. Any thread.
//
// Install it for a scope with TScopedClock. While it is in force, the main-window queue's timers
// fire only once the test has advanced the clock past their due time, and WaitDispatching's
// time-out counts in manual milliseconds as well: a wait with nothing to dispatch returns only when
// done() holds or the clock is advanced (from a handler or another thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Platform/pfClock.h"

namespace Platform {

class TManualClock final : public IClock {
 public:
  // Starts far from 0, so that code subtracting an interval from "now" sees no wrap.
  explicit TManualClock(uint64_t startTickMs = 1'000'000) noexcept : m_tick(startTickMs) {}

  uint64_t TickMs() noexcept override { return m_tick.load(std::memory_order_acquire); }
  TLocalTime LocalNow() noexcept override;
  void SleepMs(uint32_t ms) noexcept override { AdvanceMs(ms); }

  void AdvanceMs(uint64_t ms) noexcept { m_tick.fetch_add(ms, std::memory_order_acq_rel); }
  void SetTickMs(uint64_t tickMs) noexcept { m_tick.store(tickMs, std::memory_order_release); }
  void SetLocalNow(const TLocalTime& now) noexcept;

 private:
  std::atomic<uint64_t> m_tick;
  std::mutex m_lock;
  TLocalTime m_localNow{2024, 1, 2, 3, 4, 5, 6};  // guarded by m_lock
};

// Puts a clock in force for a scope and restores the one before. Same rule as SetClock.
class TScopedClock {
 public:
  explicit TScopedClock(IClock& clock) noexcept : m_previous(&Clock()) { SetClock(&clock); }
  ~TScopedClock() { SetClock(m_previous == &SystemClock() ? nullptr : m_previous); }
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

 private:
  IClock* const m_previous;
};

}  // namespace Platform
