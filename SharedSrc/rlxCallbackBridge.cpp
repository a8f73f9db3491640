// TRlxClientCallbackBridge: the connection thread of one transport.
#include "SharedSrc/rlxCallbackBridge.h"

#include <cstring>

#include "ComClass/csDataPack.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"

namespace {
constexpr int32_t REPORT_RESERVE = 3;  // reports of one connection: connected, ready or refused, closed
}

class TRlxClientCallbackBridgeImpl {
 public:
  TRlxClientCallbackBridgeImpl(const ServerConnectionStruct& record, TBridgeReceiveFunc receive, void* context,
                               TMessagesMan* man, const std::string& name, TDebugEventLogger* logger)
      : m_man(man), m_record(record), m_replyTimeout(record.access_timeout), m_receive(receive), m_context(context) {
    (void)logger;
    m_plug = man->addPlug(true, name);
    for (int32_t i = 0; i < REPORT_RESERVE; ++i) {
      if (MessageStruct* block = m_plug->newMessage(0, 0)) m_reserve[m_reserveCount++] = block;
    }
  }
  ~TRlxClientCallbackBridgeImpl() {
    for (int32_t i = 0; i < m_reserveCount; ++i) (void)m_plug->freeMessage(m_reserve[i]);
    m_man->removePlug(m_plug);
  }

  TMessagesMan* const m_man;
  TMessagePlug* m_plug = nullptr;
  std::atomic<int32_t> m_slot{-1};
  ServerConnectionStruct m_record;
  std::atomic<int32_t> m_replyTimeout;
  TSyncMsgControl2 m_slots;
  const TBridgeReceiveFunc m_receive;
  void* const m_context;
  std::atomic<TBridgeTimerFunc> m_timer{nullptr};
  Platform::TMutex m_reserveLock;
  MessageStruct* m_reserve[REPORT_RESERVE] = {};
  int32_t m_reserveCount = 0;
};

TRlxClientCallbackBridge::TRlxClientCallbackBridge(const ServerConnectionStruct& record, TBridgeReceiveFunc receive,
                                                   void* context, TMessagesMan* man, const std::string& name,
                                                   TDebugEventLogger* logger)
    : m_impl(std::make_unique<TRlxClientCallbackBridgeImpl>(record, receive, context, man, name, logger)) {}

TRlxClientCallbackBridge::~TRlxClientCallbackBridge() = default;

void TRlxClientCallbackBridge::SetTimerCallback(TBridgeTimerFunc timer) noexcept { m_impl->m_timer.store(timer); }
void TRlxClientCallbackBridge::SetOneShotTimer(int32_t) noexcept {}
void TRlxClientCallbackBridge::SetTimerPeriod(int32_t) noexcept {}
void TRlxClientCallbackBridge::CancelTimer() noexcept {}

int32_t TRlxClientCallbackBridge::Connect(const ServerConnectionStruct& record) noexcept {
  m_impl->m_record = record;
  m_impl->m_replyTimeout.store(record.access_timeout);
  return -1;
}

int32_t TRlxClientCallbackBridge::Disconnect() noexcept { return RLX_SOCKET_CLOSED; }
int32_t TRlxClientCallbackBridge::GetSocketState() noexcept { return SS_IDLE; }
bool TRlxClientCallbackBridge::HasSocket() noexcept { return m_impl->m_slot.load() >= 0; }

