// TRlxCustomSocket: the send path of the slots, on the socket thread.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ComClass/csCustomSocket.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"

namespace {
// The most that one gathering send asks for.
constexpr int64_t kMaxGatherBytes = 1 << 30;
}  // namespace

int32_t TRlxCustomSocket::SendQueuedMessage(int32_t slot, MessageStruct* message) {
  assert(IsSocketThread());
  // A pack in the data area announces exactly the extended data that follows it on the wire.
  if (message->data_len == PACK_SIZE) {
    const int32_t extLength = message->ext_buf != nullptr ? static_cast<int32_t>(message->ext_len) : 0;
    if (HeaderField(message->data(), offsetof(DataPack, size)) == PACK_SIZE &&
        HeaderField(message->data(), offsetof(DataPack, ext_length)) != extLength)
      std::memcpy(message->data() + offsetof(DataPack, ext_length), &extLength, sizeof extLength);
  }
  // Queued; the sends of one wake go out together, at its end (FlushMarkedSends).
  QueuePendingMessage(slot, message, false);
  TSocketSlot& s = m_slots[slot];
  if (!s.flushMarked) {
    s.flushMarked = true;
    m_toFlush[m_toFlushCount++] = slot;
  }
  return 0;
}

void TRlxCustomSocket::FlushMarkedSends() {
  assert(IsSocketThread());
  for (int32_t i = 0; i < m_toFlushCount; ++i) {
    const int32_t slot = m_toFlush[i];
    TSocketSlot& s = m_slots[slot];
    if (!s.flushMarked) continue;  // released meanwhile
    s.flushMarked = false;
    ClearError();
    LogResult(FlushSends(slot));
  }
  m_toFlushCount = 0;
}

int32_t TRlxCustomSocket::FlushSends(int32_t slot) {
  assert(IsSocketThread());
  TSocketSlot& s = m_slots[slot];
  const bool stream = s.type == SOCK_TYPE_TCP;
  while (s.attached && !s.blocked && !s.sendQueue.empty()) {
    // Gather from the head on: its unsent part, then whole messages (a datagram goes alone).
    Platform::TSendBuffer buffers[Platform::MAX_SEND_BUFFERS];
    size_t count = 0;
    int64_t total = 0;
    int64_t skip = s.sentOfHead;
    for (MessageStruct* m : s.sendQueue) {
      if (count + 2 > Platform::MAX_SEND_BUFFERS || total >= kMaxGatherBytes || (!stream && total > 0)) break;
      const int64_t dataLength = std::clamp<int64_t>(m->data_len, 0, m_man->dataSize());
      const int64_t extLength = m->ext_buf != nullptr ? m->ext_len : 0;
      const int64_t dataSkip = std::min(skip, dataLength);
      const int64_t extSkip = skip - dataSkip;
      skip = 0;
      if (dataLength > dataSkip)
        buffers[count++] = {m->data() + dataSkip, static_cast<int>(dataLength - dataSkip)};
      if (extLength > extSkip)
        buffers[count++] = {m->ext_buf + extSkip, static_cast<int>(extLength - extSkip)};
      total += dataLength - dataSkip + extLength - extSkip;
      if (!stream) break;
    }
    int64_t n = 0;
    if (total > 0) {
      n = s.event.Send({buffers, count}, stream ? nullptr : &s.remote);
      if (n <= 0) {
        const int32_t wsa = n == 0 ? Platform::WSAEWOULDBLOCK : Platform::WSAGetLastError();
        if (wsa == Platform::WSAEWOULDBLOCK) {
          SetSlotState(slot, SS_BUSY);
          Blocked(slot);
          return SOCK_BUFFER_FULL;
        }
        SetSlotState(slot, SS_ERROR);
        m_error.wsa_code = wsa;
        char text[96];
        std::snprintf(text, sizeof text, "RlxCustomSocket:sendto error - Len: %d, winErr: %d ",
                      static_cast<int>(std::min<int64_t>(total, INT32_MAX)), wsa);
        LogText(text, LogKind::ERRORS);
        DropPendingMessages(slot);  // the connection is broken: its close follows
        return wsa == Platform::WSAENOTSOCK ? SOCK_INVALID_BASE : -1;
      }
      s.CountSent(n);
      if (!s.shutdownPending) SetSlotState(slot, SS_CONNECTED);
    }
    // The messages that went out whole are done; the rest of a cut one waits for room.
    while (!s.sendQueue.empty()) {
      MessageStruct* m = s.sendQueue.front();
      const int64_t length = std::clamp<int64_t>(m->data_len, 0, m_man->dataSize()) +
                             (m->ext_buf != nullptr ? m->ext_len : 0) - s.sentOfHead;
      if (n < length) {
        s.sentOfHead += n;
        break;
      }
      n -= length;
      s.sentOfHead = 0;
      s.sendQueue.pop_front();
      CountQueued(m, -1);
      (void)m_plug->handBackMessage(m);
      (void)m_plug->endMessage(m, 0);
      if (n == 0 && total > 0 && !stream) break;
    }
    if (total > 0 && !s.sendQueue.empty() && s.sentOfHead > 0) {
      Blocked(slot);  // cut short: the socket takes no more now
      return SOCK_BUFFER_FULL;
    }
  }
  if (s.attached && s.sendQueue.empty() && s.shutdownPending) {
    s.shutdownPending = false;
    (void)s.event.Shutdown(Platform::SD_BOTH);
  }
  return 0;
}

