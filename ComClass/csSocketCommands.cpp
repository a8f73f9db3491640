// TRlxCustomSocket: the command messages, on the socket thread.
#include <cassert>
#include <cstring>

#include "ComClass/csCustomSocket.h"
#include "Support/mnMessagesMan.h"

namespace {

// Copies a command record out of a message's data area (never read in place).
template <class T>
bool ReadRecord(const MessageStruct* message, T* record) {
  if (message->data_len < static_cast<int32_t>(sizeof(T))) return false;
  std::memcpy(record, message->data(), sizeof(T));
  return true;
}

bool ValidSlot(int32_t slot) {
  return slot >= 0 && slot < SOCKET_SLOTS;
}

}  // namespace

int32_t TRlxCustomSocket::HandleCommand(MessageStruct* message) {
  assert(IsSocketThread());
  ClearError();
  // A block given up by its sender is freed here; one in another state than taken is ignored.
  if (m_plug->beginMessage(message) != TMessagePlug::MSG_PROCESS) return 0;
  int32_t result = ExecuteCommand(message);
  // Still in hand: answered (a sender waits) or freed; abandoned meanwhile: freed; kept in a
  // slot's queue (state 3): left alone.
  const int32_t freed = m_plug->endMessage(message, result);
  if (result == 0) result = freed;
  return result;
}

int32_t TRlxCustomSocket::SendOwnMessage(MessageStruct* message) {
  message->type = SCMD_SEND;
  // Only a block this thread holds in hand is executed at once; any other goes through the queue.
  if (!IsSocketThread() || message->plug_id != m_plug->plugId() || message->state != MS_DONE)
    return m_plug->sendMessage(message);
  const SocketErrorStruct outer = m_error;  // the event being served keeps its own record
  const int32_t result = ExecuteCommand(message);
  (void)m_plug->endMessage(message, result);
  m_error = outer;
  return 0;
}

int32_t TRlxCustomSocket::SendServedMessage(MessageStruct* message) {
  assert(IsSocketThread());
  message->type = SCMD_SEND;
  return ExecuteCommand(message);
}

int32_t TRlxCustomSocket::ExecuteCommand(MessageStruct* message) {
  const bool stopped = IsStopped();
  const int32_t slot = message->param2;
  switch (message->type) {
    case SCMD_CONNECT:
      return CommandConnect(message);
    case SCMD_SHUTDOWN:
      return CommandShutdown(slot);
    case SCMD_CLOSE:
      return ProcessClose(slot);
    case SCMD_ATTACH:
      return CommandAttach(message);
    case SCMD_LISTEN:
      return stopped ? 0 : CommandListen(message);
    case SCMD_RESET:
      if (ValidSlot(slot)) {
        DrainSocket(slot);
        DropPendingMessages(slot);
      }
      return 0;
    case SCMD_WAKEUP:
    case SCMD_NOP:
      return 0;
    case SCMD_STOP:
      m_stopRequested.store(false, std::memory_order_release);
      StopWork();
      return 0;
    case SCMD_SEND:
      // A failed send leaves the message in hand: it is freed by HandleCommand; a queued one now
      // belongs to its slot's queue.
      if (!stopped && ValidSlot(slot) && SlotAttached(slot)) (void)SendQueuedMessage(slot, message);
      return 0;
    case SCMD_IS_LISTENING:
      message->param2 = IsPortListening(static_cast<uint16_t>(slot)) ? 1 : 0;
      return 0;
    case SCMD_RESEND:
      CommandResend(slot);
      return 0;
    default:
      return stopped ? 0 : ProcessCustomCommand(message);
  }
}

