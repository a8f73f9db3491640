// The messages manager: how work crosses threads.
//
// TMessagesMan owns one fixed pool of equal message blocks (MessageStruct, a header followed by a
// data area), allocated once by initPool, and a list of plugs. A TMessagePlug is the receiving end
// of one thread: one first-in first-out queue per priority (0 most urgent) and, as a rule, a
// semaphore that counts posted blocks, so that its thread can wait on it together with socket
// descriptors (Platform::WaitForObjectsAndDescriptors). Any thread posts a block into a plug; the
// plug's thread takes blocks, highest priority first. A sender may wait for the receiver's answer on
// an event of its own (a synchronous send, with a time-out).
//
// Ownership: a block belongs to the plug whose id is in its plug_id: newMessage makes the allocating
// plug the owner, sendMessage the destination plug. Only the owner's freeMessage gives a block back
// (disposeMessage frees any block). The extended-data buffer belongs to its block and is freed with
// it; extended buffers are made and freed only with AllocExtBuffer and FreeExtBuffer.
//
// Block states: 0 free, 1 handed out, 2 queued, 3 taken, 4 done (in hand), 5 abandoned. The
// receiving thread moves a block from 3 on with beginMessage and endMessage, which make the
// receiver's transitions under the manager's lock, so that a block abandoned by a timed-out
// synchronous sender is freed exactly once and an answer never reaches a sender that has gone.
// A block's state is changed only through the named operations of its plug and manager, never by
// writing the field from another unit: newMessage (1) and newMessageInHand (4), sendMessage (2),
// nextMessage (3), beginMessage and endMessage (the receiver's 3 -> 4 -> answered or freed),
// keepMessage and handBackMessage (a receiver keeps a block in hand for later: in a send queue, for
// a waiting sender; 4 <-> 3) and the sender's time-out (5, abandoned). A block abandoned while kept
// stays abandoned, so that it is freed, not answered, when its keeper ends it.
//
// Locks: one recursive lock per manager guards the free list and its counters, every plug's queues
// and counts, the receiver's transitions and the plug list. While it is held the only other locks
// taken are the logger's (a diagnostic) and the leaf locks inside a semaphore or event being
// signalled, never the other way round, and nobody waits while holding it. The write that wakes a
// plug's thread for a post is made after it is dropped, so that the woken thread finds it free.
// Each module (the program, the transport library) has its own manager singleton; blocks of one
// manager are never given back to the other.
//
// Wake-ups: each post releases the plug's semaphore once. Its thread takes one block per satisfied
// wait, or at most as many blocks as it took counts (the wait's one plus semaphore()->Drain()), so
// that the count never runs ahead of the queues towards the semaphore's maximum. A wake-up that
// finds the queues empty is normal (a flush took the blocks).
//
// Threads: initPool, FreeMessagesMan and the singleton's first creation belong to the main thread;
// nextMessage, nextMessageOfPriority, flushMessages, beginMessage and endMessage to the plug's own
// thread (and its destructor); everything else to any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/pfSync.h"
#include "Support/msResultCodes.h"

class TDebugEventLogger;
class TMessagePlug;

// Holds the manager's lock for a scope. Every hold is a few pointer changes long, so a thread that
// finds the lock taken spins briefly before it sleeps: that keeps two busy threads from handing the
// lock to each other through the kernel.
class SCOPED_CAPABILITY TManLock {
 public:
  explicit TManLock(Platform::TCriticalSection& cs) ACQUIRE(cs);
  ~TManLock() RELEASE() { m_cs.Leave(); }
  TManLock(const TManLock&) = delete;
  TManLock& operator=(const TManLock&) = delete;

 private:
  Platform::TCriticalSection& m_cs;
};

// Block states.
enum TMessageState : int32_t {
  MS_FREE = 0,
  MS_HANDED_OUT = 1,
  MS_QUEUED = 2,
  MS_TAKEN = 3,
  MS_DONE = 4,
  MS_ABANDONED = 5,
};

inline constexpr uint32_t MM_MAX_PRIORITIES = 10;
inline constexpr int32_t MM_SEMAPHORE_MAXIMUM = 1000000;

