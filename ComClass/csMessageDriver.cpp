/*
 * Turns the reads of one connection into packs by alternating between two states: gathering a
 * header and filling the extended buffer it announced. ReceiveBytes runs the loop, StartPack
 * obtains and fills the block, Deliver passes it on, and Fail ends the stream until ResetReceiver.
 * Between calls m_block is set only while extended bytes are awaited and m_headerBytes is above 0
 * only for a cut header, so at most one of them is in use.
 */
#include "ComClass/csMessageDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"

namespace {

constexpr uint32_t kLogErrors = LogKind::ERRORS;  // every line of the driver

constexpr size_t kSizeOffset = offsetof(DataPack, size);
constexpr size_t kVersionOffset = offsetof(DataPack, version);
constexpr size_t kPriorityOffset = offsetof(DataPack, priority);
constexpr size_t kExtLengthOffset = offsetof(DataPack, ext_length);

}  // namespace

TMessageDriver::~TMessageDriver() {
  ResetReceiver();
}

// Not to be called with another plug while a block is held: ResetReceiver gives m_block back
// through whichever plug is set then.
void TMessageDriver::SetReceiver(TMessagePlug* plug, TBlockClosure closure) noexcept {
  m_plug = plug;
  m_onBlock = closure;
}

void TMessageDriver::Log(const char* text) const noexcept {
  if (m_logger != nullptr) m_logger->LogChars(text, kLogErrors);
}

void TMessageDriver::ResetReceiver() noexcept {
  if (m_block != nullptr) (void)m_plug->endMessage(m_block, 0);  // in hand: freed
  m_block = nullptr;
  m_extRemaining = 0;
  m_extWritten = 0;
  m_headerBytes = 0;
  m_failed = false;
}

std::span<uint8_t> TMessageDriver::ExtTarget() const noexcept {
  if (m_block == nullptr || m_extRemaining == 0) return {};
  return {m_block->ext_buf + m_extWritten, static_cast<size_t>(m_extRemaining)};
}

void TMessageDriver::Fail(const uint8_t* header) {
  if (m_logger != nullptr && m_logger->IsKindEnabled(kLogErrors)) {
    char text[64];
    std::snprintf(text, sizeof text, "Received invalid pack len = %d", HeaderField(header, kSizeOffset));
    m_logger->LogChars(text, kLogErrors);
  }
  m_failed = true;
  m_headerBytes = 0;
}

bool TMessageDriver::StartPack(int32_t slot, const uint8_t* header) {
  const int32_t extLength = HeaderField(header, kExtLengthOffset);
  // The block's queue is the pack's priority when the manager has it, else its lowest.
  const int32_t priorities = static_cast<int32_t>(m_plug->man()->priorities());
  // With 3 priorities, a pack priority of 7 gives 2 and a negative one gives 0. The inner max
  // keeps the upper bound from falling below 0, which std::clamp does not allow.
  const uint32_t priority =
      static_cast<uint32_t>(std::clamp(HeaderField(header, kPriorityOffset), 0, std::max(priorities - 1, 0)));
  // Both refusals come before any member changes, so the same header can be offered again later.
  if (m_gate && !m_gate()) return false;
  MessageStruct* block = m_plug->newMessageInHand(priority, 0);
  if (block == nullptr) return false;
  std::memcpy(block->data(), header, PACK_SIZE);
  block->data_len = PACK_SIZE;
  if (extLength == 0) {
    Deliver(slot, block, "ProcessIncomingMessage(1) FAIL");
    return true;
  }
  block->ext_buf = AllocExtBuffer(static_cast<uint32_t>(extLength));
  if (block->ext_buf == nullptr) {  // the announced length cannot be had: as an invalid header
    (void)m_plug->endMessage(block, 0);
    // The answer is still true, because false would mean that no block was free and the header
    // would be offered again; ReceiveBytes sees m_failed instead.
    Fail(header);
    return true;
  }
  block->ext_len = static_cast<uint32_t>(extLength);
  // Set only once the buffer exists, so a held block has a target for its bytes and at least one
  // still to come.
  m_block = block;
  m_extRemaining = extLength;
  m_extWritten = 0;
  return true;
}

TMessageDriver::TResult TMessageDriver::ReceiveBytes(int32_t slot, const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return {m_failed ? ERR_INVALID_DATA_BLOCK : 0, 0};
  // Nothing read after an invalid header is delivered: its place in the stream is unknown.
  if (m_failed) return {ERR_INVALID_DATA_BLOCK, length};
  int32_t at = 0;
  while (at < length) {
    if (m_block != nullptr) {
      const int32_t n = std::min(m_extRemaining, length - at);
      uint8_t* target = m_block->ext_buf + m_extWritten;
      // The pointers are equal when the owner read straight into ExtTarget; only the counters then
      // need to move.
      if (bytes + at != target) std::memcpy(target, bytes + at, static_cast<size_t>(n));
      at += n;
      m_extWritten += n;
      m_extRemaining -= n;
      if (m_extRemaining == 0) {
        MessageStruct* block = m_block;
        // Cleared before the hand-over because the closure owns the block from then on, and
        // ResetReceiver must not end it a second time.
        m_block = nullptr;
        Deliver(slot, block, "ProcessIncomingMessage(2) FAIL");
      }
      continue;
    }
    const uint8_t* header;
    int32_t taken;  // bytes of this call that complete the header
    // A read of 1000 bytes holding only bare packs gives headers at 0 and 384, and the last 232
    // bytes go to m_header.
    if (m_headerBytes == 0 && length - at >= PACK_SIZE) {
      header = bytes + at;  // whole in this read: parsed where it lies
      taken = PACK_SIZE;
    } else {
      taken = std::min(PACK_SIZE - m_headerBytes, length - at);
      std::memcpy(m_header + m_headerBytes, bytes + at, static_cast<size_t>(taken));
      if (m_headerBytes + taken < PACK_SIZE) {  // cut by the end of the read: kept for the next
        m_headerBytes += taken;
        return {0, length};
      }
      header = m_header;
    }
    if (FindPackHeaderFault(HeaderField(header, kSizeOffset), HeaderField(header, kVersionOffset),
                            HeaderField(header, kExtLengthOffset)) != PackHeaderFault::none) {
      Fail(header);
      return {ERR_INVALID_DATA_BLOCK, length};
    }
    // m_headerBytes is unchanged here too: with 100 bytes kept and 284 taken from this read,
    // consumed is 0, and the next call copies the same 284 to the same place.
    if (!StartPack(slot, header)) return {MM_NO_SUCH_MESSAGE, at};  // the header's bytes stay unread
    m_headerBytes = 0;
    at += taken;
    // Reached with m_failed set when StartPack could not allocate the extended buffer.
    if (m_failed) return {ERR_INVALID_DATA_BLOCK, length};
  }
  return {0, length};
}

void TMessageDriver::Deliver(int32_t slot, MessageStruct* block, const char* failText) {
  if (ProcessIncomingMessage(slot, block) != 0) Log(failText);
}

int32_t TMessageDriver::ProcessIncomingMessage(int32_t slot, MessageStruct* block) {
  if (!m_onBlock) {
    (void)m_plug->endMessage(block, 0);
    return -1;
  }
  return m_onBlock(slot, block);
}
