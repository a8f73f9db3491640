#include "ComClass/csMessageDriver.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"

// ---------------------------------------------------------------------------------------------
// TRlxDataQueue

TRlxDataQueue::TRlxDataQueue(int32_t capacity) : m_capacity(capacity), m_buffer(new uint8_t[capacity]) {
  assert(capacity > 0 && (capacity & (capacity - 1)) == 0);
}

void TRlxDataQueue::PutBytes(const uint8_t* source, int32_t& length) noexcept {
  const int32_t n = std::clamp(length, 0, m_capacity - m_count);
  const int32_t first = std::min(n, m_capacity - m_head);
  std::memcpy(m_buffer.get() + m_head, source, static_cast<size_t>(first));
  std::memcpy(m_buffer.get(), source + first, static_cast<size_t>(n - first));
  m_head = (m_head + n) & (m_capacity - 1);
  m_count += n;
  length = n;
}

void TRlxDataQueue::GetBytes(uint8_t* destination, int32_t& length) noexcept {
  const int32_t n = std::clamp(length, 0, m_count);
  const int32_t first = std::min(n, m_capacity - m_tail);
  std::memcpy(destination, m_buffer.get() + m_tail, static_cast<size_t>(first));
  std::memcpy(destination + first, m_buffer.get(), static_cast<size_t>(n - first));
  m_tail = (m_tail + n) & (m_capacity - 1);
  m_count -= n;
  length = n;
}

// ---------------------------------------------------------------------------------------------
// TMessageDriver

namespace {
constexpr uint32_t kLogErrors = LogKind::ERRORS;  // every line of the driver
}  // namespace

TMessageDriver::TMessageDriver() : m_queue(QUEUE_CAPACITY) {}

TMessageDriver::~TMessageDriver() {
  FreeExtBuffer(m_extBuffer);
}

void TMessageDriver::Log(const char* text) const noexcept {
  if (m_logger != nullptr) m_logger->LogChars(text, kLogErrors);
}

void TMessageDriver::LogFormat(const char* format, int32_t value) const noexcept {
  if (m_logger == nullptr || !m_logger->IsKindEnabled(kLogErrors)) return;
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  m_logger->LogChars(text, kLogErrors);
}

int32_t TMessageDriver::ReceiveBytes(int32_t slot, const uint8_t* bytes, int32_t length) {
  if (bytes != nullptr && length > 0) {
    int32_t taken = length;
    m_queue.PutBytes(bytes, taken);
    if (taken < length) LogFormat("Block bigger than DataQueue: (%d bytes)", length);
  }
  if (m_stalled) return 0;
  return Drain(slot);
}

int32_t TMessageDriver::RetryDelivery(int32_t slot) {
  if (!m_stalled) return 0;
  if (!Deliver(slot, m_current.ext_length != 0 ? "ProcessIncomingMessage(2) FAIL"
                                               : "ProcessIncomingMessage(1) FAIL"))
    return 0;
  return Drain(slot);
}

int32_t TMessageDriver::Drain(int32_t slot) {
  int32_t result = 0;
  TStep step;
  do {
    step = m_extRemaining > 0 ? ExtStep(slot, result) : HeaderStep(slot, result);
  } while (step == TStep::Continue);
  if (result != 0) ResetReceiver();
  return result;
}

TMessageDriver::TStep TMessageDriver::HeaderStep(int32_t slot, int32_t& result) {
  result = 0;
  if (m_queue.Count() < PACK_SIZE) return TStep::Wait;
  uint8_t bytes[PACK_SIZE];
  int32_t n = PACK_SIZE;
  m_queue.GetBytes(bytes, n);
  if (n != PACK_SIZE) {
    Log("DataPack read fail");
    return TStep::Wait;
  }
  std::memcpy(&m_current, bytes, sizeof m_current);
  // A buffer still held belongs to an earlier, refused pack: it must never travel with this one.
  DiscardExtData();
  if (CheckPackHeader(m_current) != 0) {
    LogFormat("Received invalid pack len = %d", m_current.size);
    result = ERR_INVALID_DATA_BLOCK;
    return TStep::Fail;
  }
  if (m_current.ext_length != 0) {
    m_extBuffer = AllocExtBuffer(static_cast<uint32_t>(m_current.ext_length));
    if (m_extBuffer == nullptr) {  // the announced length cannot be had: as an invalid header
      LogFormat("Received invalid pack len = %d", m_current.size);
      result = ERR_INVALID_DATA_BLOCK;
      return TStep::Fail;
    }
    m_extRemaining = m_current.ext_length;
    m_extWritten = 0;
    return TStep::Continue;
  }
  if (!Deliver(slot, "ProcessIncomingMessage(1) FAIL")) return TStep::Wait;
  return m_queue.Count() > 0 ? TStep::Continue : TStep::Wait;
}