// The header of a message block; the data area (the manager's data size, 8-byte aligned) follows
// it directly. Pointer-sized members where the block's 32-bit layout had words: the header never
// reaches the wire or a file.
struct MessageStruct {
  MessageStruct* next;  // the circular list that holds it (free list or a plug queue); null when none
  MessageStruct* prev;
  uint32_t priority;  // queue index, below the manager's number of priorities
  int32_t state;      // TMessageState
  uint32_t type;      // command code chosen by the users
  int32_t param;
  int32_t ret_code;  // the result; MM_NOT_PROCESSED when handed out
  int32_t align_pad;
  Platform::TEvent* sync_event;  // event of a sender that waits for the answer; null otherwise
  uint32_t plug_id;              // id of the owner plug
  uint32_t ext_len;              // length of ext_buf, 0 when none
  uint8_t* ext_buf;              // extended data (AllocExtBuffer), owned by the block; null when none
  int32_t param2;
  int32_t reserved1;
  int32_t data_len;  // bytes used in the data area; the data size when handed out
  int32_t reserved2;

  [[nodiscard]] uint8_t* data() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
  [[nodiscard]] const uint8_t* data() const noexcept { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(MessageStruct) == 80 && sizeof(MessageStruct) % 8 == 0);
static_assert(std::is_standard_layout_v<MessageStruct>);

// The one pair through which extended-data buffers are made and freed, in both modules (one heap).
// AllocExtBuffer gives null when no memory is left; FreeExtBuffer accepts null.
[[nodiscard]] uint8_t* AllocExtBuffer(uint32_t length) noexcept;
void FreeExtBuffer(uint8_t* buffer) noexcept;

class TMessagesMan {
 public:
  TMessagesMan();
  TMessagesMan(const TMessagesMan&) = delete;
  TMessagesMan& operator=(const TMessagesMan&) = delete;
  // Frees the pool memory; plugs are not owned and must have been removed.
  ~TMessagesMan();

  // Main thread, once: priorities (at most MM_MAX_PRIORITIES), count blocks of dataSize data bytes.
  // A second call asserts "!m_mem_pool".
  void initPool(uint32_t priorities, int32_t count, int32_t dataSize, const std::string& name);
  // Receiver of the diagnostics (not owned; null = none). Set by the owner after initPool.
  void setLogger(TDebugEventLogger* logger) noexcept { m_logger.store(logger, std::memory_order_release); }
  [[nodiscard]] TDebugEventLogger* logger() const noexcept {
    return m_logger.load(std::memory_order_acquire);
  }

  // A new plug, appended to the plug list; removePlug deletes it (a plug not in the list is left alone).
  [[nodiscard]] TMessagePlug* addPlug(bool withSemaphore, const std::string& name);
  void removePlug(TMessagePlug* plug);
  [[nodiscard]] TMessagePlug* findPlugById(uint32_t id) const;

  // A cleared block in state 1 (ret_code 0, data_len the data size), or null when none is free.
  [[nodiscard]] MessageStruct* takeFromPool() noexcept;
  // 0; MM_NO_MESSAGE (null), MM_MANAGE_FAILED (free list full, or not a block of this pool),
  // MM_RELEASED_TWICE (already free or still in a list: logged, the block is left as it is).
  [[nodiscard]] int32_t returnToPool(MessageStruct* message) noexcept;
  // Frees the extended buffer and returns the block to the pool, after the checks of returnToPool:
  // a block that fails them keeps its extended buffer.
  [[nodiscard]] int32_t disposeMessage(MessageStruct* message) noexcept;
  // Whether the pointer is the start of a block of this pool (logs when it is not).
  [[nodiscard]] bool isPoolMessage(const MessageStruct* message) const noexcept;

  // Observers.
  [[nodiscard]] const std::string& name() const noexcept { return m_name; }
  [[nodiscard]] int32_t count() const noexcept { return m_count; }
  [[nodiscard]] int32_t dataSize() const noexcept { return m_data_size; }
  [[nodiscard]] uint32_t priorities() const noexcept { return m_priorities; }
  [[nodiscard]] int32_t freeCount() const noexcept;
  [[nodiscard]] int32_t peakUsed() const noexcept;
  [[nodiscard]] size_t plugCount() const;

 private:
  friend class TMessagePlug;

