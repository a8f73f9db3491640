// The synchronous-reply slots.
#include "SharedSrc/rlxSyncMsgControl.h"

#include <cassert>
#include <cstdlib>

#include "SharedSrc/rlxPack.h"

TSyncMsgControl2::TSyncMsgControl2() : TDualMultiFifos(1) {
  if (SetupPool(0, SYNC_SLOT_COUNT, static_cast<int32_t>(sizeof(TSyncSlot))) != 0) std::abort();
  TSyncSlot* slots[SYNC_SLOT_COUNT];
  // Takes every block out once so that each record gets its own event, then returns them all to
  // the free list. AcquireSyncSlot resets the other fields but relies on this event pointer
  // staying in place.
  for (int32_t i = 0; i < SYNC_SLOT_COUNT; ++i) {
    slots[i] = static_cast<TSyncSlot*>(TakeBlock(0, true));
    m_events[i] = std::make_unique<Platform::TEvent>(false, false);
    *slots[i] = TSyncSlot{0, 0, nullptr, nullptr, 0, m_events[i].get()};
  }
  for (TSyncSlot* slot : slots) (void)GiveBackBlock(0, slot);
}

TSyncMsgControl2::~TSyncMsgControl2() {
  Platform::TLock lock(m_lock);
  while (void* busy = DequeueBlock(0, nullptr)) (void)GiveBackBlock(0, busy);
  // The events go with m_events; the pool memory with the base.
}

TSyncSlot* TSyncMsgControl2::FindLocked(int32_t key, bool withoutReply) {
  StartUsedWalk(0);
  while (void* block = NextUsed()) {
    auto* slot = static_cast<TSyncSlot*>(block);
    // A wait that a loss ended takes no reply any more: the reply goes on to the later stages.
    if (slot->key == key && !(withoutReply && (slot->stored != nullptr || slot->aborted != 0))) return slot;
  }
  return nullptr;
}

TSyncSlot* TSyncMsgControl2::FindSyncSlot(int32_t key) noexcept {
  Platform::TLock lock(m_lock);
  return FindLocked(key, false);
}

TSyncSlot* TSyncMsgControl2::AcquireSyncSlot(int32_t key, MessageStruct** reply) noexcept {
  assert(reply != nullptr);
  *reply = nullptr;
  auto* slot = static_cast<TSyncSlot*>(TakeBlock(0, false));
  if (slot == nullptr) return nullptr;
  // Not yet visible to FindSyncSlot: QueueBlock publishes these writes under the lock.
  slot->signal_count = 0;
  slot->key = key;
  slot->reply = reply;
  slot->stored = nullptr;
  slot->aborted = 0;
  Platform::TLock lock(m_lock);
  // Checked under the same lock hold that queues the slot: a loss is either already in m_lostCode
  // here, or AbortAll runs later and finds the slot on the used list. No wait slips between the
  // two.
  if (m_lostCode != 0) {  // the connection is gone already: the wait ends at once
    slot->aborted = m_lostCode;
    slot->event->Set();
  }
  (void)QueueBlock(0, slot);
  return slot;
}

int32_t TSyncMsgControl2::ReleaseSyncSlot(TSyncSlot* slot) noexcept {
  Platform::TLock lock(m_lock);
  *slot->reply = slot->stored;
  // Read before the fields are cleared below. A stored reply comes first, then the loss code, then
  // the time-out.
  const int32_t answer = slot->stored != nullptr ? 0 : slot->aborted != 0 ? slot->aborted : SOCK_SYNC_TIMEOUT;
  slot->stored = nullptr;
  slot->aborted = 0;
  slot->reply = nullptr;
  slot->signal_count = 0;
  slot->event->Reset();
  (void)DequeueBlock(0, slot);
  (void)GiveBackBlock(0, slot);
  return answer;
}

int32_t TSyncMsgControl2::SignalSyncSlot(int32_t key, MessageStruct* reply) noexcept {
  Platform::TLock lock(m_lock);
  // A progress report may match a slot that is already answered; a reply may not. Two waiters on
  // key 7 get the first and second reply in order, and a third reply is refused.
  TSyncSlot* slot = FindLocked(key, reply != nullptr);
  if (slot == nullptr) return -1;
  ++slot->signal_count;
  if (reply != nullptr) {
    slot->stored = reply;
    slot->event->Set();
  }
  return 0;
}

void TSyncMsgControl2::AbortAll(int32_t code) noexcept {
  Platform::TLock lock(m_lock);
  m_lostCode = code;
  StartUsedWalk(0);
  while (void* block = NextUsed()) {
    auto* slot = static_cast<TSyncSlot*>(block);
    // Finished waits keep their outcome: a slot with a reply is still answered, and one already
    // aborted keeps its first code.
    if (slot->stored != nullptr || slot->aborted != 0) continue;
    slot->aborted = code;
    slot->event->Set();
  }
}

void TSyncMsgControl2::Reopen() noexcept {
  Platform::TLock lock(m_lock);
  m_lostCode = 0;
}

// Waits without the lock, which the signalling thread needs. The result tells only about the
// event; ReleaseSyncSlot gives the outcome.
bool TSyncMsgControl2::WaitSyncSlot(TSyncSlot* slot, uint32_t ms) noexcept {
  return slot->event->WaitFor(ms) == Platform::WAIT_OBJECT_0;
}

int32_t TSyncMsgControl2::SignalCount(const TSyncSlot* slot) noexcept {
  Platform::TLock lock(m_lock);
  return slot->signal_count;
}
