// TSyncMsgControl2: the 32 synchronous-reply slots of one connection.
//
// A host thread that sends a pack and waits for its reply takes a slot for the pack's transaction
// id, waits on the slot's event, and gives the slot back. The connection thread hands a received
// reply to the slot (SignalSyncSlot with the block) or counts a progress report for it
// (SignalSyncSlot with null), which lets the waiter prolong its wait. The slots are the blocks of
// one pool: free slots on its free list, busy slots on its used list in the order they were taken.
//
// A reply is kept in the slot itself and handed to the waiter when the slot is given back, so the
// outcome is decided by what the slot holds, never by whether the wait saw the event in time: a
// reply stored just after the wait timed out still counts as the answer. A busy slot takes at most
// one reply; a second reply for the same key, or one for a key that no busy slot awaits (its
// waiter has gone), is refused (-1), so that its block stays with the caller and goes on.
//
// When the connection is lost (or its transport goes), AbortAll ends every wait at once with the
// code of the loss, and every slot taken afterwards ends at once with the same code, until Reopen
// (the next connect): a waiter never waits out its time-out on a connection that is gone.
//
// Threads: any thread. One lock (the pools' re-entrant lock) guards the lists and the slot
// records; the waiter waits on the event without it. Up to 32 slots may be busy at once.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/pfSync.h"
#include "Support/csMultiFifos.h"

struct MessageStruct;

inline constexpr int32_t SYNC_SLOT_COUNT = 32;

// The record in each slot's payload. Owned by TSyncMsgControl2; callers hold it only as a handle
// between AcquireSyncSlot and ReleaseSyncSlot.
struct TSyncSlot {
  int32_t key;              // transaction id awaited while the slot is busy
  int32_t signal_count;     // signals since the slot was taken (replies and progress reports)
  MessageStruct** reply;    // the waiter's out variable, written when the slot is given back
  MessageStruct* stored;    // the reply handed over, null until one came
  int32_t aborted;          // the code of a loss that ended the wait; 0 while none did
  Platform::TEvent* event;  // auto-reset; made once per slot at construction
};

class TSyncMsgControl2 : public TDualMultiFifos {
 public:
  TSyncMsgControl2();
  ~TSyncMsgControl2() override;

  // The oldest busy slot awaiting key, or null. A snapshot: the slot may be given back at once.
  [[nodiscard]] TSyncSlot* FindSyncSlot(int32_t key) noexcept;
  // A free slot made busy for key, its signal count 0, nothing stored, *reply set to null; null when
  // all 32 are busy.
  [[nodiscard]] TSyncSlot* AcquireSyncSlot(int32_t key, MessageStruct** reply) noexcept;
  // Gives the slot back: writes the stored reply (or null) to the waiter's variable; 0 when a reply
  // was stored, else the code that aborted the wait, else 20002. The event is reset, so a late
  // signal cannot wake the slot's next user.
  [[nodiscard]] int32_t ReleaseSyncSlot(TSyncSlot* slot) noexcept;
  // With a reply: stores it in the oldest busy slot awaiting key that holds none yet and wakes its
  // waiter; with null (a progress report): counts a signal for the oldest busy slot awaiting key.
  // 0, or -1 when no such slot exists (nothing is stored, no count changes).
  [[nodiscard]] int32_t SignalSyncSlot(int32_t key, MessageStruct* reply) noexcept;

  // Ends every wait without a reply with code (not 0), and every wait begun before Reopen.
  void AbortAll(int32_t code) noexcept;
  void Reopen() noexcept;

  // The waiter's side: waits up to ms for the slot's event; true when it was signalled.
  [[nodiscard]] bool WaitSyncSlot(TSyncSlot* slot, uint32_t ms) noexcept;
  [[nodiscard]] int32_t SignalCount(const TSyncSlot* slot) noexcept;
  [[nodiscard]] int32_t BusyCount() const noexcept { return UsedCount(0); }

 private:
  [[nodiscard]] TSyncSlot* FindLocked(int32_t key, bool withoutReply) REQUIRES(m_lock);

  std::unique_ptr<Platform::TEvent> m_events[SYNC_SLOT_COUNT];
  int32_t m_lostCode GUARDED_BY(m_lock) = 0;
};