  void LogDiagnostic(const char* text) const noexcept;
  MessageStruct* linkMessage(MessageStruct* head, MessageStruct* message) const noexcept REQUIRES(m_lock);
  MessageStruct* unlinkMessage(MessageStruct* head, MessageStruct* message) const noexcept REQUIRES(m_lock);
  [[nodiscard]] int32_t returnToPoolLocked(MessageStruct* message) noexcept REQUIRES(m_lock);
  [[nodiscard]] int32_t disposeLocked(MessageStruct* message) noexcept REQUIRES(m_lock);
  [[nodiscard]] int32_t checkReturnable(const MessageStruct* message) const noexcept REQUIRES(m_lock);
  [[nodiscard]] MessageStruct* blockAt(int32_t index) const noexcept {
    return reinterpret_cast<MessageStruct*>(m_mem_pool.get() + static_cast<size_t>(index) * m_stride);
  }

  // Constant after initPool.
  std::string m_name;
  std::unique_ptr<std::byte[]> m_mem_pool;
  int32_t m_count = 0;
  int32_t m_data_size = 0;
  uint32_t m_priorities = 0;
  int32_t m_block_data_size = 0;  // m_data_size rounded up to a multiple of 8
  size_t m_stride = 0;            // header + m_block_data_size

  std::atomic<TDebugEventLogger*> m_logger{nullptr};

  mutable Platform::TCriticalSection m_lock;
  std::vector<TMessagePlug*> m_plugs GUARDED_BY(m_lock);
  int32_t m_free_count GUARDED_BY(m_lock) = 0;
  int32_t m_peak_used GUARDED_BY(m_lock) = 0;
  MessageStruct* m_free_list GUARDED_BY(m_lock) = nullptr;
};

// The process singleton of this module, created on first use (main thread, before other threads).
[[nodiscard]] TMessagesMan* GetMessagesMan();
// Deletes the singleton and forgets it (main thread, after every plug was removed).
void FreeMessagesMan();

// The receiving end of one thread. The posting operations (newMessage, sendMessage, the send
// commands, cloneMessage, freeMessage) are called on the destination plug by any thread; taking
// and answering belong to the plug's own thread.
class TMessagePlug {
 public:
  // A plug of man; with a semaphore (initial count 0, maximum MM_SEMAPHORE_MAXIMUM) when asked.
  // Its id is drawn from a process-wide counter: unique, never 0.
  TMessagePlug(TMessagesMan* man, bool withSemaphore, const std::string& name);
  TMessagePlug(const TMessagePlug&) = delete;
  TMessagePlug& operator=(const TMessagePlug&) = delete;
  // Flushes the queues (see flushMessages); the semaphore goes with the plug.
  ~TMessagePlug();

  // A block owned by this plug, state 1, ret_code MM_NOT_PROCESSED, with an extended buffer of
  // extLength uninitialised bytes when extLength > 0; null for a bad priority (logged), an exhausted
  // pool or no memory for the buffer.
  [[nodiscard]] MessageStruct* newMessage(uint32_t priority, uint32_t extLength) noexcept;
  // The plug's thread: as newMessage, but the block is in this thread's hand at once (state 4), as
  // if posted, taken and begun: for what the thread makes to handle itself (a received pack, a
  // report). It ends with endMessage, or is kept or posted on.
  [[nodiscard]] MessageStruct* newMessageInHand(uint32_t priority, uint32_t extLength) noexcept;
  // Queues the block at the tail of its priority's queue (state 2, now owned by this plug) and
  // wakes the plug's thread. 0; MM_NO_SUCH_MESSAGE (null, or not a block of the manager's pool),
  // MM_BAD_PRIORITY, MM_SEND_FAILED (the wake-up failed: the block is out of the queue again, in
  // state 5, owned by this plug, which frees it).
  [[nodiscard]] int32_t sendMessage(MessageStruct* message) noexcept;
  // Posts the block; with an event, waits up to timeoutMs for the answer. Gives the block (without
  // event: now this plug's; with event: answered, its ret_code set, to be freed with this plug's
  // freeMessage), or null: the post failed (the block was freed) or no answer came in time (the
  // block was given up and is freed by whoever holds it last).
  [[nodiscard]] MessageStruct* deliverMessage(MessageStruct* message, Platform::TEvent* event,
                                              int32_t timeoutMs) noexcept;
  [[nodiscard]] MessageStruct* sendCommand(uint32_t priority, uint32_t type, int32_t param2, int32_t param,
                                           Platform::TEvent* event, int32_t timeoutMs) noexcept;
  // As sendCommand, with dataLength bytes copied into the data area (data_len := dataLength; with
  // 0, data_len stays the data size) and extLength bytes into a new extended buffer.
  [[nodiscard]] MessageStruct* sendDataCommand(uint32_t priority, uint32_t type, int32_t param2,
                                               const void* data, int32_t dataLength, const void* extData,
                                               int32_t extLength, Platform::TEvent* event,
                                               int32_t timeoutMs) noexcept;

