/*
 * Resets a connection slot and counts its traffic, and keeps the due time of a timer. The slot
 * takes no lock, and just its four counts are atomic. The timer guards its state with one mutex: a
 * due tick of 0 means not armed, SetPeriod and SetOneShot arm it, and TakeExpiry moves it on or
 * disarms it.
 */
#include "ComClass/csSocketSlot.h"

#include <algorithm>
#include <cassert>

#include "Platform/pfClock.h"

// ---- TSocketSlot ----

void TSocketSlot::Clear() noexcept {
  // Clear hands no message back to its plug, so the kept blocks must have left the queue before.
  assert(sendQueue.empty());
  event.Close();
  attached = false;
  state = SS_IDLE;
  type = SOCK_TYPE_TCP;
  blocked = false;
  remote = {};
  local = {};
  onEvent = {};
  onData = {};
  sentOfHead = 0;
  shutdownPending = false;
  flushMarked = false;
  readPaused = false;
  unread.clear();
  closeDeferred = false;
  deferredCloseError = 0;
  for (std::atomic<int64_t>* count : {&m_receivedPackets, &m_receivedBytes, &m_sentPackets, &m_sentBytes})
    count->store(0, std::memory_order_relaxed);
}

void TSocketSlot::KeepUnread(const uint8_t* bytes, int32_t length) {
  unread.insert(unread.end(), bytes, bytes + length);
}

void TSocketSlot::CountReceived(int64_t bytes) noexcept {
  m_receivedPackets.fetch_add(1, std::memory_order_relaxed);
  m_receivedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void TSocketSlot::CountSent(int64_t bytes) noexcept {
  m_sentPackets.fetch_add(1, std::memory_order_relaxed);
  m_sentBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void TSocketSlot::CopyCounts(SocketSlotStruct* info) const noexcept {
  info->received_packets = m_receivedPackets.load(std::memory_order_relaxed);
  info->received_bytes = m_receivedBytes.load(std::memory_order_relaxed);
  info->sent_packets = m_sentPackets.load(std::memory_order_relaxed);
  info->sent_bytes = m_sentBytes.load(std::memory_order_relaxed);
}

// ---- TSocketTimer ----

void TSocketTimer::SetPeriod(uint32_t periodMs) noexcept {
  const uint64_t now = Platform::GetTickCount64();
  Platform::TMutexLock lock(m_lock);
  m_period = periodMs;
  // SetOneShot(500) and then SetPeriod(100) at tick 2000 is due at 2500, then at 2600; Cancel
  // leaves the kept time alone.
  m_due = now + m_keptDueMs;
  if (m_due == 0) m_due = 1;
}

void TSocketTimer::SetOneShot(uint32_t dueMs) noexcept {
  const uint64_t now = Platform::GetTickCount64();
  Platform::TMutexLock lock(m_lock);
  m_keptDueMs = dueMs;
  m_period = 0;
  m_due = std::max<uint64_t>(now + dueMs, 1);
}

void TSocketTimer::Cancel() noexcept {
  Platform::TMutexLock lock(m_lock);
  m_due = 0;
  m_period = 0;
}

uint32_t TSocketTimer::WaitMs(uint32_t maxMs) const noexcept {
  const uint64_t now = Platform::GetTickCount64();
  Platform::TMutexLock lock(m_lock);
  if (m_due == 0) return maxMs;
  // Tested before the subtraction below, which is unsigned and would wrap for a past due time.
  if (m_due <= now) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(m_due - now, maxMs));
}

bool TSocketTimer::TakeExpiry() noexcept {
  const uint64_t now = Platform::GetTickCount64();
  Platform::TMutexLock lock(m_lock);
  if (m_due == 0 || m_due > now) return false;
  // This branch also keeps a zero period out of the division below. Due 1000, period 100, now
  // 1250: 200 + 100 is added, so the next expiry is at 1300.
  if (m_period == 0) {
    m_due = 0;
  } else {
    // Missed periods merge into this one expiry; the next comes on the period's beat.
    m_due += (now - m_due) / m_period * m_period + m_period;
  }
  return true;
}