int32_t TRlxCustomSocket::CommandConnect(MessageStruct* message) {
  assert(IsSocketThread());
  ConnectCommandStruct record;
  if (!ReadRecord(message, &record)) return SOCK_INVALID_BASE;
  const int32_t slot = record.slot;
  if (IsStopped()) {  // ignored: the slot reserved for it is given back
    FreeReservedSlot(slot);
    return 0;
  }
  const int32_t created =
      CreateSocketSlot(record.type, slot, Platform::TSockAddrIn{}, record.on_event, record.on_data, false);
  if (created != 0) {
    // The owner learns of it as of any connect that failed; the slot was given back.
    if (record.on_event && !m_closingAll.load(std::memory_order_acquire))
      record.on_event(SEV_CONNECT_FAILED, this, PackCodeArgument(created, slot));
    return created;
  }
  const Platform::TSockAddrIn remote{
      record.type == SOCK_TYPE_UDP_BROADCAST ? Platform::INADDR_BROADCAST_V4 : record.remote_address,
      static_cast<uint16_t>(record.remote_port)};
  m_slots[slot].remote = remote;
  m_directory.SetRemote(slot, remote);
  message->param2 = slot;
  if (record.type != SOCK_TYPE_TCP) {
    SetSlotState(slot, SS_CONNECTED);
    RaiseSlotEvent(slot, SEV_CONNECTED, slot);
    return 0;
  }
  SetSlotState(slot, SS_WAITING_CONNECTION);
  if (m_slots[slot].event.Connect(remote) == 0) return 0;
  const int32_t wsa = Platform::WSAGetLastError();
  if (wsa == Platform::WSAEWOULDBLOCK) return 0;  // the result follows as FD_CONNECT
  // Refused at once: the same path as a connect that fails later (the slot is released).
  m_error.slot = slot;
  m_error.wsa_code = wsa;
  ConnectResult(slot, wsa);
  return wsa;
}

int32_t TRlxCustomSocket::CommandShutdown(int32_t slot) {
  assert(IsSocketThread());
  if (!ValidSlot(slot) || !SlotAttached(slot)) return 0;
  TSocketSlot& s = m_slots[slot];
  (void)FlushSends(slot);  // what was queued before the shutdown goes first
  // Busy is connected too: its last send would have blocked and the rest waits in the queue.
  if (s.type != SOCK_TYPE_TCP || (s.state != SS_CONNECTED && s.state != SS_BUSY)) return ProcessClose(slot);
  SetSlotState(slot, SS_WAITING_CLOSE);
  if (!s.sendQueue.empty()) {
    s.shutdownPending = true;  // the end of stream follows the last pending send
    return 0;
  }
  // The slot closes when the peer's close arrives (FD_CLOSE); a failure shows there too.
  (void)s.event.Shutdown(Platform::SD_BOTH);
  return 0;
}

int32_t TRlxCustomSocket::CommandAttach(MessageStruct* message) {
  assert(IsSocketThread());
  AttachCommandStruct record;
  if (!ReadRecord(message, &record)) return SOCK_INVALID_BASE;
  if (IsStopped()) {  // ignored: the socket handed over and the reserved slot are given back
    Platform::CloseSocket(record.socket);
    FreeReservedSlot(record.slot);
    return 0;
  }
  const int32_t result = AttachSocket(record.socket, record.slot, record.remote, record.local, SOCK_TYPE_TCP,
                                      record.on_event, record.on_data);
  if (result != 0) {
    Platform::CloseSocket(record.socket);
    FreeReservedSlot(record.slot);
  }
  return result;
}

int32_t TRlxCustomSocket::CommandListen(MessageStruct* message) {
  assert(IsSocketThread());
  ListenCommandStruct record;
  if (!ReadRecord(message, &record)) return SOCK_INVALID_BASE;
  int32_t result = 0;
  const int32_t slot =
      CreateListenSlot(Platform::TSockAddrIn{record.address, record.port}, record.on_event, record.on_data);
  if (slot < 0) {
    result = m_error.app_code != 0 ? m_error.app_code : SOCK_CREATE_FAILED;
  } else if (m_slots[slot].event.Listen(Platform::MAX_LISTEN_BACKLOG) == 0) {
    SetSlotState(slot, SS_LISTENING);
    RaiseSlotEvent(slot, SEV_LISTENING, slot);
  } else {
    SetSlotState(slot, SS_ERROR);
    m_error.wsa_code = Platform::WSAGetLastError();
    result = -1;
  }
  message->param2 = slot;
  if (result != 0) {
    if (slot >= 0) (void)ReleaseSocketSlot(slot);
    if (record.on_event && !m_closingAll.load(std::memory_order_acquire))
      record.on_event(SEV_LISTEN_FAILED, this, PackCodeArgument(result, record.port));
  }
  return result;
}

void TRlxCustomSocket::CommandResend(int32_t slot) {
  assert(IsSocketThread());
  if (!ValidSlot(slot) || !SlotAttached(slot)) return;
  SetBlocked(slot, false);
  LogResult(FlushSends(slot));
}
