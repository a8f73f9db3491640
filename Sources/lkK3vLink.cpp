// TK3vLink: the link's processing of one message, its two tables (through the gateway and plug to
// plug), the forwards and the parked packs of a destination that is full.
#include "Sources/lkK3vLink.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "Platform/pfClock.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/Threads/mdClientSocket.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/lkFlowControl.h"
#include "Sources/lkLinkMan.h"
#include "Sources/mdDebugLog.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"

using namespace WindowMessages;

namespace {

constexpr uint32_t kDestroyPauseMs = 200;

// Activity values: toward the remote side, toward the local client.
constexpr int32_t kTowardRemote = 1;
constexpr int32_t kTowardLocal = 2;

std::string& GatewayText() {
  static std::string text;
  return text;
}

const char* RoleTraceText(uint32_t role) {
  switch (role) {
    case ROLE_SRV_TARGET:
      return "SrvPlug <-> Target server";
    case ROLE_CLI_SRV:
      return "CliPlug <-> SrvPlug";
    case ROLE_CLIENT_PACK:
      return "Target Client <-> Plug client";
    case ROLE_CLI_GATEWAY:
      return "Plug Client <-> K3V gateway";
    case ROLE_SRV_GATEWAY:
      return "Plug server <-> K3V gateway";
    default:
      return "?";
  }
}

// A library's own report: it describes this plug's connection and is never relayed.
bool IsLibraryReport(const MessageStruct* message) {
  const int32_t command = PackOf(message)->command;
  return message->reserved1 == RLX_LOCAL_REPORT_MARK &&
         (command == sctConnectionStateReport || command == RLX_SEND_QUEUE_REPORT);
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

const std::string& GatewayMessage() {
  return GatewayText();
}

void SetGatewayMessage(std::string text) {
  GatewayText() = std::move(text);
}

std::string PrintableText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

// ---- Life ----

TK3vLink::TK3vLink(TServerTransportManager* manager, Platform::HWND ownerWindow, const char* name)
    : TRpcServices(manager, ownerWindow, name), logger(AppLogger()) {}

TK3vLink::~TK3vLink() {
  // The parked blocks go back while the transport that delivered them still exists.
  for (auto& queue : m_parked) {
    while (!queue.empty()) {
      TParked parked = queue.front();
      queue.pop_front();
      GiveBackParked(parked);
    }
  }
  (void)DisconnectServerLink();
  Platform::Sleep(kDestroyPauseMs);
  Manager()->UnregisterTransport(this);
}

void TK3vLink::BindClient(uint16_t clientId, uint16_t port) noexcept {
  m_clientId = clientId;
  m_clientPort = port;
}

void TK3vLink::UnbindClient() noexcept {
  m_clientId = 0;
  m_clientPort = 0;
}

TClientConnection* TK3vLink::BoundConnection() const {
  if (m_clientId == 0) return nullptr;
  TListenThread* listener = GetAppComm()->listener;
  return listener != nullptr ? listener->FindClient(m_clientId, m_clientPort) : nullptr;
}

// ---- Processing ----

int32_t TK3vLink::ProcessClientPack(MessageStruct* block) {
  // The transient mark of a pack of the bound connection; processMessages puts the role back first.
  const uint32_t mark = (m_linkFlags & CLI_MODE) != 0 ? ROLE_CLIENT_PACK : ROLE_CLI_SRV;
  m_linkFlags = (m_linkFlags & ~ROLE_MASK) | mark;
  m_parkedLast = false;
  bool handled = false;
  const int32_t result = processMessages(block, handled);
  return m_parkedLast ? LK_PARKED : result;
}

int32_t TK3vLink::processMessages(MessageStruct* message, bool& handled) {
  if (message == nullptr) return TRpcServices::processMessages(message, handled);
  const uint32_t entryRole = m_linkFlags & ROLE_MASK;
  m_linkFlags = (m_linkFlags & ~ROLE_MASK) | m_ownRole;
  if (logger != nullptr && logger->IsKindEnabled(LogKind::TRACE)) TraceLinkMessage(message, entryRole);

  int32_t result = 0;
  m_forwarded = false;
  if (!(FromLibrary(message) && IsLibraryReport(message))) {
    result = (m_linkFlags & DC) != 0 ? DirectTable(message, entryRole, handled)
                                     : GatewayTable(message, entryRole, handled);
  }
  if (!authenticated) {
    SetActivity(0);
    PostToWindow(WMS_TRAY_REFRESH, 0, 0);
  }
  if (result != 0 && result != LK_PARKED && logger != nullptr)
    logger->Log("processMessages error = " + Messages::GetMessageText(result), LogKind::ERRORS);
  const int32_t baseResult = TRpcServices::processMessages(message, handled);
  // A relayed remote command is no function of this link's own table: processed, not "not processed".
  return m_forwarded && baseResult == ERR_COMMAND_NOT_PROCESSED ? 0 : baseResult;
}

int32_t TK3vLink::GatewayTable(MessageStruct* message, uint32_t role, bool& handled) {
  int32_t result = 0;
  switch (role) {
    case ROLE_CLI_GATEWAY:  // a pack from the gateway
      if (authenticated) return Forward(message, TTarget::BoundClient, kTowardLocal);
      MatchRpcName(RPC_SIGNAL_SERVER_READY, message, result, handled, &TK3vLink::OnGatewayReadyForClient);
      if (result != 0) RestartLater(RESTART_LOST_MS, result);
      return 0;
    case ROLE_CLIENT_PACK:  // a pack of the local client
      if (authenticated) return Forward(message, TTarget::ThisTransport, kTowardRemote);
      return 0;               // discarded before the tunnel stands
    case ROLE_SRV_GATEWAY: {  // a pack from the gateway
      if (authenticated) return Forward(message, TTarget::Peer, kTowardRemote);
      MatchRpcName(RPC_SIGNAL_SERVER_READY, message, result, handled, &TK3vLink::OnGatewayReadyForServer);
      if (result != 0) {
        // A waiting gateway link whose connection went during its registration costs only its own
        // pair, as its loss does at any other moment: the loss report on its way removes the pair
        // (the link manager's OnLinkLost). The result is only logged then.
        if (ConnectionGone()) return result;
        RestartLater(RESTART_LOST_MS, result);
        return 0;
      }
      // A refused client plug costs only its own pair (OnPlugAuthRequest drops it): the result is
      // logged, nothing restarts.
      MatchRpcName(RPC_PLUG_AUTH_AWAITED, message, result, handled, &TK3vLink::OnPlugAuthRequest);
      return result;
    }
    case ROLE_SRV_TARGET:  // a pack from the target server
      if (authenticated) return Forward(message, TTarget::Peer, kTowardRemote);
      MatchRpcName(RPC_SIGNAL_SERVER_READY, message, result, handled, &TK3vLink::OnTargetReady);
      return result;  // the handler schedules its own restart
    default:
      return LK_INVALID_STATE;
  }
}

int32_t TK3vLink::DirectTable(MessageStruct* message, uint32_t role, bool& handled) {
  int32_t result = 0;
  switch (role) {
    case ROLE_CLIENT_PACK:  // client plug: a pack of the local client
      if (authenticated) return Forward(message, TTarget::ThisTransport, kTowardLocal);
      return 0;  // discarded
    case ROLE_CLI_SRV:
      if ((m_linkFlags & CLI_MODE) != 0) {  // client plug: a pack from the server plug
        if (authenticated) return Forward(message, TTarget::BoundClient, kTowardLocal);
        MatchRpcName(RPC_SIGNAL_SERVER_READY, message, result, handled, &TK3vLink::OnServerPlugReady);
        if (result != 0) RestartLater(RESTART_LOST_MS, result);
        return 0;
      }
      // Server plug: a pack of the bound client plug, to the target once that connection
      // authenticated itself.
      if (authenticated) return Forward(message, TTarget::ThisTransport, kTowardRemote);
      MatchRpcName(RPC_PLUG_AUTH_AWAITED, message, result, handled, &TK3vLink::OnDirectPlugAuthRequest);
      return result;
    case ROLE_SRV_TARGET:  // a pack from the target server
      if (authenticated) return Forward(message, TTarget::BoundClient, kTowardRemote);
      MatchRpcName(RPC_SIGNAL_SERVER_READY, message, result, handled, &TK3vLink::OnTargetReadyDirect);
      return result;
    default:
      return LK_INVALID_STATE;
  }
}

void TK3vLink::MatchRpcName(const char* name, MessageStruct* message, int32_t& result, bool& handled,
                            THandler handler) {
  if (handled || message == nullptr) return;
  const DataPack* pack = PackOf(message);
  if (pack->command != sctRemoteCommand) return;
  workText = UpperName(PackName(*pack));  // within the field's 32 bytes
  if (workText != UpperName(name)) return;
  handled = true;
  // An awaited call that comes again while its handler still runs (inside its progress display)
  // is not served twice.
  if (m_inHandshake) return;
  m_inHandshake = true;
  result = (this->*handler)(message);
  m_inHandshake = false;
}

// ---- Forwards ----

int32_t TK3vLink::Forward(MessageStruct* message, TTarget target, int32_t activity) {
  m_forwarded = true;
  auto& queue = m_parked[static_cast<size_t>(target)];
  // Behind packs that wait already, or at a destination that holds its share: parked, in order.
  if (!queue.empty() || DestinationFull(target)) {
    const bool local = !FromLibrary(message);
    TParked parked{message, local, activity, {}};
    std::memcpy(parked.name, PackOf(message)->name, PACK_NAME_SIZE);
    if (!local) TakeOverMessage(message);
    queue.push_back(parked);
    m_parkedLast = true;
    return LK_PARKED;
  }
  const int32_t result = Deliver(message, target);
  SetActivity(result == 0 ? activity : 0);
  return result;
}

int32_t TK3vLink::Deliver(MessageStruct* message, TTarget target) {
  switch (target) {
    case TTarget::BoundClient: {
      TClientConnection* connection = BoundConnection();
      if (connection == nullptr) return LK_NO_CLIENT_OBJECT;
      return connection->SendCopyToClient(message);
    }
    case TTarget::ThisTransport:
      return SendThroughTransport(message);
    case TTarget::Peer:
      return peer != nullptr ? peer->SendThroughTransport(message) : LK_NO_CLIENT_OBJECT;
  }
  return LK_NO_CLIENT_OBJECT;
}

bool TK3vLink::ConnectionGone() const {
  IRlxTransport* transport = Transport();
  if (transport == nullptr) return false;
  const int32_t linkState = transport->GetLinkState();
  return linkState == SS_IDLE || linkState == SS_ERROR;
}

bool TK3vLink::DestinationFull(TTarget target) const {
  switch (target) {
    case TTarget::BoundClient:
      return ClientSendQueueFull(BoundConnection());
    case TTarget::ThisTransport:
      return TransportSendQueueFull(Transport());
    case TTarget::Peer:
      return peer != nullptr && TransportSendQueueFull(peer->Transport());
  }
  return false;
}

size_t TK3vLink::ResumeParked(TTarget target) {
  auto& queue = m_parked[static_cast<size_t>(target)];
  size_t sent = 0;
  while (!queue.empty() && !DestinationFull(target)) {
    TParked parked = queue.front();
    queue.pop_front();
    std::memcpy(PackOf(parked.block)->name, parked.name, PACK_NAME_SIZE);
    const int32_t result = Deliver(parked.block, target);
    SetActivity(result == 0 ? parked.activity : 0);
    if (result != 0 && logger != nullptr)
      logger->Log("processMessages error = " + Messages::GetMessageText(result), LogKind::ERRORS);
    GiveBackParked(parked);
    ++sent;
  }
  return sent;
}

void TK3vLink::GiveBackParked(TParked& parked) {
  if (parked.local) {
    (void)ReturnClientMessage(GetMessagesMan(), parked.block);
  } else if (Transport() != nullptr) {
    (void)ReleaseMessage(parked.block);
  } else {
    (void)Manager()->ReleasePoolMessage(parked.block);
  }
  parked.block = nullptr;
}

int32_t TK3vLink::SendThroughTransport(MessageStruct* message) {
  IRlxTransport* transport = Transport();
  if (transport == nullptr) return RPC_NOT_ESTABLISHED;
  uint8_t* ext = message->ext_buf;
  const int32_t result = transport->SendWithPlugReply(message, 0, 0);
  // The send copied the extended data and detached it from the block: it is freed exactly once, here.
  if (ext != nullptr && message->ext_buf == nullptr) FreeExtBuffer(ext);
  return result;
}

// ---- Posts and logs ----

void TK3vLink::PostToWindow(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const {
  (void)Platform::PostMessage(OwnerWindow(), msg, wParam, lParam);
}

void TK3vLink::RestartLater(int32_t delayMs, int32_t code) const {
  PostToWindow(WMS_PLUG_ERROR, static_cast<Platform::WPARAM>(static_cast<uint32_t>(code)), 0);
  PostToWindow(WMS_PLUG_STOP, 0, 0);
  PostToWindow(WMS_PLUG_RESTART_TIMER, static_cast<Platform::WPARAM>(delayMs), 0);
}

void TK3vLink::SetActivity(int32_t value) const {
  if (m_linkMan != nullptr) m_linkMan->SetActivity(value);
}

void TK3vLink::TraceLinkMessage(const MessageStruct* message, uint32_t role) {
  if (logger == nullptr) return;
  const DataPack* pack = PackOf(message);
  const char* mode = (m_linkFlags & SRV_MODE) != 0 ? "SRV_MODE" : "CLI_MODE";
  const char* access = (m_linkFlags & DC) != 0 ? "DC" : "WC";
  char line[256];
  if (pack->command == sctRemoteCommand) {
    const std::string name = PrintableText(PackName(*pack));
    std::snprintf(line, sizeof line, "S%d: %s:%s Recebido do %s RPC: %s", Index(), mode, access,
                  RoleTraceText(role), name.c_str());
  } else {
    std::snprintf(line, sizeof line, "S%d: %s:%s Recebido do %s pacote: %s", Index(), mode, access,
                  RoleTraceText(role), CommandKindName(pack->command));
  }
  logger->LogChars(line, LogKind::ALL);
}

int32_t TK3vLink::CountServerTransports() const {
  int32_t count = 0;
  for (int32_t index = 0; index < SERVER_TRANSPORT_PLACES; ++index)
    count += Manager()->TransportAt(index) != nullptr;
  return count;
}
