// Stream framing: cuts the byte stream of one connection back into packs with their extended data.
//
// TRlxDataQueue is the byte ring buffer inside the driver. TMessageDriver takes every received
// chunk (ReceiveBytes) and calls its pack closure once per complete pack, in stream order, with the
// pack's extended data held ready; the closure normally turns the pack into a pool message with
// TakeMessage and posts it on.
//
// Headers are checked with CheckPackHeader: a `size` other than 384, a `version` above 15xx, or an
// `ext_length` that is negative or above MAX_EXT_LENGTH (also one that cannot be allocated) is an
// invalid header: ReceiveBytes answers ERR_INVALID_DATA_BLOCK (20223) and the receiver is reset
// (the partly received pack and every queued byte are dropped). The driver never closes the
// connection; its owner decides what 20223 means.
//
// No block left: when TakeMessage finds the pool empty, the pack is not dropped. The driver keeps
// it, with its extended data and the bytes queued behind it, and stops delivering (WaitingForBlock).
// The owner then stops reading the connection and calls RetryDelivery later; delivery goes on in
// stream order once a block was had.
//
// Ownership of the extended data: the driver holds the current pack's buffer from its allocation
// until TakeMessage moves it into a message (the message owns it then), or until DiscardExtData,
// ResetReceiver, the next pack's header (with or without extended data of its own: a pack never
// takes over the data of a refused one) or the destructor frees it. A closure that answers 0 without having
// taken the buffer leaves it to the driver, which frees it.
//
// Threads: one owner thread (the connection's socket thread) for everything; no locks of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "ComClass/csDataPack.h"

class TDebugEventLogger;
class TMessagePlug;
struct MessageStruct;

// A byte ring of a power-of-two capacity; may be completely full.
class TRlxDataQueue {
 public:
  explicit TRlxDataQueue(int32_t capacity);  // capacity: a power of two
  TRlxDataQueue(const TRlxDataQueue&) = delete;
  TRlxDataQueue& operator=(const TRlxDataQueue&) = delete;

  void Clear() noexcept { m_head = m_tail = m_count = 0; }
  // Appends up to length bytes (cut to the free space); length becomes the number taken.
  void PutBytes(const uint8_t* source, int32_t& length) noexcept;
  // Removes up to length bytes from the front (cut to the count); length becomes the number given.
  void GetBytes(uint8_t* destination, int32_t& length) noexcept;

  [[nodiscard]] int32_t Count() const noexcept { return m_count; }
  [[nodiscard]] int32_t Capacity() const noexcept { return m_capacity; }

 private:
  const int32_t m_capacity;
  const std::unique_ptr<uint8_t[]> m_buffer;
  int32_t m_head = 0;  // where the next byte is written; (tail + count) mod capacity
  int32_t m_tail = 0;  // where the next byte is read
  int32_t m_count = 0;
};

// The closure called for each complete pack: (object, slot index, the pack) -> result; 0 means
// taken. The pack points into the driver and is valid during the call only.
struct TPackClosure {
  int32_t (*code)(void* object, int32_t slot, DataPack* pack) = nullptr;
  void* object = nullptr;
  explicit operator bool() const noexcept { return code != nullptr; }
};

// Makes a pack closure of a member function int32_t T::M(int32_t slot, DataPack* pack).
template <class T, int32_t (T::*M)(int32_t, DataPack*)>
[[nodiscard]] TPackClosure MakePackClosure(T* object) noexcept {
  return TPackClosure{
      [](void* o, int32_t slot, DataPack* pack) { return (static_cast<T*>(o)->*M)(slot, pack); }, object};
}

class TMessageDriver {
 public:
  static constexpr int32_t QUEUE_CAPACITY = 8192;

  TMessageDriver();
  TMessageDriver(const TMessageDriver&) = delete;
  TMessageDriver& operator=(const TMessageDriver&) = delete;
  virtual ~TMessageDriver();

  void SetLogger(TDebugEventLogger* logger) noexcept { m_logger = logger; }
  void SetPackClosure(TPackClosure closure) noexcept { m_onPack = closure; }

  // Feeds one received chunk; slot is only passed on to the closure. 0, or ERR_INVALID_DATA_BLOCK
  // after an invalid header (the receiver was reset). While WaitingForBlock() the bytes are only
  // queued (cut to the free space, logged).
  [[nodiscard]] int32_t ReceiveBytes(int32_t slot, const uint8_t* bytes, int32_t length);
  // Hands a complete pack to the closure: its result, or -1 without a closure.
  [[nodiscard]] virtual int32_t ProcessIncomingMessage(int32_t slot, DataPack* pack);
  // From inside the closure: a new message of the pack's priority on plug holding the 384 bytes of
  // the pack and, when the driver holds it, the extended data (ext_len := ext_length; the driver
  // forgets the buffer). Null, and the buffer stays, for a priority the plug's manager does not
  // have or an empty pool; the empty pool makes the driver keep the pack (see WaitingForBlock).
  [[nodiscard]] MessageStruct* TakeMessage(DataPack* pack, TMessagePlug* plug);
  // Frees the current pack's extended data.
  void DiscardExtData() noexcept;
  // Drops a partly received pack, a pack that waits for a block, and every queued byte.
  void ResetReceiver() noexcept;

  // A pack waits for a block: the owner should stop reading and call RetryDelivery later.
  [[nodiscard]] bool WaitingForBlock() const noexcept { return m_stalled; }
  // Delivers the waiting pack again and, once it was taken, the packs queued behind it. 0, or
  // ERR_INVALID_DATA_BLOCK as ReceiveBytes. Nothing happens when no pack waits.
  [[nodiscard]] int32_t RetryDelivery(int32_t slot);

  // Observers for tests and diagnostics.
  [[nodiscard]] int32_t QueuedBytes() const noexcept { return m_queue.Count(); }
  [[nodiscard]] bool HoldsExtData() const noexcept { return m_extBuffer != nullptr; }
  [[nodiscard]] int32_t ExtRemaining() const noexcept { return m_extRemaining; }

 private:
  enum class TStep { Continue, Wait, Fail };
  TStep HeaderStep(int32_t slot, int32_t& result);
  TStep ExtStep(int32_t slot, int32_t& result);
  // Delivers the current pack; false when it waits for a block.
  bool Deliver(int32_t slot, const char* failText);
  int32_t Drain(int32_t slot);
  void Log(const char* text) const noexcept;
  void LogFormat(const char* format, int32_t value) const noexcept;

  TDebugEventLogger* m_logger = nullptr;  // not owned; null = no logging
  TPackClosure m_onPack;
  TRlxDataQueue m_queue;
  DataPack m_current{};             // the header being assembled or delivered
  DataPack* m_delivered = nullptr;  // the current pack while it is being delivered
  int32_t m_extRemaining = 0;       // extended bytes still expected; 0: the next bytes are a header
  uint8_t* m_extBuffer = nullptr;   // owned while held (AllocExtBuffer)
  int32_t m_extWritten = 0;         // bytes of m_extBuffer filled
  bool m_blockMissing = false;      // TakeMessage found the pool empty during this delivery
  bool m_stalled = false;           // the current pack waits for a block
};
