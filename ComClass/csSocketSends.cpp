// TRlxCustomSocket: the send path of the slots, on the socket thread.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "ComClass/csCustomSocket.h"
#include "Support/mnMessagesMan.h"
#include "Support/suDebugEventLogger.h"

namespace {
bool ValidSlot(int32_t slot) {
  return slot >= 0 && slot < SOCKET_SLOTS;
}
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
  TSocketSlot& s = m_slots[slot];
  if (s.blocked) {
    QueuePendingMessage(slot, message, false);
    return 0;
  }
  int64_t sent = 0;
  const int32_t result = SendRest(slot, message, sent);
  if (result == 0) return 0;
  if (result != SOCK_BUFFER_FULL) return SOCK_GENERIC_ERROR;  // the message stays in hand and is freed
  char text[96];
  std::snprintf(text, sizeof text, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot,
                s.event.Socket());
  LogText(text, LogKind::ERRORS, LogKind::WARNING);
  SetBlocked(slot, true);
  QueuePendingMessage(slot, message, true);
  s.sentOfHead = sent;
  return SOCK_BUFFER_FULL;
}

int32_t TRlxCustomSocket::SendRest(int32_t slot, MessageStruct* message, int64_t& sent) {
  assert(IsSocketThread());
  if (!ValidSlot(slot)) return SOCK_INVALID_BASE;
  TSocketSlot& s = m_slots[slot];
  const int64_t dataLength = std::clamp<int64_t>(message->data_len, 0, m_man->dataSize());
  const int64_t extLength = message->ext_buf != nullptr ? message->ext_len : 0;
  const int64_t total = dataLength + extLength;
  while (sent < total) {
    const uint8_t* first;
    int64_t firstLength;
    const uint8_t* second = nullptr;
    int64_t secondLength = 0;
    if (sent < dataLength) {
      first = message->data() + sent;
      firstLength = dataLength - sent;
      second = message->ext_buf;
      secondLength = extLength;
    } else {
      first = message->ext_buf + (sent - dataLength);
      firstLength = total - sent;
    }
    const int n = s.event.Send(first, static_cast<int>(firstLength), second, static_cast<int>(secondLength),
                               s.type != SOCK_TYPE_TCP ? &s.remote : nullptr);
    if (n > 0) {
      sent += n;
      s.CountSent(n);
      if (!s.shutdownPending) SetSlotState(slot, SS_CONNECTED);
      continue;
    }
    const int32_t wsa = n == 0 ? Platform::WSAEWOULDBLOCK : Platform::WSAGetLastError();
    if (wsa == Platform::WSAEWOULDBLOCK) {
      SetSlotState(slot, SS_BUSY);
      return SOCK_BUFFER_FULL;
    }
    SetSlotState(slot, SS_ERROR);
    m_error.wsa_code = wsa;
    char text[96];
    std::snprintf(text, sizeof text, "RlxCustomSocket:sendto error - Len: %d, winErr: %d ",
                  static_cast<int>(total - sent), wsa);
    LogText(text, LogKind::ERRORS);
    return wsa == Platform::WSAENOTSOCK ? SOCK_INVALID_BASE : -1;
  }
  return 0;
}

void TRlxCustomSocket::QueuePendingMessage(int32_t slot, MessageStruct* message, bool atHead) {
  assert(IsSocketThread());
  message->param2 = slot;
  (void)m_plug->keepMessage(message);  // an abandoned one stays abandoned: it is freed, not answered
  if (atHead)
    m_slots[slot].sendQueue.push_front(message);
  else
    m_slots[slot].sendQueue.push_back(message);
}

void TRlxCustomSocket::DropPendingMessages(int32_t slot) {
  assert(IsSocketThread());
  for (int32_t index = slot < 0 ? 0 : slot; index < (slot < 0 ? SOCKET_SLOTS : slot + 1); ++index) {
    TSocketSlot& s = m_slots[index];
    const bool shutdown = s.shutdownPending;
    while (!s.sendQueue.empty()) {
      MessageStruct* message = s.sendQueue.front();
      s.sendQueue.pop_front();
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
