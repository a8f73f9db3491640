// TSlotDirectory: what other threads may ask about the slots of one socket thread, under one small
// lock: which slots are free, reserved or attached, each slot's public record (SocketSlotStruct, as
// GetSlotInfo copies it out, its traffic counts aside) and how many sockets are in the wait.
//
// Threads: any thread reserves and gives back slots and reads; only the socket thread attaches,
// changes and releases them (it keeps everything it needs itself in its TSocketSlot, so it never
// reads the directory on its hot paths, and writes it only when something changes). The lock is a
// leaf: nothing is called while it is held.
#pragma once

#include <atomic>
#include <cstdint>

#include "ComClass/csSocketTypes.h"
#include "Platform/pfSync.h"

class TSlotDirectory {
 public:
  TSlotDirectory();
  TSlotDirectory(const TSlotDirectory&) = delete;
  TSlotDirectory& operator=(const TSlotDirectory&) = delete;

  // Any thread. The first free slot becomes reserved: 0 with *slot, or SOCK_NO_BASE when all 50
  // are in use.
  [[nodiscard]] int32_t Reserve(int32_t* slot);
  // Any thread: a reserved slot whose socket was never attached is free again; others stay.
  void FreeReserved(int32_t slot);
  // Any thread: a copy of the slot's record; false for an index outside 0 to 49.
  [[nodiscard]] bool Copy(int32_t slot, SocketSlotStruct* info) const;
  [[nodiscard]] bool IsPortListening(uint16_t port) const;
  [[nodiscard]] int32_t FindSocket(Platform::SOCKET socket) const;  // the slot, or -1
  [[nodiscard]] bool IsAttached(int32_t slot) const;
  // An attached slot whose index is not marked in skip, or -1 (the owner closing every slot).
  [[nodiscard]] int32_t AnyAttached(const bool (&skip)[SOCKET_SLOTS]) const;
  // Handles in the wait: 2 (timer and commands) plus one per attached socket.
  [[nodiscard]] int32_t WaitCount() const noexcept { return m_waitCount.load(std::memory_order_acquire); }

  // Socket thread. Attach enters the record of a reserved (or free) slot: false when the wait is
  // full (the slot is left as it was).
  [[nodiscard]] bool Attach(int32_t slot, const SocketSlotStruct& record);
  void Release(int32_t slot);
  void SetState(int32_t slot, int32_t state);
  void SetBlocked(int32_t slot, bool blocked);
  void SetRemote(int32_t slot, const Platform::TSockAddrIn& remote);

 private:
  mutable Platform::TMutex m_lock;
  SocketSlotStruct m_slots[SOCKET_SLOTS] GUARDED_BY(m_lock);
  int32_t m_attached GUARDED_BY(m_lock) = 0;
  std::atomic<int32_t> m_waitCount{2};
};
