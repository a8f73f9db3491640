#include "Sources/Threads/mdClientSocket.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ComClass/csDataPack.h"
#include "ComClass/csIpAddress.h"
#include "ComClass/csPackText.h"
#include "Platform/pfClock.h"
#include "Platform/pfSocket.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"

using namespace WindowMessages;

namespace {

constexpr int32_t kMsgClientOpened = 45100;  // "Client interface opened. Thread: %d"
constexpr int32_t kMsgClosedByIdle = 45101;  // "Client connection (id: %d) closed by inactivity"
constexpr int32_t kInvalidCommand = 20005;   // "Invalid communication command"
constexpr uint32_t kLogPackData = 0x2000;    // "log_UserL5": the packs a connection receives and sends
constexpr Platform::LPARAM kSocketErrorMark = 0x8000;
constexpr uint64_t kMinuteMs = 60000;
constexpr int32_t kAttachWaitMs = 300;

// The live connections by the id of their plug, so that a block given back finds the connection
// that posted it (never a later one: plug ids are not handed out again).
std::mutex g_connectionsLock;
std::unordered_map<uint32_t, TRlxClientSocket*> g_connections;

DataPack ReadPack(const MessageStruct* message) {
  DataPack pack;
  std::memcpy(&pack, message->data(), sizeof pack);
  return pack;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life

TRlxClientSocket::TRlxClientSocket(TMessagesMan* man, const std::string& name,
                                   const TClientSettings& settings)
    : TRlxCustomClientSocket(man, name), m_settings(settings) {
  SetLogger(m_settings.logger);
  m_messageDriver.SetReceiver(Plug(),
                              TMessageDriver::TBlockClosure::Bind<&TRlxClientSocket::OnClientPack>(this));
  m_messageDriver.SetBlockGate(TMessageDriver::TBlockGate::Bind<&TRlxClientSocket::MayTakeBlock>(this));
  SetSendShare(CLIENT_SEND_SHARE_BLOCKS, CLIENT_SEND_SHARE_BYTES);
  {
    std::lock_guard<std::mutex> lock(g_connectionsLock);
    g_connections[Plug()->plugId()] = this;
  }
  m_messageDriver.SetLogger(m_settings.logger);
  m_lastActivity = Platform::GetTickCount64();
  if (m_settings.inactivityMinutes > 0) {
    // Armed once attached: the first tick comes at once, and a derived connection must be whole.
    m_idleCountdown = InactivityChecksEvery();
    SetOnTimer(MakeTimerClosure<TRlxClientSocket, &TRlxClientSocket::OnInactivityTick>(this));
  }
  if (TDebugEventLogger* logger = ProgramLogger()) {
    char text[160];
    std::snprintf(text, sizeof text, Messages::GetMessageText(kMsgClientOpened).c_str(), ClientId());
    logger->LogChars(text, LogKind::STATUS);
  }
}

TRlxClientSocket::~TRlxClientSocket() {
  Close();
}

TClientConnection::~TClientConnection() {
  Close();  // before the override of processAppClientPackages goes
}

void TRlxClientSocket::Close() {
  std::lock_guard<std::mutex> guard(m_closeLock);
  if (m_closed) return;
  m_closed = true;
  m_closing.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(g_connectionsLock);
    g_connections.erase(Plug()->plugId());
  }
  // A socket handed to this thread whose attach command is still queued would be dropped with the
  // queue when the thread stops, and never closed: let the thread take it first, so that the stop
  // closes it like any other.
  (void)SendSyncCommand(SCMD_NOP, 0, kAttachWaitMs);
  Stop();  // no closure, command or tick runs after this
  Post(WMS_CLIENT_DESTROYED, ClientId(), 0);
}

TSocketClosure TRlxClientSocket::EventClosure() noexcept {
  return MakeSocketClosure<TRlxClientSocket, &TRlxClientSocket::OnClientSocketEvent>(this);
}

TSocketClosure TRlxClientSocket::DataClosure() noexcept {
  return MakeSocketClosure<TRlxClientSocket, &TRlxClientSocket::OnClientData>(this);
}

std::string TRlxClientSocket::PeerAddress() const {
  std::lock_guard<std::mutex> guard(m_peerLock);
  return m_peerAddress;
}

std::string TRlxClientSocket::PeerHostName() const {
  std::lock_guard<std::mutex> guard(m_peerLock);
  return m_peerHostName;
}

void TRlxClientSocket::Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const noexcept {
  (void)Platform::PostMessage(Window(), msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Socket events (connection thread)

void TRlxClientSocket::OnClientSocketEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  if (m_closing.load(std::memory_order_acquire)) return;
  switch (event) {
    case SEV_ATTACHED: {
      const int32_t slot = static_cast<int32_t>(argument);
      m_slot.store(slot, std::memory_order_release);
      SocketSlotStruct info;
      if (GetSlotInfo(&info, slot) == 0) {
        // A relay: every pack goes out at once rather than waiting for the previous one's ack.
        (void)Platform::SetNoDelay(info.socket, true);
        std::string address;
        IpToText(info.remote_address, address);
        // Shown and logged only: no name is looked up, which could hold this thread for seconds.
        std::string host = Platform::NumericHostText(info.remote_address);
        std::lock_guard<std::mutex> guard(m_peerLock);
        m_peerAddress = std::move(address);
        m_peerHostName = std::move(host);
      }
      Post(WMS_CLIENT_CONNECTED, ClientId(), 0);
      (void)SendServerState(SRV_READY);
      if (m_settings.inactivityMinutes > 0) SetTimerPeriod(m_settings.inactivityTickMs);
      break;
    }
    case SEV_CLOSED:
      m_closing.store(true, std::memory_order_release);
      Post(WMS_CLIENT_CLOSED, 0, ClientId());
      Post(WMS_CLIENT_REMOVE, 0, ClientId());
      break;
    case SEV_ERROR: {
      const auto* error = reinterpret_cast<const SocketErrorStruct*>(argument);
      if (error->app_code != 0)
        Post(WMS_SOCKET_ERROR, static_cast<Platform::WPARAM>(error->app_code), 0);
      else
        Post(WMS_SOCKET_ERROR, static_cast<Platform::WPARAM>(error->wsa_code), kSocketErrorMark);
      break;
    }
    default:
      break;
  }
}

void TRlxClientSocket::OnClientData(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  if (event != SEV_DATA || m_closing.load(std::memory_order_acquire)) return;
  auto* data = reinterpret_cast<ReceivedDataStruct*>(argument);
  const TMessageDriver::TResult result = m_messageDriver.ReceiveBytes(data->slot, data->buffer, data->length);
  // No block for the next pack: the rest waits in the slot, which reads no more until blocks come
  // back, so that nothing is dropped.
  data->taken = result.consumed;
  if (result.code == ERR_INVALID_DATA_BLOCK) {
    LoseClient(data->slot);
  } else if (result.code == MM_NO_SUCH_MESSAGE && !m_waitingForBlock) {
    m_waitingForBlock = true;
    if (TDebugEventLogger* logger = ProgramLogger())
      logger->LogChars("processAppClientPackages error -> mensagem nula", LogKind::ERRORS);
  } else if (result.code == 0) {
    m_waitingForBlock = false;
  }
}

bool TRlxClientSocket::ResumePausedReceive(int32_t) {
  return m_closing.load(std::memory_order_acquire) || (Man()->freeCount() > 0 && MayTakeBlock());
}

bool TRlxClientSocket::MayTakeBlock() noexcept {
  return m_held.MayTake();
}

void TRlxClientSocket::BlockReturned() noexcept {
  if (m_held.Returned()) WakeUp();
}

void TRlxClientSocket::OnSendQueueDrained() {
  Post(WMS_CLIENT_DRAINED, ClientId(), 0);
}

std::span<uint8_t> TRlxClientSocket::ReceiveTarget(int32_t) {
  return m_messageDriver.ExtTarget();
}

void TRlxClientSocket::LoseClient(int32_t slot) {
  // A byte stream cannot find the start of its next pack again: nothing after the bad header is
  // delivered, and the main window learns of it as of a close by the client.
  m_closing.store(true, std::memory_order_release);
  m_messageDriver.ResetReceiver();
  CloseSlotAtOnce(slot);
  Post(WMS_CLIENT_CLOSED, 0, ClientId());
  Post(WMS_CLIENT_REMOVE, 0, ClientId());
}

// ---------------------------------------------------------------------------------------------
// Received packs (connection thread)

int32_t TRlxClientSocket::OnClientPack(int32_t slot, MessageStruct* block) {
  if (m_closing.load(std::memory_order_acquire)) {  // dropped: the client is going
    (void)Plug()->endMessage(block, 0);
    return 0;
  }
  m_lastActivity = Platform::GetTickCount64();  // before the pack is handed on
  auto* pack = reinterpret_cast<DataPack*>(block->data());
  LogPack("Recv data - Client: %d, %s", *pack);
  const bool supported = pack->priority >= 0 && static_cast<uint32_t>(pack->priority) < Man()->priorities();
  m_currentBlock = block;  // TakeClientMessage hands it on
  const int32_t result = supported ? processAppClientPackages(slot, pack) : MM_BAD_PRIORITY;
  if (result != 0) {
    // The error reply: the pack's own header with the code, without its extended data, sent
    // behind whatever waits to be written to the client.
    DataPack reply = *pack;
    reply.ret = result;
    reply.ext_length = 0;
    (void)SendClientData(0, slot, &reply, PACK_SIZE, nullptr, 0);
  }
  if (result != 0) {
    TDebugEventLogger* logger = ProgramLogger();
    if (logger != nullptr && logger->IsKindEnabled(LogKind::ERRORS)) {
      char text[256];
      std::snprintf(text, sizeof text, "Client: %s,  error processing package: packCommand= %d, ret= %d",
                    PeerAddress().c_str(), pack->command, result);
      logger->LogSourceLine(__LINE__, __FILE__, text, LogKind::ERRORS);
    }
  }
  // Not handed on: the block (and its extended data) goes back.
  if (m_currentBlock != nullptr) (void)Plug()->endMessage(m_currentBlock, result);
  m_currentBlock = nullptr;
  return result;
}

MessageStruct* TRlxClientSocket::TakeClientMessage(DataPack*) {
  MessageStruct* message = m_currentBlock;
  m_currentBlock = nullptr;
  return message;
}

int32_t TRlxClientSocket::processAppClientPackages(int32_t, DataPack*) {
  return kInvalidCommand;
}

int32_t TClientConnection::processAppClientPackages(int32_t slot, DataPack* pack) {
  MessageStruct* block = TakeClientMessage(pack);
  if (block == nullptr) return MM_NO_SUCH_MESSAGE;
  block->param = MakeClientParam(ClientId(), slot);
  (void)Plug()->keepMessage(block);  // the main window's now (state 3): it gives it back
  CountHeld();
  if (!Platform::PostMessage(Window(), WMS_CLI_K3V_PACK, reinterpret_cast<Platform::WPARAM>(this),
                             reinterpret_cast<Platform::LPARAM>(block))) {
    BlockReturned();
    (void)Plug()->handBackMessage(block);  // no main window any more: nobody takes it
    (void)Plug()->endMessage(block, 0);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sends

int32_t TRlxClientSocket::SendServerState(int32_t state) {
  const int32_t slot = Slot();
  DataPack pack{};
  InitPackHeader(pack, NextTransactionId(), sctServerStateReport, 0);
  pack.ret = 0;
  SetServerState(pack, state);
  if (SendClientData(0, slot, &pack, PACK_SIZE, nullptr, 0) != 0) {
    m_pendingServerState = state;  // no block now: sent once one comes back
    RequestRetry();
    return 0;
  }
  m_pendingServerState = -1;
  Post(WMS_TRAY_REFRESH, 0, 0);
  return 0;
}

bool TRlxClientSocket::RetryWaitingWork() {
  if (m_pendingServerState < 0 || m_closing.load(std::memory_order_acquire)) return true;
  (void)SendServerState(m_pendingServerState);
  return m_pendingServerState < 0;
}

int32_t TRlxClientSocket::ProcessCustomCommand(MessageStruct* message) {
  if (m_closing.load(std::memory_order_acquire)) return 0;
  if (message->type != CMD_SEND_TO_CLIENT) return -1;
  return SendClientPack(message);
}

int32_t TRlxClientSocket::SendClientPack(MessageStruct* message) {
  const int32_t slot = Slot();
  if (message->data_len == PACK_SIZE) {
    const DataPack pack = ReadPack(message);
    OnPackSent(slot, pack);
    LogPack("Sent data - Client: %d, %s", pack);
  }
  // The block goes on as a send of this thread, at once: queued behind the sends handed over
  // before it, it keeps their order, and it is the socket's from now on.
  message->param2 = slot;
  return SendServedMessage(message);
}

void TRlxClientSocket::OnPackSent(int32_t, const DataPack&) {}

int32_t TRlxClientSocket::HandToClient(MessageStruct* message) {
  if (message == nullptr) return MM_NO_SUCH_MESSAGE;
  message->type = CMD_SEND_TO_CLIENT;
  message->param = 0;
  message->sync_event = nullptr;
  // Without an event the hand-over frees the block itself when it fails.
  return Plug()->deliverMessage(message, nullptr, 0) != nullptr ? 0 : MM_SEND_FAILED;
}

int32_t TRlxClientSocket::SendCopyToClient(const MessageStruct* message) {
  if (message == nullptr) return -1;
  MessageStruct* copy = Plug()->cloneMessage(message, true);
  if (copy == nullptr) return -1;
  copy->param2 = 0;
  copy->ret_code = MM_NOT_PROCESSED;
  return HandToClient(copy) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Inactivity (connection thread)

int32_t TRlxClientSocket::InactivityChecksEvery() const noexcept {
  return static_cast<int32_t>(static_cast<int64_t>(m_settings.inactivityMinutes) * 1000 / 10000);
}

void TRlxClientSocket::OnInactivityTick(int32_t tick, TRlxCustomSocket*) {
  if (m_closing.load(std::memory_order_acquire)) return;
  CheckInactivity(tick);
}

void TRlxClientSocket::CheckInactivity(int32_t) {
  if (--m_idleCountdown > 0) return;
  const uint64_t idleMinutes = (Platform::GetTickCount64() - m_lastActivity) / kMinuteMs;
  if (idleMinutes >= static_cast<uint64_t>(m_settings.inactivityMinutes)) {
    Post(WMS_CLIENT_REMOVE, 0, ClientId());
    if (TDebugEventLogger* logger = ProgramLogger()) {
      char text[160];
      std::snprintf(text, sizeof text, Messages::GetMessageText(kMsgClosedByIdle).c_str(), ClientId());
      logger->LogChars(text, LogKind::STATUS);
    }
  }
  m_idleCountdown = InactivityChecksEvery();
}

// ---------------------------------------------------------------------------------------------

void TRlxClientSocket::LogPack(const char* format, const DataPack& pack) const {
  TDebugEventLogger* logger = ProgramLogger();
  if (logger == nullptr || !logger->IsKindEnabled(kLogPackData)) return;
  char text[512];
  std::snprintf(text, sizeof text, format, ClientId(), PackToText(pack).c_str());
  logger->LogChars(text, kLogPackData);
}

int32_t ReturnClientMessage(TMessagesMan* man, MessageStruct* block) noexcept {
  if (block == nullptr) return MM_NO_SUCH_MESSAGE;
  {
    // The connection that posted it reads on once the main window holds less than its share.
    std::lock_guard<std::mutex> lock(g_connectionsLock);
    if (const auto it = g_connections.find(block->plug_id); it != g_connections.end()) it->second->BlockReturned();
  }
  return man->disposeMessage(block);
}