  // The plug's thread: the head of one queue (state 2 becomes 3; 5 stays 5), or null.
  [[nodiscard]] MessageStruct* nextMessageOfPriority(uint32_t priority) noexcept;
  // The plug's thread: the first block of the most urgent non-empty queue, or null.
  [[nodiscard]] MessageStruct* nextMessage() noexcept;

  // The receiver's look at a block it took. MSG_PROCESS: it was taken (3) and is now in hand (4):
  // execute it, then call endMessage. MSG_FREED: its sender had given it up (5); it has been freed.
  // MSG_IGNORE: any other state; the block is left alone.
  enum TBeginResult { MSG_PROCESS, MSG_FREED, MSG_IGNORE };
  [[nodiscard]] TBeginResult beginMessage(MessageStruct* message) noexcept;
  // The receiver's end of a block. Still in hand (4) with a waiting sender: answered (ret_code :=
  // result, sync_event cleared, the event signalled), the block is the sender's now; result 0. In
  // hand without sender, or abandoned (5): freed; the result of the free. Any other state (the
  // handler kept the block): nothing, 0.
  [[nodiscard]] int32_t endMessage(MessageStruct* message, int32_t result) noexcept;
  // The receiver keeps a block in hand (4) for later (state 3: in a send queue, or waiting for a
  // party that takes it): true. Any other state is left as it is (an abandoned block stays
  // abandoned): false.
  bool keepMessage(MessageStruct* message) noexcept;
  // A kept block (3) comes back into its receiver's hand (4); an abandoned one stays abandoned.
  // Gives the state after the call.
  int32_t handBackMessage(MessageStruct* message) noexcept;

  // A copy in a new block of this plug: type, param, ret_code, sync_event, param2, reserved words,
  // data_len and the data bytes, and, when asked, the extended data. Null for a null source
  // (logged) or when no block is free.
  [[nodiscard]] MessageStruct* cloneMessage(const MessageStruct* source, bool withExtData) noexcept;
  // Gives the block back when this plug owns it (disposeMessage's result); otherwise nothing, 0.
  [[nodiscard]] int32_t freeMessage(MessageStruct* message) noexcept;
  // The plug's thread: every queued block leaves. A block whose sender still waits is answered with
  // its ret_code unchanged and left to the sender; every other block is freed. The pending
  // wake-ups are cleared first, so that a block posted meanwhile keeps its wake-up.
  void flushMessages() noexcept;

  [[nodiscard]] TMessagesMan* man() const noexcept { return m_man; }
  // The semaphore to wait on, or null for a plug made without one.
  [[nodiscard]] Platform::TSemaphore* semaphore() const noexcept { return m_semaphore.get(); }
  [[nodiscard]] uint32_t plugId() const noexcept { return m_plug_id; }
  [[nodiscard]] const std::string& name() const noexcept { return m_name; }
  [[nodiscard]] int32_t total() const noexcept;
  [[nodiscard]] int32_t queuedCount(uint32_t priority) const noexcept;

 private:
  [[nodiscard]] MessageStruct* takeLocked(uint32_t priority) noexcept REQUIRES(m_man->m_lock);
  void answerLocked(MessageStruct* message, int32_t result) noexcept REQUIRES(m_man->m_lock);
  [[nodiscard]] int32_t finishLocked(MessageStruct* message, int32_t result) noexcept REQUIRES(m_man->m_lock);

  TMessagesMan* const m_man;
  std::unique_ptr<Platform::TSemaphore> m_semaphore;
  MessageStruct* m_queues[MM_MAX_PRIORITIES] GUARDED_BY(m_man->m_lock) = {};
  int32_t m_counts[MM_MAX_PRIORITIES] GUARDED_BY(m_man->m_lock) = {};
  int32_t m_total GUARDED_BY(m_man->m_lock) = 0;
  const uint32_t m_plug_id;
  const std::string m_name;
};
