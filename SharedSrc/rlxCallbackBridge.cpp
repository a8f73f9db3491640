// TRlxClientCallbackBridge: the connection thread of one transport.
#include "SharedSrc/rlxCallbackBridge.h"

#include <cstring>

#include "ComClass/csDataPack.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"

TRlxClientCallbackBridge::TRlxClientCallbackBridge(const ServerConnectionStruct& record,
                                                   TBridgeReceiveFunc receive, void* context,
                                                   TMessagesMan* man, const std::string& name,
                                                   TDebugEventLogger* logger)
    : TRlxCustomClientSocket(man, name),
      m_receive(receive),
      m_context(context),
      m_replyTimeout(record.access_timeout),
      m_record(record) {
  // Kept only when it hands its entries to a window: a directly writing logger stays on its thread.
  SetLogger(logger);
  m_driver.SetPackClosure(
      MakePackClosure<TRlxClientCallbackBridge, &TRlxClientCallbackBridge::OnPackReceived>(this));
  SetOnTimer(MakeTimerClosure<TRlxClientCallbackBridge, &TRlxClientCallbackBridge::OnTimerTick>(this));
  Platform::TMutexLock lock(m_reserveLock);
  while (m_reserveCount < REPORT_RESERVE) {
    MessageStruct* block = Plug()->newMessage(0, 0);
    if (block == nullptr) break;
    m_reserve[m_reserveCount++] = block;
  }
}

TRlxClientCallbackBridge::~TRlxClientCallbackBridge() {
  const int32_t state = GetSocketState();
  const int32_t slot = m_slot.load();
  if (state == SS_CONNECTED || state == SS_BUSY) (void)CloseClientSocket(slot);
  Stop();  // no socket event, command or tick reaches the members below after this
  Platform::TMutexLock lock(m_reserveLock);
  while (m_reserveCount > 0) (void)Plug()->freeMessage(m_reserve[--m_reserveCount]);
}

// ---- Timer ----

void TRlxClientCallbackBridge::SetTimerCallback(TBridgeTimerFunc timer) noexcept {
  m_timer.store(timer);
}
void TRlxClientCallbackBridge::SetOneShotTimer(int32_t ms) noexcept {
  TRlxCustomSocket::SetOneShotTimer(ms);
}
void TRlxClientCallbackBridge::SetTimerPeriod(int32_t ms) noexcept {
  TRlxCustomSocket::SetTimerPeriod(ms);
}
void TRlxClientCallbackBridge::CancelTimer() noexcept {
  TRlxCustomSocket::SetTimerPeriod(0);
}

void TRlxClientCallbackBridge::OnTimerTick(int32_t, TRlxCustomSocket*) {
  if (TBridgeTimerFunc timer = m_timer.load()) timer(m_context);
}

// ---- Connection ----

int32_t TRlxClientCallbackBridge::SlotState(int32_t slot, bool* attached) const noexcept {
  *attached = false;
  if (slot < 0) return SS_IDLE;
  SocketSlotStruct info;
  if (GetSlotInfo(&info, slot) != 0 || info.socket == Platform::INVALID_SOCKET) return SS_IDLE;
  *attached = true;
  return info.state;
}

int32_t TRlxClientCallbackBridge::GetSocketState() noexcept {
  bool attached = false;
  return SlotState(m_slot.load(), &attached);
}

bool TRlxClientCallbackBridge::HasSocket() noexcept {
  bool attached = false;
  (void)SlotState(m_slot.load(), &attached);
  return attached;
}

int32_t TRlxClientCallbackBridge::Connect(const ServerConnectionStruct& record) noexcept {
  // A socket still connecting, connected or closing is left alone: one connection feeds one driver.
  if (HasSocket()) return -1;
  std::string host;
  {
    Platform::TMutexLock lock(m_recordLock);
    m_record = record;
    m_record.host_name[SERVER_HOST_NAME_SIZE - 1] = '\0';
    host = m_record.host_name;
  }
  m_replyTimeout.store(record.access_timeout);
  int32_t slot = -1;
  const int32_t result = OpenClientSocketByName(
      host, static_cast<uint16_t>(record.portNumber & 0xFFFF), SOCK_TYPE_TCP,
      MakeSocketClosure<TRlxClientCallbackBridge, &TRlxClientCallbackBridge::OnSocketEvent>(this),
      MakeSocketClosure<TRlxClientCallbackBridge, &TRlxClientCallbackBridge::OnSocketData>(this), &slot);
  // The reserved slot is the connection's from now on, so that it counts as busy while it connects.
  if (result == 0) m_slot.store(slot);
  return result;
}

