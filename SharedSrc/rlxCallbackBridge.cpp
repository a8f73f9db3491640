// TRlxClientCallbackBridge: the connection thread of one transport.
#include "SharedSrc/rlxCallbackBridge.h"

#include <cassert>
#include <cstring>

#include "ComClass/csDataPack.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"

namespace {

// The code with which a peer's close ends the waits on its connection.
int32_t CloseCode(int32_t wsaCode) {
  switch (wsaCode) {
    case Platform::WSAECONNRESET:
      return SOCK_RESET;
    case Platform::WSAECONNABORTED:
      return SOCK_ABORTED;
    default:
      return RLX_SOCKET_CLOSED;
  }
}

}  // namespace

TRlxClientCallbackBridge::TRlxClientCallbackBridge(const ServerConnectionStruct& record,
                                                   TReceiveClosure receive, TMessagesMan* man,
                                                   const std::string& name, TDebugEventLogger* logger,
                                                   TFlowClosure mayTakeBlock, TFlowClosure reportDrained)
    : TRlxCustomClientSocket(man, name),
      m_receive(receive),
      m_mayTakeBlock(mayTakeBlock),
      m_reportDrained(reportDrained),
      m_replyTimeout(record.access_timeout),
      m_record(record) {
  // Kept only when it hands its entries to a window: a directly writing logger stays on its thread.
  SetLogger(logger);
  m_driver.SetReceiver(Plug(),
                       TMessageDriver::TBlockClosure::Bind<&TRlxClientCallbackBridge::OnPackReceived>(this));
  m_driver.SetBlockGate(m_mayTakeBlock);
  SetSendShare(RLX_SEND_SHARE_BLOCKS, RLX_SEND_SHARE_BYTES);
  SetOnTimer(MakeTimerClosure<TRlxClientCallbackBridge, &TRlxClientCallbackBridge::OnTimerTick>(this));
  Platform::TMutexLock lock(m_reserveLock);
  while (m_reserveCount < REPORT_RESERVE) {
    MessageStruct* block = Plug()->newMessageInHand(0, 0);
    if (block == nullptr) break;
    m_reserve[m_reserveCount++] = block;
  }
}

TRlxClientCallbackBridge::~TRlxClientCallbackBridge() {
  const int32_t state = GetSocketState();
  const int32_t slot = m_slot.load();
  if (state == SS_CONNECTED || state == SS_BUSY) (void)CloseClientSocket(slot);
  Stop();  // no socket event, command or tick reaches the members below after this
  m_driver.ResetReceiver();
  Platform::TMutexLock lock(m_reserveLock);
  while (m_reserveCount > 0) (void)Plug()->freeMessage(m_reserve[--m_reserveCount]);
}

// ---- Timer ----

void TRlxClientCallbackBridge::SetTimerCallback(TTimerClosureOfTransport timer) noexcept {
  Platform::TMutexLock lock(m_timerLock);
  m_timer = timer;
}

void TRlxClientCallbackBridge::OnTimerTick(int32_t, TRlxCustomSocket*) {
  assert(IsSocketThread());
  TTimerClosureOfTransport timer;
  {
    Platform::TMutexLock lock(m_timerLock);
    timer = m_timer;
  }
  if (timer) timer();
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

void TRlxClientCallbackBridge::AbortWaits(int32_t code) noexcept {
  m_slots.AbortAll(code);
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
  m_slots.Reopen();  // the waits of a lost connection ended; those of the new one may begin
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
  assert(IsSocketThread());
  const int32_t result = m_receive ? m_receive(message) : ERR_COMMAND_NOT_PROCESSED;
  if (result != RLX_HANDED_OVER) (void)Plug()->endMessage(message, result);
}

void TRlxClientCallbackBridge::Report(int32_t socketState) noexcept {
  assert(IsSocketThread());
  if (!m_receive) return;
  if (MessageStruct* report = NewReport(socketState, 0)) Deliver(report);
}

void TRlxClientCallbackBridge::Lost(int32_t slot, int32_t code) {
  assert(IsSocketThread());
  if (slot != m_slot.load()) return;
  m_slot.store(-1);
  m_driver.ResetReceiver();
  m_slots.AbortAll(code);
}

void TRlxClientCallbackBridge::OnSocketEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  assert(IsSocketThread());
  switch (event) {
    case SEV_ERROR:
      Report(SS_ERROR);
      break;
    case SEV_CONNECTED: {
      m_slot.store(static_cast<int32_t>(argument));
      // A relay: every pack goes out at once rather than waiting for the previous one's ack.
      SocketSlotStruct info;
      if (GetSlotInfo(&info, static_cast<int32_t>(argument)) == 0)
        (void)Platform::SetNoDelay(info.socket, true);
      m_driver.ResetReceiver();
      Report(SS_CONNECTED);
      break;
    }
    case SEV_CONNECT_FAILED:
      // The socket thread gives the slot back.
      Lost(ArgumentLow(argument), ArgumentCode(argument));
      Report(SS_ERROR);
      break;
    case SEV_CLOSED:
      if (static_cast<int32_t>(argument) != m_slot.load()) break;
      Lost(static_cast<int32_t>(argument), CloseCode(LastSocketError().wsa_code));
      Report(SS_IDLE);
      break;
    case SEV_CLOSING:  // closed from this side (a disconnect while connecting): no report
      Lost(static_cast<int32_t>(argument), RLX_SOCKET_CLOSED);
      break;
    default:
      break;
  }
}