void TRlxCustomSocket::Blocked(int32_t slot) {
  if (m_slots[slot].blocked) return;
  char text[96];
  std::snprintf(text, sizeof text, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot,
                m_slots[slot].event.Socket());
  LogText(text, LogKind::ERRORS, LogKind::WARNING);
  SetBlocked(slot, true);
}

void TRlxCustomSocket::QueuePendingMessage(int32_t slot, MessageStruct* message, bool atHead) {
  assert(IsSocketThread());
  message->param2 = slot;
  (void)m_plug->keepMessage(message);  // an abandoned one stays abandoned: it is freed, not answered
  if (atHead)
    m_slots[slot].sendQueue.push_front(message);
  else
    m_slots[slot].sendQueue.push_back(message);
  CountQueued(message, 1);
}

void TRlxCustomSocket::SetSendShare(int32_t blocks, int64_t bytes) noexcept {
  m_shareBytes.store(bytes, std::memory_order_release);
  m_shareBlocks.store(blocks, std::memory_order_release);
}

bool TRlxCustomSocket::SendQueueFull() const noexcept {
  const int32_t blocks = m_shareBlocks.load(std::memory_order_acquire);
  return blocks > 0 && (QueuedSendBlocks() >= blocks || QueuedSendBytes() >= m_shareBytes.load());
}

void TRlxCustomSocket::CountQueued(const MessageStruct* message, int32_t sign) noexcept {
  const int64_t bytes = std::clamp<int64_t>(message->data_len, 0, m_man->dataSize()) +
                        (message->ext_buf != nullptr ? message->ext_len : 0);
  m_queuedBytes.fetch_add(sign * bytes, std::memory_order_acq_rel);
  m_queuedBlocks.fetch_add(sign, std::memory_order_acq_rel);
  const int32_t shareBlocks = m_shareBlocks.load(std::memory_order_acquire);
  if (shareBlocks <= 0) return;
  if (sign > 0) {
    // Noted with the count that made it full, before the count can fall again (this thread).
    if (SendQueueFull()) m_sendQueueWasFull = true;
  } else if (m_sendQueueWasFull && QueuedSendBlocks() <= shareBlocks / 2 &&
             QueuedSendBytes() <= m_shareBytes.load(std::memory_order_acquire) / 2) {
    m_sendQueueWasFull = false;
    m_drainPending = true;
  }
}

void TRlxCustomSocket::DropPendingMessages(int32_t slot) {
  assert(IsSocketThread());
  for (int32_t index = slot < 0 ? 0 : slot; index < (slot < 0 ? SOCKET_SLOTS : slot + 1); ++index) {
    TSocketSlot& s = m_slots[index];
    const bool shutdown = s.shutdownPending;
    while (!s.sendQueue.empty()) {
      MessageStruct* message = s.sendQueue.front();
      s.sendQueue.pop_front();
      CountQueued(message, -1);
      (void)m_plug->handBackMessage(message);
      (void)m_plug->endMessage(message, SOCK_GENERIC_ERROR);
    }
    s.sentOfHead = 0;
    s.shutdownPending = false;
    SetBlocked(index, false);
    // A graceful close that waited for these sends goes out now.
    if (shutdown && s.event.Socket() != Platform::INVALID_SOCKET) (void)s.event.Shutdown(Platform::SD_BOTH);
  }
}
