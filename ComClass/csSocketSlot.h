// The parts of a socket thread besides its loop: TSocketSlot, one connection as the thread serves
// it, and TSocketTimer, the thread's timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "ComClass/csSocketTypes.h"
#include "Platform/pfSocket.h"
#include "Platform/pfSync.h"

struct MessageStruct;

// One connection of a socket thread: its event, its send queue, the bytes it read that its owner
// has not taken yet, its pause state, and what the thread knows of it (the slot directory holds the
// copy that other threads read). Socket thread only, without a lock; the traffic counts are
// atomics, because GetSlotInfo reads them from any thread.
class TSocketSlot {
 public:
  TSocketSlot() = default;
  TSocketSlot(const TSocketSlot&) = delete;
  TSocketSlot& operator=(const TSocketSlot&) = delete;

  // Forgets the connection (at attach and at release); the send queue must be empty.
  void Clear() noexcept;
  // Keeps bytes its owner did not take, after any kept before.
  void KeepUnread(const uint8_t* bytes, int32_t length);
  [[nodiscard]] bool HasWork() const noexcept { return readPaused || !unread.empty() || closeDeferred; }

  void CountReceived(int64_t bytes) noexcept;
  void CountSent(int64_t bytes) noexcept;
  void CopyCounts(SocketSlotStruct* info) const noexcept;

  Platform::TSocketEvent event;
  bool attached = false;  // a socket is attached (not merely reserved)
  int32_t state = SS_IDLE;
  int32_t type = SOCK_TYPE_TCP;
  bool blocked = false;          // a send would have blocked: sends wait until FD_WRITE
  Platform::TSockAddrIn remote;  // where datagrams go
  Platform::TSockAddrIn local;
  TSocketClosure onEvent;
  TSocketClosure onData;
  uint32_t generation = 0;  // grows at every release: a closure may close its own slot

  std::deque<MessageStruct*> sendQueue;  // kept blocks; the head may be partly sent
  int64_t sentOfHead = 0;                // bytes of the head already sent
  bool shutdownPending = false;          // a graceful close waits until the queue is out
  bool flushMarked = false;              // the queue goes out at the end of this wake

  bool readPaused = false;
  std::vector<uint8_t> unread;  // read, not yet taken by the owner
  bool closeDeferred = false;   // the peer's close waits behind the unread bytes
  int32_t deferredCloseError = 0;

 private:
  std::atomic<int64_t> m_receivedPackets{0};
  std::atomic<int64_t> m_receivedBytes{0};
  std::atomic<int64_t> m_sentPackets{0};
  std::atomic<int64_t> m_sentBytes{0};
};

// The timer of a socket thread, on the module's clock (Platform::Clock(), so that a test can drive
// it). Any thread arms and cancels it; the loop asks how long it may wait and takes the expiries.
// A periodic timer does not pile up: periods missed while the loop was busy fire once.
class TSocketTimer {
 public:
  // Periodic: first due after the kept due time (0 at construction: at once), then every periodMs.
  void SetPeriod(uint32_t periodMs) noexcept;
  // Once, dueMs from now; dueMs becomes the kept due time of a later SetPeriod.
  void SetOneShot(uint32_t dueMs) noexcept;
  void Cancel() noexcept;
  // Milliseconds until due, at most maxMs; 0 when due.
  [[nodiscard]] uint32_t WaitMs(uint32_t maxMs) const noexcept;
  // True when due; a periodic timer is armed again for its next period.
  [[nodiscard]] bool TakeExpiry() noexcept;

 private:
  mutable Platform::TMutex m_lock;
  uint64_t m_due GUARDED_BY(m_lock) = 0;  // clock tick when due; 0: not armed
  uint32_t m_period GUARDED_BY(m_lock) = 0;
  uint32_t m_keptDueMs GUARDED_BY(m_lock) = 0;
};