void TRlxClientCallbackBridge::OnSocketData(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  assert(IsSocketThread());
  if (event != SEV_DATA) return;
  auto* data = reinterpret_cast<ReceivedDataStruct*>(argument);
  if (data->slot != m_slot.load()) return;  // what is left of a connection that was ended
  const TMessageDriver::TResult result = m_driver.ReceiveBytes(data->slot, data->buffer, data->length);
  // No block for the next pack: the rest waits in the slot, and reading stops until blocks return.
  data->taken = result.consumed;
  if (result.code != ERR_INVALID_DATA_BLOCK) return;
  // The stream cannot be read on after an invalid header: the connection ends here, as a loss.
  const int32_t slot = data->slot;
  Lost(slot, ERR_INVALID_DATA_BLOCK);
  CloseSlotAtOnce(slot);
  Report(SS_ERROR);
}

std::span<uint8_t> TRlxClientCallbackBridge::ReceiveTarget(int32_t slot) {
  assert(IsSocketThread());
  return slot == m_slot.load() ? m_driver.ExtTarget() : std::span<uint8_t>{};
}

bool TRlxClientCallbackBridge::ResumePausedReceive(int32_t) {
  assert(IsSocketThread());
  return Man()->freeCount() > 0 && (!m_mayTakeBlock || m_mayTakeBlock());
}

void TRlxClientCallbackBridge::OnSendQueueDrained() {
  assert(IsSocketThread());
  if (!m_reportDrained || m_reportDrained()) return;
  m_drainReportDue = true;  // no block for the report now: it is not lost
  RequestRetry();
}

bool TRlxClientCallbackBridge::RetryWaitingWork() {
  assert(IsSocketThread());
  if (m_drainReportDue) m_drainReportDue = !m_reportDrained();
  return !m_drainReportDue;
}

int32_t TRlxClientCallbackBridge::OnPackReceived(int32_t, MessageStruct* block) {
  assert(IsSocketThread());
  const int32_t priority = PackOf(block)->priority;
  if (priority < 0 || priority >= static_cast<int32_t>(Man()->priorities())) {
    (void)Plug()->endMessage(block, MM_BAD_PRIORITY);  // a priority the pool does not have: dropped
    return MM_BAD_PRIORITY;
  }
  block->ret_code = 0;
  Deliver(block);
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
  return NewPackMessage(priority, ERR_COMMAND_NOT_PROCESSED, command);
}

MessageStruct* TRlxClientCallbackBridge::NewReport(int32_t socketState, int32_t ret) noexcept {
  assert(IsSocketThread());
  MessageStruct* report = Plug()->newMessageInHand(0, 0);
  {
    Platform::TMutexLock lock(m_reserveLock);
    if (report == nullptr) {
      // The pool is exhausted: a report must still get through.
      if (m_reserveCount == 0) return nullptr;
      report = m_reserve[--m_reserveCount];
      std::memset(report->data(), 0, sizeof(DataPack));
    } else {
      while (m_reserveCount < REPORT_RESERVE) {
        MessageStruct* spare = Plug()->newMessageInHand(0, 0);
        if (spare == nullptr) break;
        m_reserve[m_reserveCount++] = spare;
      }
    }
  }
  DataPack* pack = PackOf(report);
  InitPackHeader(*pack, NextTransactionId(), sctConnectionStateReport, 0);
  pack->ret = ret;
  report->reserved1 = RLX_LOCAL_REPORT_MARK;
  SetSocketState(*pack, socketState);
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
  if (state != SS_CONNECTED && state != SS_BUSY) return SOCK_MANAGE_FAILED;
  // Never more than the block's own buffer holds.
  const int32_t announced = pack->ext_length;
  if (announced < 0 ||
      (announced > 0 && (extData == nullptr || static_cast<uint32_t>(announced) > extLength)))
    return ERR_INVALID_PARAMETERS;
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
    return sent == SOCK_MANAGE_FAILED ? RLX_NOT_ESTABLISHED : sent;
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
