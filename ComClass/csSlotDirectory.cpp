/*
 * Keeps a locked table of slot records in which the socket field alone tells free, reserved and
 * attached slots apart. Reserve marks a free slot, Attach puts a real handle in it, and
 * FreeReserved or Release makes it free again. The number of attached slots is mirrored into an
 * atomic, so WaitCount needs no lock.
 */
#include "ComClass/csSlotDirectory.h"

namespace {
bool ValidSlot(int32_t slot) {
  return slot >= 0 && slot < SOCKET_SLOTS;
}
}  // namespace

TSlotDirectory::TSlotDirectory() {
  Platform::TMutexLock lock(m_lock);
  for (int32_t i = 0; i < SOCKET_SLOTS; ++i) m_slots[i].index = i;
}

int32_t TSlotDirectory::Reserve(int32_t* slot) {
  // Search and marking share one lock, so two threads cannot get the same slot.
  Platform::TMutexLock lock(m_lock);
  for (int32_t i = 0; i < SOCKET_SLOTS; ++i) {
    if (m_slots[i].socket == Platform::INVALID_SOCKET) {
      m_slots[i].socket = SOCKET_RESERVED;
      *slot = i;
      return 0;
    }
  }
  return SOCK_NO_BASE;
}

void TSlotDirectory::FreeReserved(int32_t slot) {
  if (!ValidSlot(slot)) return;
  Platform::TMutexLock lock(m_lock);
  // A slot attached meanwhile holds a handle and stays, so a late call cannot free a live
  // connection.
  if (m_slots[slot].socket == SOCKET_RESERVED) m_slots[slot].socket = Platform::INVALID_SOCKET;
}

bool TSlotDirectory::Copy(int32_t slot, SocketSlotStruct* info) const {
  if (!ValidSlot(slot)) return false;
  Platform::TMutexLock lock(m_lock);
  *info = m_slots[slot];
  return true;
}

bool TSlotDirectory::IsPortListening(uint16_t port) const {
  Platform::TMutexLock lock(m_lock);
  for (const SocketSlotStruct& s : m_slots)
    if (s.state == SS_LISTENING && s.socket >= 0 && s.local_addr.port == port) return true;
  return false;
}

int32_t TSlotDirectory::FindSocket(Platform::SOCKET socket) const {
  // Negative values mark slots without a socket; looking for one would match a free or reserved
  // slot.
  if (socket < 0) return -1;
  Platform::TMutexLock lock(m_lock);
  for (int32_t i = 0; i < SOCKET_SLOTS; ++i)
    if (m_slots[i].socket == socket) return i;
  return -1;
}

bool TSlotDirectory::IsAttached(int32_t slot) const {
  if (!ValidSlot(slot)) return false;
  Platform::TMutexLock lock(m_lock);
  return m_slots[slot].socket >= 0;
}

int32_t TSlotDirectory::AnyAttached(const bool (&skip)[SOCKET_SLOTS]) const {
  Platform::TMutexLock lock(m_lock);
  for (int32_t i = 0; i < SOCKET_SLOTS; ++i)
    if (m_slots[i].socket >= 0 && !skip[i]) return i;
  return -1;
}

bool TSlotDirectory::Attach(int32_t slot, const SocketSlotStruct& record) {
  Platform::TMutexLock lock(m_lock);
  // With 10 sockets attached, 12 entries are in use and the new one needs a 13th.
  if (m_attached + 2 >= WAIT_TABLE_SIZE) return false;
  m_slots[slot] = record;
  m_slots[slot].index = slot;
  ++m_attached;
  m_waitCount.store(m_attached + 2, std::memory_order_release);
  return true;
}

void TSlotDirectory::Release(int32_t slot) {
  Platform::TMutexLock lock(m_lock);
  // Only Attach raised the count, so releasing a merely reserved slot must not lower it.
  if (m_slots[slot].socket >= 0) {
    --m_attached;
    m_waitCount.store(m_attached + 2, std::memory_order_release);
  }
  m_slots[slot] = SocketSlotStruct{};
  // The reset above also wiped the index.
  m_slots[slot].index = slot;
}

void TSlotDirectory::SetState(int32_t slot, int32_t state) {
  Platform::TMutexLock lock(m_lock);
  m_slots[slot].state = state;
}

void TSlotDirectory::SetBlocked(int32_t slot, bool blocked) {
  Platform::TMutexLock lock(m_lock);
  m_slots[slot].blocked = blocked;
}

void TSlotDirectory::SetRemote(int32_t slot, const Platform::TSockAddrIn& remote) {
  Platform::TMutexLock lock(m_lock);
  m_slots[slot].remote_addr = remote;
  m_slots[slot].remote_port = remote.port;
  m_slots[slot].remote_address = remote.address;
}