TMessageDriver::TStep TMessageDriver::ExtStep(int32_t slot, int32_t& result) {
  result = 0;
  int32_t n = std::min(m_extRemaining, m_queue.Count());
  if (n == 0) return TStep::Wait;
  const int32_t wanted = n;
  if (m_extBuffer != nullptr) {
    m_queue.GetBytes(m_extBuffer + m_extWritten, n);
  } else {  // the owner discarded the data while it was still arriving: skip it
    uint8_t scratch[1024];
    int32_t left = n;
    n = 0;
    while (left > 0) {
      int32_t chunk = std::min<int32_t>(left, sizeof scratch);
      m_queue.GetBytes(scratch, chunk);
      if (chunk == 0) break;
      n += chunk;
      left -= chunk;
    }
  }
  if (n != wanted) Log("Fail to read extended data from DataPack");
  m_extRemaining -= n;
  m_extWritten += n;
  if (m_extRemaining == 0 && !Deliver(slot, "ProcessIncomingMessage(2) FAIL")) return TStep::Wait;
  return m_queue.Count() > 0 ? TStep::Continue : TStep::Wait;
}

bool TMessageDriver::Deliver(int32_t slot, const char* failText) {
  m_blockMissing = false;
  m_delivered = &m_current;
  const int32_t r = ProcessIncomingMessage(slot, m_delivered);
  m_delivered = nullptr;
  if (r != 0 && m_blockMissing) {  // no block: keep the pack and what follows it
    m_blockMissing = false;
    m_stalled = true;
    return false;
  }
  m_blockMissing = false;
  m_stalled = false;
  if (r != 0) {
    Log(failText);  // the extended data stays until DiscardExtData, the next pack or a reset
  } else {
    DiscardExtData();  // taken with TakeMessage (nothing held), or left to the driver
  }
  return true;
}

int32_t TMessageDriver::ProcessIncomingMessage(int32_t slot, DataPack* pack) {
  if (!m_onPack) return -1;
  return m_onPack.code(m_onPack.object, slot, pack);
}

MessageStruct* TMessageDriver::TakeMessage(DataPack* pack, TMessagePlug* plug) {
  if (pack == nullptr || plug == nullptr) return nullptr;
  TMessagesMan* man = plug->man();
  if (pack->priority < 0 || static_cast<uint32_t>(pack->priority) >= man->priorities() ||
      man->dataSize() < PACK_SIZE)
    return nullptr;
  MessageStruct* message = plug->newMessage(static_cast<uint32_t>(pack->priority), 0);
  if (message == nullptr) {
    m_blockMissing = true;
    return nullptr;
  }
  std::memcpy(message->data(), pack, PACK_SIZE);
  message->data_len = PACK_SIZE;
  if (m_extBuffer != nullptr) {
    // The buffer's own length: a closure may have changed the pack's ext_length meanwhile.
    message->ext_buf = m_extBuffer;
    message->ext_len = static_cast<uint32_t>(m_extWritten);
    m_extBuffer = nullptr;
    m_extWritten = 0;
    m_extRemaining = 0;
  }
  return message;
}

void TMessageDriver::DiscardExtData() noexcept {
  FreeExtBuffer(m_extBuffer);
  m_extBuffer = nullptr;
}

void TMessageDriver::ResetReceiver() noexcept {
  DiscardExtData();
  m_extRemaining = 0;
  m_extWritten = 0;
  m_stalled = false;
  m_queue.Clear();
}
