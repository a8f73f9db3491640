// TK3VLinkMan: the pairs of links, the restart policy, the traffic indicator and the keep-alive.
#include "Sources/lkLinkMan.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "SharedSrc/rlxPack.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/cfUsers.h"
#include "Sources/lkK3vLink.h"
#include "Sources/mdDebugLog.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"

using namespace WindowMessages;

namespace {

// Keeps the plug's pairs of links and turns events of the transport library and the local listener
// into building, binding, resuming or removing them. createNewPlug makes the links and MakeLink
// hooks their callbacks, through which state changes, losses and drained queues come back here and
// are matched to a link by table index or address. A server plug connects its target link at once,
// a client plug connects only when onNewClient binds a local client. A pair in use is only marked
// while m_processing is above 0 and is destroyed by LeaveProcessing; stops, restarts and new pairs
// are posted to the main window instead of run in place.
TK3VLinkMan* g_linkMan = nullptr;

// dynamic_cast gives null for an item of another class as well as for no item, so callers must
// test the result.
template <class T>
T* ItemOfType(int32_t type) {
  return dynamic_cast<T*>(FindItemById(GetBaseMan()->FindItemIdByType(type)));
}

Platform::HWND PlugWindow() {
  return GetBaseMan()->MainWindow();
}

// The format must take exactly one int; the text is cut at 255 characters.
std::string Formatted(const char* format, int32_t value) {
  char text[256];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

TProjectInfo* PlugProject() {
  return ItemOfType<TProjectInfo>(ITEM_TYPE_PROJECT);
}

TServerConfig* PlugSettings() {
  return ItemOfType<TServerConfig>(ITEM_TYPE_SERVER_CONFIG);
}

TCustomXItem* PlugUsers() {
  return ItemOfType<TCustomXItem>(ITEM_TYPE_USERS);
}

TK3VLinkMan* GetLinkMan() {
  if (g_linkMan == nullptr) g_linkMan = new TK3VLinkMan();
  return g_linkMan;
}

void FreeLinkMan() {
  TK3VLinkMan* linkMan = g_linkMan;
  assert(linkMan == nullptr || !linkMan->Processing());
  // Cleared before the delete, so that CurrentLinkMan gives null, not a half-destroyed manager, to
  // whatever runs during the destructor.
  g_linkMan = nullptr;
  delete linkMan;
}

TK3VLinkMan* CurrentLinkMan() noexcept {
  return g_linkMan;
}

// ---- Life ----

TK3VLinkMan::TK3VLinkMan() = default;

// Destroys the pairs directly, without looking at the processing count, which is why FreeLinkMan
// asserts that no message is being processed.
TK3VLinkMan::~TK3VLinkMan() {
  while (!m_pairs.empty()) DestroyPair(m_pairs.front().get());
  TServerTransportManager* manager = GetTransportManager();
  if (manager->IsLoaded()) manager->Interface()->DestroyAllTransports();
  SetActivity(0);
}

void TK3VLinkMan::Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const {
  (void)Platform::PostMessage(PlugWindow(), msg, wParam, lParam);
}

void TK3VLinkMan::Log(const std::string& text, uint32_t kind) const {
  if (TDebugEventLogger* logger = AppLogger()) logger->Log(text, kind);
}

void TK3VLinkMan::LogResult(const char* what, int32_t result) const {
  if (result != 0) Log(std::string(what) + " error = " + Messages::GetMessageText(result), LogKind::ERRORS);
}

int32_t TK3VLinkMan::CountServerTransports() {
  const TServerTransportManager* manager = GetTransportManager();
  int32_t count = 0;
  for (int32_t index = 0; index < SERVER_TRANSPORT_PLACES; ++index)
    count += manager->TransportAt(index) != nullptr;
  return count;
}

std::unique_ptr<TK3vLink> TK3VLinkMan::MakeLink(const char* name, uint32_t flags) {
  auto link = std::make_unique<TK3vLink>(GetTransportManager(), PlugWindow(), name);
  // Leaving here destroys the half-made link through its unique_ptr, before any callback is
  // attached.
  if (link->Index() < 0 || link->Transport() == nullptr) return nullptr;  // the table is full
  link->SetLinkFlags(flags);
  link->SetLinkManager(this);
  // The callbacks hold a bare pointer to the manager, which works because the manager owns the
  // links and destroys them first. They pass an index, not the link, so a link already taken out
  // of m_pairs is simply not found.
  link->OnStateChange = [this](int32_t index, int32_t state) { OnLinkStateChanged(index, state); };
  link->OnDisconnected = [this](int32_t index, TServerTransport*) { OnLinkLost(index); };
  link->OnConnectFailed = [this](int32_t index, TServerTransport*) { OnLinkLost(index); };
  link->OnSendQueueDrained = [this](int32_t, TServerTransport* transport) { OnTransportDrained(transport); };
  return link;
}

// ---- Building ----

int32_t TK3VLinkMan::createNewPlug(TProjectInfo* project) {
  // The pair stays in the list even when creation fails below, so walks over m_pairs must expect
  // both links to be null.
  m_pairs.push_back(std::make_unique<LinkPair>());
  LinkPair& pair = *m_pairs.back();
  int32_t result = LM_CREATE_FAILED;
  if (project == nullptr || !GetTransportManager()->IsLoaded()) {
    LogResult("createNewPlug", result);
    return result;
  }
  const TProjectInfo::ProjectRecord& record = project->Record();
  // Examples of the flags built from this: a client plug gets 0x1210 through the gateway and
  // 0x2202 directly; a server plug's target link gets 0x1101 through the gateway and 0x2101
  // directly, and its gateway link 0x1120.
  const uint32_t access = record.accessResource == 1 ? WC : DC;
  if (record.plugMode == 0) {
    pair.remoteLink =
        MakeLink(LINK_NAME_CLIENT, access | CLI_MODE | (access == WC ? ROLE_CLI_GATEWAY : ROLE_CLI_SRV));
    if (pair.remoteLink != nullptr) {
      if (TServerConfig* settings = PlugSettings()) {
        settings->Data().listenPort = record.clientListenPort;
        settings->Data().effectiveListenPort = record.clientListenPort;
        // The message carries the settings item's address, so the item must still exist when the
        // message is handled. No connection is made yet: that waits for onNewClient.
        Post(WMS_SWITCH_LISTENING, 1, reinterpret_cast<Platform::LPARAM>(settings));
      }
      Log(Formatted("Modo Cliente: ativada porta %d de escuta para cliente", record.clientListenPort),
          LogKind::EVENTS);
      result = 0;
    }
  } else if (record.plugMode == 1) {
    pair.targetLink = MakeLink(LINK_NAME_TARGET, access | SRV_MODE | ROLE_SRV_TARGET);
    if (access == WC && pair.targetLink != nullptr) {
      pair.remoteLink = MakeLink(LINK_NAME_SERVER_GATEWAY, WC | SRV_MODE | ROLE_SRV_GATEWAY);
      if (pair.remoteLink == nullptr) {
        // A gateway pair is complete or not made at all: without its target link the block below
        // is skipped and LM_CREATE_FAILED is returned.
        pair.targetLink.reset();
      } else {
        pair.targetLink->peer = pair.remoteLink.get();
        pair.remoteLink->peer = pair.targetLink.get();
      }
    }
    if (pair.targetLink != nullptr) {
      char text[256];
      std::snprintf(text, sizeof text, "Modo Servidor: ativada conex\xe3o com servidor em: %s:%d",
                    record.targetServerAddress.c_str(), record.targetServerPort);
      Log(text, LogKind::EVENTS);
      // Only the target link is connected here; the gateway link of the pair is left unconnected
      // by this function.
      result = ConnectToServer(pair.targetLink.get(), record.targetServerAddress, record.targetServerPort);
    }
  }
  LogResult("createNewPlug", result);
  return result;
}

int32_t TK3VLinkMan::onNewClient(uint32_t clientId) {
  const auto id = static_cast<uint16_t>(clientId);
  const TProjectInfo* project = PlugProject();
  int32_t result = LM_NO_PROJECT;
  // Local connections are always served by the link at place 0 of the transport table, whichever
  // pair holds it.
  TK3vLink* link = project != nullptr ? FindLinkByServer(0) : nullptr;
  TListenThread* listener = GetAppComm()->listener;
  // Preset for the cases where no branch below runs: no link at place 0 gives LM_NO_BASE, while a
  // link without a listener or a mode flag gives LM_INVALID_BASE.
  if (project != nullptr) result = link == nullptr ? LM_NO_BASE : LM_INVALID_BASE;
  if (link != nullptr && listener != nullptr && (link->LinkFlags() & (SRV_MODE | CLI_MODE)) != 0) {
    const TProjectInfo::ProjectRecord& record = project->Record();
    const bool serverPlug = (link->LinkFlags() & SRV_MODE) != 0;
    const auto port = static_cast<uint16_t>(serverPlug ? record.serverPortForDc : record.clientListenPort);
    // Asks for the connection as it exists now, not for the stored id, so a binding whose
    // connection has gone does not block a new client.
    if (link->BoundConnection() != nullptr) {
      // One connection at a time: the one bound goes on, the new one is removed.
      (void)listener->RemoveClientFromPort(id, port);
      Log(Formatted("Tentativa de conex\xe3o de mais de um cliente na porta %d.", port), LogKind::WARNING);
      result = 0;
    } else if (serverPlug) {
      // A client plug: it relays only once its own "plug2plugAuth" succeeded.
      link->BindClient(id, port);
      // The link may still be authenticated from the previous client plug; without this the new
      // one's packs would be relayed unchecked.
      link->authenticated = false;
      (void)listener->SignalServerReady(id, link->targetType, link->targetVersion);
      result = 0;
    } else {
      // Bound before connecting, so the client is already known when the link's first messages
      // arrive.
      link->BindClient(id, port);
      result = (link->LinkFlags() & WC) != 0
                   ? ConnectToServer(link, record.k3vUrl, record.k3vPort)
                   : ConnectToServer(link, record.serverPlugAddress, record.serverPlugPort);
    }
  }
  LogResult("onNewClient", result);
  return result;
}

int32_t TK3VLinkMan::ConnectToServer(TK3vLink* link, const std::string& host, int32_t port) {
  if (link == nullptr) return LM_NO_SERVER_LINK;
  // A host cut to fit would be another host; the library takes ports of 16 bits.
  if (host.size() > LM_HOST_CAPACITY || port < 1 || port > 65535) return LM_BAD_ADDRESS;
  const TServerConfig* settings = PlugSettings();
  TServerLinks* links = settings != nullptr ? settings->Data().serverLinks : nullptr;
  if (links == nullptr) return LM_NO_SERVER_LINK;
  const TServerTransportManager* manager = GetTransportManager();
  for (int index = 0; index < links->ChildCount(); ++index) {
    auto* serverLink = dynamic_cast<TServerLink*>(links->ChildAt(index));
    // A server link counts as in use when some transport in the table carries its name, so each
    // transport gets a record of its own.
    if (serverLink == nullptr || manager->FindTransportByName(serverLink->Name()) != nullptr) continue;
    ServerConnectionStruct& record = serverLink->Connection();
    // The copy brings no terminator, so the zeroes end the text. Writing "ab" over "server"
    // without them would leave "abrver".
    std::memset(record.host_name, 0, sizeof record.host_name);
    std::memcpy(record.host_name, host.data(), host.size());
    record.portNumber = port;
    return link->ConnectServerLink(serverLink);
  }
  return LM_NO_SERVER_LINK;
}

// ---- Pairs ----

LinkPair* TK3VLinkMan::PairOf(const TK3vLink* link) const {
  // The null test matters: a pair with only one link holds a null pointer, which would otherwise
  // match a null argument.
  for (const auto& pair : m_pairs)
    if (link != nullptr && (pair->targetLink.get() == link || pair->remoteLink.get() == link))
      return pair.get();
  return nullptr;
}

void TK3VLinkMan::RemoveLinkPair(LinkPair* pair) {
  if (pair == nullptr) return;
  if (m_processing > 0) {
    // The pair stays in m_pairs until LeaveProcessing; look-ups by client, by idle gateway link
    // and by connected state skip it, while FindLinkByServer still finds it.
    pair->doomed = true;
    m_removalPending = true;
    return;
  }
  DestroyPair(pair);
}

void TK3VLinkMan::RemovePairOf(const TK3vLink* link) {
  RemoveLinkPair(PairOf(link));
}

void TK3VLinkMan::DestroyPair(LinkPair* pair) {
  const auto it =
      std::find_if(m_pairs.begin(), m_pairs.end(), [pair](const auto& p) { return p.get() == pair; });
  if (it == m_pairs.end()) return;
  // Taken out of the list before its links are destroyed, so reports that arrive while a link
  // disconnects no longer find it.
  std::unique_ptr<LinkPair> owned = std::move(*it);
  m_pairs.erase(it);
  // Both peer pointers go first, so neither link can reach the other while one of them is being
  // destroyed.
  if (owned->targetLink != nullptr) owned->targetLink->peer = nullptr;
  if (owned->remoteLink != nullptr) owned->remoteLink->peer = nullptr;
  owned->targetLink.reset();
  owned->remoteLink.reset();
}

bool TK3VLinkMan::LeaveProcessing() {
  assert(m_processing > 0);
  // An inner end returns false and leaves the noted stop in place for the outermost one to report.
  if (--m_processing > 0) return false;
  if (m_removalPending) {
    m_removalPending = false;
    // The index stays put after a removal because the next pair moves into that place. With A, B
    // and C where B and C are doomed, both are removed at index 1.
    for (size_t index = 0; index < m_pairs.size();) {
      if (m_pairs[index]->doomed) {
        DestroyPair(m_pairs[index].get());
      } else {
        ++index;
      }
    }
  }
  // Read and cleared together, so one request to stop is reported once.
  const bool stop = m_stopDeferred;
  m_stopDeferred = false;
  return stop;
}

// ---- Look-ups ----

bool TK3VLinkMan::AnyLinkConnected() const {
  for (const auto& pair : m_pairs) {
    if (pair->doomed) continue;
    if ((pair->targetLink != nullptr && pair->targetLink->IsConnected()) ||
        (pair->remoteLink != nullptr && pair->remoteLink->IsConnected()))
      return true;
  }
  return false;
}

TK3vLink* TK3VLinkMan::FindLinkByServer(int32_t index) const {
  for (const auto& pair : m_pairs) {
    if (pair->targetLink != nullptr && pair->targetLink->Index() == index) return pair->targetLink.get();
    if (pair->remoteLink != nullptr && pair->remoteLink->Index() == index) return pair->remoteLink.get();
  }
  return nullptr;
}

LinkPair* TK3VLinkMan::FindLinkPairByServer(int32_t index) const {
  return PairOf(FindLinkByServer(index));
}

TK3vLink* TK3VLinkMan::FindLinkByClient(uint16_t clientId) const {
  // 0 marks an unbound link, so looking it up would match the first link without a client.
  if (clientId == 0) return nullptr;
  for (const auto& pair : m_pairs) {
    if (pair->doomed) continue;
    for (TK3vLink* link : {pair->targetLink.get(), pair->remoteLink.get()})
      if (link != nullptr && link->ClientId() == clientId) return link;
  }
  return nullptr;
}

TK3vLink* TK3VLinkMan::FindIdleGatewayLink() const {
  for (const auto& pair : m_pairs) {
    const TK3vLink* link = pair->remoteLink.get();
    // A waiting link is one that is connected but not yet authenticated for a client plug.
    if (!pair->doomed && link != nullptr && link->IsConnected() && !link->authenticated)
      return pair->remoteLink.get();
  }
  return nullptr;
}

// ---- Activity ----

void TK3VLinkMan::SetActivity(int32_t value) {
  // A repeated value does nothing, so steady traffic neither posts refreshes nor touches the
  // timer.
  if (value != m_activity) {
    if (value != 0) {
      if (m_activityTimer == nullptr) {
        m_activityTimer = std::make_unique<Platform::TTimer>();
        // Posts instead of calling SetActivity(0), which would destroy the timer inside its own
        // handler.
        m_activityTimer->OnTimer = [] {
          (void)Platform::PostMessage(PlugWindow(), WMS_PLUG_ACTIVITY_RESET, 0, 0);
        };
      }
      m_activityTimer->SetInterval(LM_ACTIVITY_RESET_MS);  // the same interval keeps the count
    } else {
      m_activityTimer.reset();
    }
    PostTrayRefresh();
  }
  m_activity = value;
}

void TK3VLinkMan::PostTrayRefresh() {
  // The flag stays set until TrayRefreshed is called; until then further requests merge into the
  // one waiting.
  if (m_trayRefreshPending) return;
  m_trayRefreshPending = true;
  Post(WMS_TRAY_REFRESH, 0, 0);
}

// ---- Callbacks ----

void TK3VLinkMan::OnLinkStateChanged(int32_t index, int32_t state) {
  const TProjectInfo* project = PlugProject();
  if (project == nullptr) return;
  TK3vLink* link = FindLinkByServer(index);
  if (link != nullptr) {
    link->SetLinkState(state);
    // On a server plug, losing either side ends the authentication of both links, so nothing is
    // relayed until the start-up calls have run again.
    if (project->IsServerPlug() &&
        (state == SS_IDLE || state == SS_ERROR || state == SS_WAITING_CONNECTION)) {
      link->authenticated = false;
      if (link->peer != nullptr) link->peer->authenticated = false;
    }
  }
  const TServerTransport* transport = GetTransportManager()->TransportAt(index);
  TDebugEventLogger* logger = AppLogger();
  if (transport != nullptr && logger != nullptr && logger->IsKindEnabled(LogKind::EVENTS)) {
    const std::string name = transport->Link() != nullptr ? transport->Link()->Name() : std::string();
    logger->Log("Server: " + name + ", state: " + Messages::GetMessageText(SocketStateTextId(state)),
                LogKind::EVENTS);
  }
  PostTrayRefresh();
}

void TK3VLinkMan::OnLinkLost(int32_t index) {
  if (PlugProject() == nullptr) return;
  TK3vLink* link = FindLinkByServer(index);
  if (link == nullptr) {
    Log(Formatted("Conex\xe3o perdida sem link associado. Server ref = %d", index), LogKind::ERRORS);
    return;
  }
  // Set before the policy below, so that look-ups made from here on no longer see the link as
  // connected.
  link->SetLinkState(SS_ERROR);
  if (const TServerLink* serverLink = link->Link()) {
    char text[400];
    std::snprintf(text, sizeof text, "Conex\xe3o com %s (%.127s:%d) perdida", serverLink->Name().c_str(),
                  serverLink->Connection().host_name, serverLink->Connection().portNumber);
    Log(text, LogKind::WARNING);
  }
  LinkPair* pair = PairOf(link);
  if (pair != nullptr && pair->doomed) return;  // its pair goes anyway
  switch (link->Role()) {
    case ROLE_SRV_TARGET:
      ScheduleRestart(index, RESTART_LOST_MS, LM_LOST_TARGET);
      break;
    case ROLE_CLI_SRV:
      ScheduleRestart(index, RESTART_LOST_MS, LM_LOST_SERVER_PLUG);
      break;
    case ROLE_CLI_GATEWAY:
      ScheduleRestart(index, RESTART_LOST_MS, LM_LOST_GATEWAY);
      break;
    case ROLE_SRV_GATEWAY: {
      // Only this client plug's pair goes; the other tunnels go on.
      const int32_t count = CountServerTransports();
      // With all 32 places taken there was no room for a waiting pair; removing this one frees
      // places, so a new pair is requested.
      if (count == SERVER_TRANSPORT_PLACES) Post(WMS_CREATE_NEW_PLUG, 0, 0);
      // The lost pair's links still hold their places and are subtracted below. With two full
      // pairs, 4 minus 2 leaves 2 and the plug goes on; with one pair nothing is left and it
      // restarts.
      int32_t left = count;
      if (pair != nullptr) {
        for (const TK3vLink* l : {pair->targetLink.get(), pair->remoteLink.get()})
          if (l != nullptr && GetTransportManager()->TransportAt(l->Index()) == l) --left;
      }
      // Comes before the removal because ScheduleRestart logs the reason only while the table
      // still holds a transport at this index.
      if (left <= 0) ScheduleRestart(index, RESTART_LAST_PAIR_MS, LM_LOST_GATEWAY);
      RemoveLinkPair(pair);
      break;
    }
    default:
      ScheduleRestart(index, RESTART_LOST_MS, LM_INVALID_CLIENT_STATE);
      break;
  }
}

void TK3VLinkMan::ScheduleRestart(int32_t index, int32_t delayMs, int32_t code) {
  TDebugEventLogger* logger = AppLogger();
  if (logger != nullptr && logger->IsKindEnabled(LogKind::EVENTS) &&
      GetTransportManager()->TransportAt(index) != nullptr) {
    char text[400];
    std::snprintf(text, sizeof text, "Plug ser\xe1 reiniciado em %d seg devido a: %s", delayMs / 1000,
                  Messages::GetMessageText(code).c_str());
    logger->LogChars(text, LogKind::EVENTS);
  }
  // Going through uint32_t keeps a negative code from being sign-extended in a wider WPARAM. The
  // order of the three posts matters: reason, stop, then the timer, which so starts after the
  // stop.
  Post(WMS_PLUG_ERROR, static_cast<Platform::WPARAM>(static_cast<uint32_t>(code)), 0);
  Post(WMS_PLUG_STOP, 0, 0);
  Post(WMS_PLUG_RESTART_TIMER, static_cast<Platform::WPARAM>(delayMs), 0);
}

// ---- Local connections ----

bool TK3VLinkMan::ReleaseClient(uint16_t clientId) {
  // A connection that onNewClient turned away was never bound, so its end returns false and does
  // not restart the plug.
  TK3vLink* link = FindLinkByClient(clientId);
  if (link == nullptr) return false;
  link->UnbindClient();
  return true;
}

// ---- Keep-alive ----

TK3VLinkMan::TKeepAlive TK3VLinkMan::KeepAlive() {
  if (TK3vLink* idle = FindIdleGatewayLink()) {
    if (idle->CallKeepAlive() == 0) return TKeepAlive::Called;
    Log("Conex\xe3o removida por inatividade do K3V Server.", LogKind::ERRORS);
    return TKeepAlive::Failed;
  }
  // A waiting pair on its way (its gateway link is not connected yet), or no room for one.
  for (const auto& pair : m_pairs) {
    const TK3vLink* link = pair->remoteLink.get();
    // Connected waiting links were handled above, so an unauthenticated link found here is still
    // connecting.
    if (!pair->doomed && link != nullptr && !link->authenticated) return TKeepAlive::Waiting;
  }
  // 16 full pairs fill the 32 places, and no waiting pair can be added until one goes.
  if (CountServerTransports() >= SERVER_TRANSPORT_PLACES) return TKeepAlive::Waiting;
  Log("Falha ao obter a conex\xe3o aguardando pelo cliente.", LogKind::ERRORS);
  Post(WMS_CREATE_NEW_PLUG, 0, 0);
  return TKeepAlive::NewPair;
}

// ---- Flow control ----

void TK3VLinkMan::OnTransportDrained(const TServerTransport* transport) {
  for (const auto& pair : m_pairs) {
    for (TK3vLink* link : {pair->targetLink.get(), pair->remoteLink.get()}) {
      if (link == nullptr || link != transport) continue;
      (void)link->ResumeParked(TK3vLink::TTarget::ThisTransport);
      // Packs bound for this transport may also be parked on the other link of the pair, which
      // feeds it, so that queue is resumed too.
      if (link->peer != nullptr) (void)link->peer->ResumeParked(TK3vLink::TTarget::Peer);
      return;
    }
  }
}

void TK3VLinkMan::OnClientDrained(uint16_t clientId) {
  // An id that no link is bound to, 0 included, has nothing parked and is ignored.
  if (TK3vLink* link = FindLinkByClient(clientId)) (void)link->ResumeParked(TK3vLink::TTarget::BoundClient);
}
