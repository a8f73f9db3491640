// Stream framing: cuts the byte stream of one connection back into packs with their extended data.
//
// TMessageDriver parses packs straight from the bytes its owner read (ReceiveBytes). For every
// header it takes a block of the owner's plug, copies the 384 bytes of the header into it once and,
// when the pack announces extended data, gives the block an extended buffer of that length into
// which the following bytes are copied once. A complete pack is handed to the block closure, which
// receives the block in hand (state 4) and owns it from then on. Only a header cut by the end of a
// read is kept between reads (at most 383 bytes), and the block of a pack whose extended data is
// still arriving.
//
// Headers are checked with CheckPackHeader: a `size` other than 384, a `version` above 15xx, or an
// `ext_length` that is negative, above MAX_EXT_LENGTH or cannot be allocated is an invalid header:
// ReceiveBytes answers ERR_INVALID_DATA_BLOCK (20223). A byte stream cannot find its next pack
// again after that, so the driver delivers nothing more: every later call drops its bytes and
// answers 20223 until ResetReceiver (a new connection). Closing the connection is the owner's part.
//
// No block: when the plug's pool is empty, or the owner's block gate says that it holds its share
// of the pool, ReceiveBytes stops before the header that found none and answers MM_NO_SUCH_MESSAGE,
// with `consumed` telling how many bytes it took; the owner keeps the rest and hands it over again
// later (it stops reading meanwhile). Nothing is dropped.
//
// A pack whose priority the plug's manager does not have gets a block of its lowest priority; the
// pack keeps its own `priority`, so that the owner can refuse it.
//
// Threads: one owner thread (the connection's socket thread) for everything; no locks of its own.
#pragma once

#include <cstdint>
#include <span>

#include "ComClass/csClosure.h"
#include "ComClass/csDataPack.h"

class TDebugEventLogger;
class TMessagePlug;
struct MessageStruct;

class TMessageDriver {
 public:
  // (slot, block) -> result: the closure owns the block (in hand, state 4) in every case; a result
  // other than 0 is only logged.
  using TBlockClosure = TClosure<int32_t(int32_t slot, MessageStruct* block)>;
  // () -> whether the next pack may have a block (the owner's share of the pool is not used up).
  using TBlockGate = TClosure<bool()>;

  struct TResult {
    int32_t code = 0;      // 0, MM_NO_SUCH_MESSAGE (no block: stopped early), ERR_INVALID_DATA_BLOCK
    int32_t consumed = 0;  // bytes taken from this call's bytes; the rest is the owner's to offer again
  };

  TMessageDriver() = default;
  TMessageDriver(const TMessageDriver&) = delete;
  TMessageDriver& operator=(const TMessageDriver&) = delete;
  // Frees the block of a pack still arriving.
  virtual ~TMessageDriver();

  void SetLogger(TDebugEventLogger* logger) noexcept { m_logger = logger; }
  // The plug whose blocks carry the packs, and the closure that receives them. Set both before the
  // first ReceiveBytes.
  void SetReceiver(TMessagePlug* plug, TBlockClosure closure) noexcept;
  // Asked before each pack takes its block; none set: every pack may.
  void SetBlockGate(TBlockGate gate) noexcept { m_gate = gate; }

  // Feeds bytes that were read; slot is only passed on to the closure. Delivers every pack they
  // complete, in stream order.
  [[nodiscard]] TResult ReceiveBytes(int32_t slot, const uint8_t* bytes, int32_t length);
  // Hands a complete pack's block to the closure: its result; without a closure the block is freed
  // and the result is -1.
  [[nodiscard]] virtual int32_t ProcessIncomingMessage(int32_t slot, MessageStruct* block);
  // Drops a partly received header, the block of a pack still arriving and the failed state: the
  // next bytes start a new stream.
  void ResetReceiver() noexcept;

  // Where the next bytes of the extended data of the pack still arriving belong, and how many are
  // still expected: an owner may read them straight into it and pass that very pointer to
  // ReceiveBytes, which then copies nothing. Empty when no extended data is awaited.
  [[nodiscard]] std::span<uint8_t> ExtTarget() const noexcept;

  // Observers for tests and diagnostics.
  [[nodiscard]] bool Failed() const noexcept { return m_failed; }
  [[nodiscard]] int32_t PartialHeaderBytes() const noexcept { return m_headerBytes; }
  [[nodiscard]] bool HoldsBlock() const noexcept { return m_block != nullptr; }
  [[nodiscard]] int32_t ExtRemaining() const noexcept { return m_extRemaining; }

 private:
  // Starts the pack of a complete, valid header: false when no block could be had.
  [[nodiscard]] bool StartPack(int32_t slot, const uint8_t* header);
  void Deliver(int32_t slot, MessageStruct* block, const char* failText);
  void Fail(const uint8_t* header);
  void Log(const char* text) const noexcept;

  TDebugEventLogger* m_logger = nullptr;  // not owned; null = no logging
  TMessagePlug* m_plug = nullptr;         // not owned
  TBlockClosure m_onBlock;
  TBlockGate m_gate;
  uint8_t m_header[PACK_SIZE];       // a header cut by the end of a read
  int32_t m_headerBytes = 0;         // bytes of m_header filled
  MessageStruct* m_block = nullptr;  // the pack whose extended data is arriving; owned
  int32_t m_extRemaining = 0;        // extended bytes still expected for m_block
  int32_t m_extWritten = 0;          // bytes of m_block's extended buffer filled
  bool m_failed = false;             // an invalid header came: nothing more is delivered
};