int32_t TRlxClientCallbackBridge::Disconnect() noexcept {
  const int32_t slot = m_slot.load();
  bool attached = false;
  const int32_t state = SlotState(slot, &attached);
  if (state == SS_WAITING_CLOSE) return RLX_BEING_PROCESSED;
  // A busy socket is connected too (its last send waits for room): it is closed like a connected
  // one, after its pending sends. A socket still connecting is closed at once.
  if (attached && (state == SS_CONNECTED || state == SS_BUSY || state == SS_WAITING_CONNECTION)) {
    // On this thread the request cannot be waited for: it is posted and served next.
    const int32_t result = IsSocketThread() ? PostCommand(SCMD_SHUTDOWN, slot) : CloseClientSocket(slot);
    return result == 0 ? RLX_BEING_PROCESSED : result;
  }
  return RLX_SOCKET_CLOSED;
}

// ---- Socket events (connection thread) ----

void TRlxClientCallbackBridge::Deliver(MessageStruct* message) noexcept {
  const int32_t result = m_receive != nullptr ? m_receive(m_context, message) : RLX_NOT_PROCESSED;
  if (result != RLX_HANDED_OVER) (void)Plug()->endMessage(message, result);
}

void TRlxClientCallbackBridge::Report(int32_t socketState) noexcept {
  if (m_receive == nullptr) return;
  if (MessageStruct* report = NewReport(socketState, 0)) Deliver(report);
}

void TRlxClientCallbackBridge::OnSocketEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  switch (event) {
    case SEV_ERROR:
      Report(SS_ERROR);
      break;
    case SEV_CONNECTED:
      m_slot.store(static_cast<int32_t>(argument));
      Report(SS_CONNECTED);
      break;
    case SEV_CONNECT_FAILED:
      // The socket thread has given the slot back.
      m_slot.store(-1);
      Report(SS_ERROR);
      break;
    case SEV_CLOSED:
      if (const int32_t slot = m_slot.load(); slot >= 0 && slot != static_cast<int32_t>(argument)) break;
      m_slot.store(-1);
      m_driver.ResetReceiver();
      Report(SS_IDLE);
      break;
    default:
      break;
  }
}

void TRlxClientCallbackBridge::OnSocketData(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  if (event != SEV_DATA) return;
  const auto* data = reinterpret_cast<const ReceivedDataStruct*>(argument);
  (void)m_driver.ReceiveBytes(data->slot, data->buffer, data->length);
  // No block for the next pack: read no more until blocks come back, so that nothing is dropped.
  if (m_driver.WaitingForBlock()) PauseReceive(data->slot);
}

bool TRlxClientCallbackBridge::ResumePausedReceive(int32_t slot) {
  (void)m_driver.RetryDelivery(slot);
  return !m_driver.WaitingForBlock();
}

int32_t TRlxClientCallbackBridge::OnPackReceived(int32_t, DataPack* pack) {
  MessageStruct* message = m_driver.TakeMessage(pack, Plug());
  if (message == nullptr) return MM_NO_SUCH_MESSAGE;  // the driver keeps the pack when the pool is empty
  message->state = MS_DONE;
  message->ret_code = 0;
  Deliver(message);
  return 0;
}

// ---- Blocks ----

MessageStruct* TRlxClientCallbackBridge::NewPackMessage(int32_t priority, int32_t ret,
                                                        int32_t command) noexcept {
  if (priority < 0) return nullptr;
  MessageStruct* message = Plug()->newMessage(static_cast<uint32_t>(priority), 0);
  if (message == nullptr) return nullptr;
  DataPack* pack = PackOf(message);
  InitPackHeader(*pack, NextTransactionId(), command, priority);
  pack->ret = ret;
  return message;
}

