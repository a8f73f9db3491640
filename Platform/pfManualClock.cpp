/*
 * Reads and writes the manual local time under one mutex, so no reader sees half-set fields.
 */
#include "Platform/pfManualClock.h"

namespace Platform {

TLocalTime TManualClock::LocalNow() noexcept {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_localNow;
}

void TManualClock::SetLocalNow(const TLocalTime& now) noexcept {
  std::lock_guard<std::mutex> lock(m_lock);
  m_localNow = now;
}

}  // namespace Platform