MessageStruct* TRlxClientCallbackBridge::NewPackMessage(int32_t priority, int32_t ret, int32_t command) noexcept {
  if (priority < 0) return nullptr;
  MessageStruct* message = m_impl->m_plug->newMessage(static_cast<uint32_t>(priority), 0);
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
  if (report == nullptr) {
    Platform::TMutexLock lock(m_impl->m_reserveLock);
    if (m_impl->m_reserveCount == 0) return nullptr;
    report = m_impl->m_reserve[--m_impl->m_reserveCount];
    std::memset(report->data(), 0, sizeof(DataPack));
    DataPack* pack = PackOf(report);
    InitPackHeader(*pack, NextTransactionId(), sctConnectionStateReport, 0);
    pack->ret = ret;
  } else {
    // Refill the reserve while blocks are to be had.
    Platform::TMutexLock lock(m_impl->m_reserveLock);
    while (m_impl->m_reserveCount < REPORT_RESERVE) {
      MessageStruct* spare = m_impl->m_plug->newMessage(0, 0);
      if (spare == nullptr) break;
      m_impl->m_reserve[m_impl->m_reserveCount++] = spare;
    }
  }
  report->reserved1 = RLX_LOCAL_REPORT_MARK;
  SetSocketState(*PackOf(report), socketState);
  report->state = MS_DONE;
  return report;
}

int32_t TRlxClientCallbackBridge::ReleaseMessage(MessageStruct* message) noexcept {
  return m_impl->m_plug->freeMessage(message);
}

int32_t TRlxClientCallbackBridge::PostToThread(MessageStruct* message) noexcept {
  return m_impl->m_plug->sendMessage(message);
}

int32_t TRlxClientCallbackBridge::SendPack(const DataPack* pack, const uint8_t* extData, uint32_t extLength) noexcept {
  const int32_t state = GetSocketState();
  if (state != SS_CONNECTED && state != SS_BUSY) return RLX_SOCKET_FAILED;
  // Never more than the block's own buffer holds.
  if (pack->ext_length < 0 || (pack->ext_length > 0 && (extData == nullptr ||
                                                        static_cast<uint32_t>(pack->ext_length) > extLength)))
    return RLX_INVALID_PARAMETERS;
  return MM_SEND_FAILED;
}

int32_t TRlxClientCallbackBridge::SendAndWait(DataPack* pack, const uint8_t* extData, uint32_t extLength,
                                              int32_t timeoutMs, MessageStruct** reply) noexcept {
  const int32_t state = GetSocketState();
  if (state != SS_CONNECTED && state != SS_BUSY) return RLX_NOT_ESTABLISHED;
  *reply = nullptr;
  TSyncSlot* slot = m_impl->m_slots.AcquireSyncSlot(pack->transaction_id, reply);
  if (slot == nullptr) return RLX_NO_SYNC_OBJECT;
  if (const int32_t sent = SendPack(pack, extData, extLength); sent != 0) {
    (void)m_impl->m_slots.ReleaseSyncSlot(slot);
    return sent == RLX_SOCKET_FAILED ? RLX_NOT_ESTABLISHED : sent;
  }
  const int32_t first = timeoutMs > 0 ? timeoutMs : m_impl->m_record.access_timeout;
  const int32_t next = timeoutMs > 0 ? timeoutMs : m_impl->m_replyTimeout.load();
  bool signalled = m_impl->m_slots.WaitSyncSlot(slot, static_cast<uint32_t>(first > 0 ? first : 0));
  int32_t seen = 0;
  while (!signalled) {
    const int32_t count = m_impl->m_slots.SignalCount(slot);
    if (count == seen) break;  // a whole period without progress
    seen = count;
    signalled = m_impl->m_slots.WaitSyncSlot(slot, static_cast<uint32_t>(next > 0 ? next : 0));
  }
  // The slot decides: a reply stored just after the wait ended is still the answer.
  const int32_t answer = m_impl->m_slots.ReleaseSyncSlot(slot);
  if (answer == 0) pack->ret = 0;
  return answer;
}

int32_t TRlxClientCallbackBridge::SignalSync(int32_t key, MessageStruct* reply) noexcept {
  return m_impl->m_slots.SignalSyncSlot(key, reply);
}

bool TRlxClientCallbackBridge::IsOwnerThread() const noexcept { return false; }
TMessagePlug* TRlxClientCallbackBridge::OwnPlug() const noexcept { return m_impl->m_plug; }