MessageStruct* TRlxClientCallbackBridge::AllocMessage(int32_t command, int32_t priority) noexcept {
  return NewPackMessage(priority, RLX_NOT_PROCESSED, command);
}

MessageStruct* TRlxClientCallbackBridge::NewReport(int32_t socketState, int32_t ret) noexcept {
  MessageStruct* report = NewPackMessage(0, ret, sctConnectionStateReport);
  {
    Platform::TMutexLock lock(m_reserveLock);
    if (report == nullptr) {
      // The pool is exhausted: a report must still get through.
      if (m_reserveCount == 0) return nullptr;
      report = m_reserve[--m_reserveCount];
      std::memset(report->data(), 0, sizeof(DataPack));
      InitPackHeader(*PackOf(report), NextTransactionId(), sctConnectionStateReport, 0);
      PackOf(report)->ret = ret;
    } else {
      while (m_reserveCount < REPORT_RESERVE) {
        MessageStruct* spare = Plug()->newMessage(0, 0);
        if (spare == nullptr) break;
        m_reserve[m_reserveCount++] = spare;
      }
    }
  }
  report->reserved1 = RLX_LOCAL_REPORT_MARK;
  SetSocketState(*PackOf(report), socketState);
  report->state = MS_DONE;
  return report;
}

int32_t TRlxClientCallbackBridge::ReleaseMessage(MessageStruct* message) noexcept {
  return Plug()->freeMessage(message);
}

int32_t TRlxClientCallbackBridge::PostToThread(MessageStruct* message) noexcept {
  return Plug()->sendMessage(message);
}

// ---- Sends ----

int32_t TRlxClientCallbackBridge::SendPack(const DataPack* pack, const uint8_t* extData,
                                           uint32_t extLength) noexcept {
  const int32_t state = GetSocketState();
  if (state != SS_CONNECTED && state != SS_BUSY) return RLX_SOCKET_FAILED;
  // Never more than the block's own buffer holds.
  const int32_t announced = pack->ext_length;
  if (announced < 0 ||
      (announced > 0 && (extData == nullptr || static_cast<uint32_t>(announced) > extLength)))
    return RLX_INVALID_PARAMETERS;
  return SendClientData(pack->priority, m_slot.load(), pack, PACK_SIZE, announced > 0 ? extData : nullptr,
                        announced);
}

int32_t TRlxClientCallbackBridge::SendAndWait(DataPack* pack, const uint8_t* extData, uint32_t extLength,
                                              int32_t timeoutMs, MessageStruct** reply) noexcept {
  const int32_t state = GetSocketState();
  if (state != SS_CONNECTED && state != SS_BUSY) return RLX_NOT_ESTABLISHED;
  *reply = nullptr;
  TSyncSlot* slot = m_slots.AcquireSyncSlot(pack->transaction_id, reply);
  if (slot == nullptr) return RLX_NO_SYNC_OBJECT;
  if (const int32_t sent = SendPack(pack, extData, extLength); sent != 0) {
    (void)m_slots.ReleaseSyncSlot(slot);
    return sent == RLX_SOCKET_FAILED ? RLX_NOT_ESTABLISHED : sent;
  }
  const int32_t period = timeoutMs > 0 ? timeoutMs : m_replyTimeout.load();
  const uint32_t waitMs = period > 0 ? static_cast<uint32_t>(period) : 0;
  bool signalled = m_slots.WaitSyncSlot(slot, waitMs);
  int32_t seen = 0;
  while (!signalled) {
    const int32_t count = m_slots.SignalCount(slot);
    if (count == seen) break;  // a whole period without progress
    seen = count;
    signalled = m_slots.WaitSyncSlot(slot, waitMs);
  }
  // The slot decides: a reply stored just after the wait ended is still the answer.
  const int32_t answer = m_slots.ReleaseSyncSlot(slot);
  if (answer == 0) pack->ret = 0;
  return answer;
}

int32_t TRlxClientCallbackBridge::SignalSync(int32_t key, MessageStruct* reply) noexcept {
  return m_slots.SignalSyncSlot(key, reply);
}
