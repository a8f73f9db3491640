// The listener with its port table, and the listen thread's listening and removals. The senders
// are in mdListenSenders.cpp.
#include "Sources/Threads/mdListenThread.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "Platform/pfSocket.h"
#include "Sources/cfServerConfig.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"

using namespace WindowMessages;

namespace {
// Idle limits are counted in ticks, and this factor fits a tick of 1000 ms: 5 minutes become 300
// ticks. With another idleTickMs the real time shrinks or stretches in proportion.
constexpr int64_t kTicksPerMinute = 60;
constexpr int32_t kMsgListeningOn = 45010;    // "Ethernet server interface enabled"
constexpr int32_t kMsgListeningOff = 45011;   // "Ethernet server interface disabled"
constexpr int32_t kMsgListeningFail = 45012;  // "Fail to enable ethernet server interface: "
}  // namespace

// Loopback can be reached from this machine only; any other scope listens on all IPv4 interfaces.
uint32_t ListenBindAddress(TListenScope scope) noexcept {
  return scope == TListenScope::LocalClients ? Platform::INADDR_LOOPBACK_V4 : Platform::INADDR_ANY_V4;
}

// ---------------------------------------------------------------------------------------------
// Client ids and idle counts

uint16_t TClientIdAllocator::Allocate() noexcept {
  // The search starts after the id given out last, so a released id rests until the round comes
  // back to it. With m_last at 5 and 6 in use, the result is 7; after LAST it goes on at FIRST.
  uint16_t id = m_last;
  for (uint32_t tried = 0; tried < LAST; ++tried) {
    id = id >= LAST ? FIRST : static_cast<uint16_t>(id + 1);
    if (!m_used.test(id)) {
      m_used.set(id);
      m_last = id;
      return id;
    }
  }
  // No id is free. 0 is not a valid client id, and SEV_CREATE_CLIENT refuses the connection on it.
  return 0;
}

void TClientIdAllocator::Release(uint16_t id) noexcept {
  m_used.reset(id);
}

// Counts the ticks without clients and tells whether the limit was already reached before this
// tick. With a limit of 2 the idle ticks give false, false, true, and true from then on; one tick
// with a client starts again at 0.
bool AdvancePortIdle(TPortIdle& idle, bool hasClients) noexcept {
  // A limit of 0 means the port never counts as idle, which also keeps OnIdleTick from ever
  // finding all ports idle.
  if (hasClients || idle.limit <= 0) {
    idle.count = 0;
    return false;
  }
  if (idle.count >= idle.limit) {  // idle on this tick and on every later one
    idle.count = idle.limit;
    return true;
  }
  ++idle.count;
  return false;
}

// ---------------------------------------------------------------------------------------------
// TRlxServerSocket: life and the table

TRlxServerSocket::TRlxServerSocket(TMessagesMan* man, const std::string& name, Platform::HWND window,
                                   int32_t idleTickMs)
    : TRlxCustomServerSocket(man, name), m_window(window) {
  SetOnServerEvent(MakeSocketClosure<TRlxServerSocket, &TRlxServerSocket::OnServerSocketEvent>(this));
  SetOnTimer(MakeTimerClosure<TRlxServerSocket, &TRlxServerSocket::OnIdleTick>(this));
  SetTimerPeriod(idleTickMs);
}

TRlxServerSocket::~TRlxServerSocket() {
  // No server event or idle tick may run while the table is taken apart. TListenThread's
  // destructor has called Stop before, so a second call has to be harmless.
  Stop();
  TClientList doomed;
  {
    // The connections are only moved out under the lock. DestroyClients joins their threads and
    // takes the lock itself for each id, so it runs after this block.
    Platform::TLock lock(m_tableLock);
    for (auto& entry : m_ports)
      for (auto& client : entry->clients) doomed.push_back(std::move(client));
    m_ports.clear();
    for (auto& orphan : m_orphan) doomed.push_back(std::move(orphan));
    m_orphan.clear();
    m_handingOver = nullptr;
  }
  DestroyClients(doomed);
}

void TRlxServerSocket::SetOnPortIdle(TPortIdleClosure closure) {
  Platform::TLock lock(m_tableLock);
  m_onPortIdle = closure;
}

// The caller holds m_tableLock, and the entry may be used only as long as the lock is held. The
// first entry with the number wins.
TRlxServerSocket::PortEntry* TRlxServerSocket::EntryOfPort(uint16_t port) {
  for (auto& entry : m_ports)
    if (entry->port == port) return entry.get();
  return nullptr;
}

const TRlxServerSocket::PortEntry* TRlxServerSocket::EntryOfPort(uint16_t port) const {
  for (const auto& entry : m_ports)
    if (entry->port == port) return entry.get();
  return nullptr;
}

int32_t TRlxServerSocket::AddListenPort(uint16_t port, int32_t idleMinutes, TSocketClosure handler,
                                        uint32_t bindAddress) {
  assert(!IsSocketThread());
  auto entry = std::make_unique<PortEntry>();
  entry->handler = handler;
  entry->port = port;
  // Port 0 leaves the choice to the system; the mark lets SEV_LISTENING match the listener to this
  // entry and write the real number into it.
  entry->portChosen = port == 0;
  // The product is formed in 64 bits and then clamped. A negative number of minutes becomes 0,
  // which is never idle; 35791395 minutes would give 2147483700 ticks and are held at 2147483647.
  entry->idle.limit = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{idleMinutes} * kTicksPerMinute, 0, std::numeric_limits<int32_t>::max()));
  PortEntry* added = entry.get();
  {
    Platform::TLock lock(m_tableLock);
    // The entry must be in the table before ListenOnPort, because the listen thread may report
    // SEV_LISTENING before that call returns and closes a listener for which it finds no entry.
    m_ports.push_back(std::move(entry));
  }
  const int32_t result = ListenOnPort(port, bindAddress);
  if (result != 0) {
    Platform::TLock lock(m_tableLock);
    // The table was unlocked meanwhile, so added may be gone; it is compared with the entries and
    // not followed. A failed entry stays listed with its error until the port is removed.
    for (auto& e : m_ports)
      if (e.get() == added) e->error = result;
  }
  return result;
}

// Removes the port in two passes, since destroying connections needs the lock released: first the
// clients known now, then the entry with whatever was accepted in between. The listening socket is
// closed last.
int32_t TRlxServerSocket::RemoveListenPort(uint16_t port) {
  assert(!IsSocketThread());
  {
    Platform::TLock lock(m_tableLock);
    if (EntryOfPort(port) == nullptr) return LT_PORT_NOT_FOUND;
  }
  DropClientsOfPort(port);
  Platform::SOCKET socket = Platform::INVALID_SOCKET;
  TClientList doomed;
  {
    Platform::TLock lock(m_tableLock);
    // Looked up again because the table was unlocked while the clients were destroyed, and an
    // iterator or pointer from before would not be reliable.
    auto it = std::find_if(m_ports.begin(), m_ports.end(), [&](const auto& e) { return e->port == port; });
    if (it == m_ports.end()) return LT_PORT_NOT_FOUND;
    socket = (*it)->socket;
    (void)UnlinkClients(**it, 0, true, doomed);  // a connection accepted meanwhile goes with its port
    m_ports.erase(it);
  }
  DestroyClients(doomed);
  // With the entry gone, a connection that arrives before the close is refused.
  if (socket == Platform::INVALID_SOCKET) return 0;  // the port never listened
  return CloseServerSocket(socket);
}

// Takes one client, or with all every client, out of the entry and returns how many. The caller
// holds m_tableLock and passes doomed to DestroyClients after releasing it.
size_t TRlxServerSocket::UnlinkClients(PortEntry& entry, uint32_t clientId, bool all, TClientList& doomed) {
  size_t unlinked = 0;
  auto& clients = entry.clients;
  for (auto it = clients.begin(); it != clients.end();) {
    if (!all && (*it)->ClientId() != static_cast<uint16_t>(clientId)) {
      ++it;
      continue;
    }
    // The connection whose socket is being handed to it is destroyed by the listen thread once
    // the hand-over is done, never under its feet.
    if (it->get() == m_handingOver)
      m_orphan.push_back(std::move(*it));
    else
      doomed.push_back(std::move(*it));
    // The pointer at this place has been moved out already, so erasing destroys no connection. The
    // returned iterator is the next client, hence no increment on this path.
    it = clients.erase(it);
    ++unlinked;
    if (!all) break;
  }
  return unlinked;
}

// Port 0 searches all ports and stops at the first one that has the client; any other number
// limits the search to that port.
int32_t TRlxServerSocket::RemoveClientFromPort(uint32_t clientId, uint16_t port) {
  assert(!IsSocketThread());
  TClientList doomed;
  size_t unlinked = 0;
  {
    Platform::TLock lock(m_tableLock);
    for (auto& entry : m_ports) {
      if (port != 0 && entry->port != port) continue;
      unlinked = UnlinkClients(*entry, clientId, false, doomed);
      if (unlinked != 0 || port != 0) break;
    }
  }
  DestroyClients(doomed);
  // The same code stands for an unknown port and for an unknown client. A connection still in its
  // hand-over counts as removed, although the listen thread destroys it later.
  return unlinked != 0 ? 0 : LT_PORT_NOT_FOUND;
}

// The port itself stays in the table and goes on listening, so new clients may connect right after
// this.
void TRlxServerSocket::DropClientsOfPort(uint16_t port) {
  assert(!IsSocketThread());
  TClientList doomed;
  {
    Platform::TLock lock(m_tableLock);
    if (PortEntry* entry = EntryOfPort(port)) (void)UnlinkClients(*entry, 0, true, doomed);
  }
  DestroyClients(doomed);
}

void TRlxServerSocket::DropAllClients() {
  assert(!IsSocketThread());
  std::vector<uint16_t> ports;
  {
    Platform::TLock lock(m_tableLock);
    // The numbers are copied first because DropClientsOfPort takes the lock itself and joins
    // threads.
    for (const auto& entry : m_ports) ports.push_back(entry->port);
  }
  for (uint16_t port : ports) DropClientsOfPort(port);
}

// Must be called without m_tableLock: ReleaseClientId takes it, and the join may last.
void TRlxServerSocket::DestroyClients(TClientList& clients) {
  for (auto& client : clients) {
    if (client == nullptr) continue;
    // The id is read before the object goes and released only after it. Otherwise a new client
    // could get the id while the old connection still posts messages with it.
    const uint16_t id = client->ClientId();
    client.reset();  // stops and joins its thread
    ReleaseClientId(id);
  }
  clients.clear();
}

// ---------------------------------------------------------------------------------------------
// Look-ups

Platform::SOCKET TRlxServerSocket::PortSocket(uint16_t port) const {
  Platform::TLock lock(m_tableLock);
  const PortEntry* entry = EntryOfPort(port);
  // INVALID_SOCKET means either an unknown port or one that is not listening yet.
  return entry != nullptr ? entry->socket : Platform::INVALID_SOCKET;
}

// The caller holds the lock; the copied values may be out of date as soon as it is released.
void TRlxServerSocket::CopyEntry(const PortEntry& entry, TPortInfo* info) const {
  info->port = entry.port;
  info->socket = entry.socket;
  info->error = entry.error;
  info->clients = static_cast<int32_t>(entry.clients.size());
  info->idle = entry.idle;
}

bool TRlxServerSocket::FindPortEntry(uint16_t port, TPortInfo* info) const {
  Platform::TLock lock(m_tableLock);
  const PortEntry* entry = EntryOfPort(port);
  if (entry == nullptr) return false;
  CopyEntry(*entry, info);
  return true;
}

// The index is the place in the table at this moment, the same numbering that the idle closure
// gets. Removing an earlier port shifts it.
bool TRlxServerSocket::GetPortEntry(int32_t index, TPortInfo* info) const {
  Platform::TLock lock(m_tableLock);
  if (index < 0 || static_cast<size_t>(index) >= m_ports.size()) return false;
  CopyEntry(*m_ports[static_cast<size_t>(index)], info);
  return true;
}

int32_t TRlxServerSocket::ListeningPortCount() const {
  Platform::TLock lock(m_tableLock);
  // Ports that failed or do not listen yet are counted too, as they have entries.
  return static_cast<int32_t>(m_ports.size());
}

int32_t TRlxServerSocket::ClientCountOfPort(uint16_t port) const {
  Platform::TLock lock(m_tableLock);
  const PortEntry* entry = EntryOfPort(port);
  return entry != nullptr ? static_cast<int32_t>(entry->clients.size()) : 0;
}

int32_t TRlxServerSocket::TotalClientCount() const {
  Platform::TLock lock(m_tableLock);
  size_t total = 0;
  for (const auto& entry : m_ports) total += entry->clients.size();
  return static_cast<int32_t>(total);
}

// The caller holds m_tableLock. Port 0 searches every port, and only the low 16 bits of clientId
// count.
TClientConnection* TRlxServerSocket::FindClientLocked(uint32_t clientId, uint16_t port) const {
  const auto id = static_cast<uint16_t>(clientId);
  for (const auto& entry : m_ports) {
    if (port != 0 && entry->port != port) continue;
    for (const auto& client : entry->clients)
      if (client->ClientId() == id) return client.get();
    if (port != 0) break;
  }
  return nullptr;
}

// The lock ends with the call and no longer protects the connection. Code that needs it kept alive
// during use holds the lock and calls FindClientLocked, as SendRpcToTarget does.
TClientConnection* TRlxServerSocket::FindClient(uint32_t clientId, uint16_t port) const {
  Platform::TLock lock(m_tableLock);
  return FindClientLocked(clientId, port);
}

// ---------------------------------------------------------------------------------------------
// The accept sequence's connections (listen thread)

uint16_t TRlxServerSocket::ReserveClientId() {
  Platform::TLock lock(m_tableLock);
  return m_clientIds.Allocate();
}

void TRlxServerSocket::ReleaseClientId(uint16_t id) {
  Platform::TLock lock(m_tableLock);
  m_clientIds.Release(id);
}

// Puts a new connection into the table before it has its socket. On true the table owns it; on
// false it is destroyed and its id released, so the caller has nothing left to undo.
bool TRlxServerSocket::AdoptClient(std::unique_ptr<TClientConnection> client, uint16_t port) {
  assert(IsSocketThread());
  TClientList doomed;
  {
    Platform::TLock lock(m_tableLock);
    if (PortEntry* entry = EntryOfPort(port)) {
      // Set under the same lock as the listing, so a removal on another thread cannot see the
      // connection without seeing that its hand-over is under way.
      m_handingOver = client.get();
      entry->clients.push_back(std::move(client));
      return true;
    }
    doomed.push_back(std::move(client));  // the port went meanwhile
  }
  DestroyClients(doomed);
  return false;
}

void TRlxServerSocket::AddClientToPort(TRlxCustomClientSocket* client, uint16_t) {
  assert(IsSocketThread());
  // Listed already when it was made; from now on it holds its socket and is the main thread's.
  Platform::TLock lock(m_tableLock);
  // If the client was removed during the hand-over it lies in m_orphan by now, and the next server
  // event or idle tick destroys it.
  if (client == m_handingOver) m_handingOver = nullptr;
}

// Runs at the start of each server event and idle tick. A connection still marked as being handed
// over at that point is taken as failed, so AddClientToPort must have run before the next event
// arrives.
void TRlxServerSocket::DropFailedHandOver() {
  TClientList doomed;
  {
    Platform::TLock lock(m_tableLock);
    for (auto& orphan : m_orphan) doomed.push_back(std::move(orphan));
    m_orphan.clear();
    // A connection that was orphaned as well is found in no port; then only the mark is cleared,
    // and the pointer is merely compared.
    if (TClientConnection* const failed = m_handingOver) {  // its socket never reached it
      for (auto& entry : m_ports) {
        auto it = std::find_if(entry->clients.begin(), entry->clients.end(),
                               [failed](const auto& c) { return c.get() == failed; });
        if (it == entry->clients.end()) continue;
        doomed.push_back(std::move(*it));
        entry->clients.erase(it);
        break;
      }
      m_handingOver = nullptr;
    }
  }
  DestroyClients(doomed);
}

// ---------------------------------------------------------------------------------------------
// Server events and the idle tick (listen thread)

TSocketClosure TRlxServerSocket::HandlerOfPort(uint16_t port) {
  // Returns a copy, so that the handler can be called without the lock; OnListenEvent takes the
  // lock itself.
  Platform::TLock lock(m_tableLock);
  const PortEntry* entry = EntryOfPort(port);
  return entry != nullptr ? entry->handler : TSocketClosure{};
}

void TRlxServerSocket::OnServerSocketEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument) {
  DropFailedHandOver();
  TSocketClosure handler;
  // The argument depends on the event: a slot for SEV_LISTENING, an error code packed with the
  // port for SEV_LISTEN_FAILED, and a pointer to the accept record for the three accept steps.
  switch (event) {
    case SEV_LISTENING: {
      const auto slot = static_cast<int32_t>(argument);
      SocketSlotStruct info;
      if (GetSlotInfo(&info, slot) != 0) return;
      {
        Platform::TLock lock(m_tableLock);
        PortEntry* found = nullptr;
        // Only entries without a socket are candidates, and an exact number goes before a
        // system-chosen port. With entries 0 and 8080 waiting, a listener on 8080 takes the second
        // entry and one on 50123 takes the first.
        for (auto& entry : m_ports)
          if (found == nullptr && entry->socket == Platform::INVALID_SOCKET &&
              entry->port == info.local_addr.port)
            found = entry.get();
        for (auto& entry : m_ports)
          if (found == nullptr && entry->socket == Platform::INVALID_SOCKET && entry->portChosen)
            found = entry.get();
        if (found != nullptr) {
          // For a chosen port this replaces the 0, so that look-ups by the real number find the
          // entry from now on.
          found->port = info.local_addr.port;
          found->socket = info.socket;
          found->error = 0;
          handler = found->handler;
        }
      }
      if (!handler) {
        // Its port was removed before it listened: nobody would ever close it.
        (void)PostCommand(SCMD_CLOSE, slot);
        return;
      }
      handler(event, socket, argument);
      return;
    }
    case SEV_LISTEN_FAILED: {
      const int32_t code = ArgumentCode(argument);
      const auto port = static_cast<uint16_t>(ArgumentLow(argument));
      {
        Platform::TLock lock(m_tableLock);
        for (auto& entry : m_ports) {
          // An entry that has its socket is listening already and cannot be the one that failed.
          if (entry->socket != Platform::INVALID_SOCKET || entry->port != port) continue;
          entry->error = code;
          handler = entry->handler;
          break;
        }
      }
      (void)Platform::PostMessage(m_window, WMS_TRAY_REFRESH, 0, 0);
      if (handler) handler(event, socket, argument);
      return;
    }
    case SEV_ACCEPT_CHECK:
    case SEV_CREATE_CLIENT:
    case SEV_CLIENT_ADDED: {
      const auto* info = reinterpret_cast<const AcceptInfoStruct*>(argument);
      // The record names the listener's port, which leads to its handler. If the port was removed
      // meanwhile there is no handler, and the record goes back unchanged.
      handler = HandlerOfPort(info->listener_port);
      if (handler) handler(event, socket, argument);
      return;
    }
    default:
      return;
  }
}

void TRlxServerSocket::OnIdleTick(int32_t, TRlxCustomSocket*) {
  DropFailedHandOver();
  std::vector<int32_t> idlePorts;
  bool allIdle;
  TPortIdleClosure closure;
  {
    Platform::TLock lock(m_tableLock);
    if (m_ports.empty()) return;
    // Every entry is advanced on each tick, without leaving the loop early, so that the counts of
    // all ports keep pace.
    for (size_t i = 0; i < m_ports.size(); ++i) {
      PortEntry& entry = *m_ports[i];
      if (AdvancePortIdle(entry.idle, !entry.clients.empty())) idlePorts.push_back(static_cast<int32_t>(i));
    }
    // Holds only if each port has reached its limit. With two of three ports idle the closure gets
    // their two indices; with all three idle it gets three indices and then -1.
    allIdle = idlePorts.size() == m_ports.size();
    closure = m_onPortIdle;
  }
  // The closure runs after the lock is released. Without one the counts have still advanced.
  if (!closure) return;
  for (int32_t index : idlePorts) closure.code(closure.object, index);
  if (allIdle) closure.code(closure.object, -1);
}

// ---------------------------------------------------------------------------------------------
// TListenThread: life, listening, monitor clients, removals

TListenThread::TListenThread(TMessagesMan* man, const std::string& name, Platform::HWND window,
                             TDebugEventLogger* logger, const TListenTimings& timings)
    : TRlxServerSocket(man, name, window, timings.idleTickMs),
      m_clientMan(man),
      m_logger(logger),
      m_timings(timings),
      m_listenMarshall(m_params, static_cast<int32_t>(sizeof m_params)) {
  SetLogger(logger);
  SetOnPortIdle(TPortIdleClosure{&TListenThread::OnAllPortsIdle, this});
}

TListenThread::~TListenThread() {
  Stop();  // the listen thread reads the members below until it has ended
  // Done here as well as in the base destructor, while this class's members still exist; it
  // empties the monitor list together with the connections.
  DropAllClients();
}

// Only begins to listen: the outcome reaches the main window later as WMS_LISTEN_PORT_STATE. The
// listener counts as switched on even if AddListenPort returns an error, and StopListening has to
// come before another start.
int32_t TListenThread::StartListening(const TListenRequest& request) {
  assert(!IsSocketThread());
  {
    Platform::TLock lock(m_tableLock);
    if (m_listening) return -1;
    // Set before the port is added, because SEV_ACCEPT_CHECK refuses connections while it is false
    // and the first one may come before AddListenPort returns.
    m_listening = true;
    m_request = request;
  }
  return AddListenPort(request.port, request.shutdownMinutes,
                       MakeSocketClosure<TListenThread, &TListenThread::OnListenEvent>(this),
                       ListenBindAddress(request.scope));
}

int32_t TListenThread::StartListening(const TServerConfig& settings, TListenScope scope) {
  const ServerConfigStruct& data = settings.Data();
  // A number from a file that names no port would otherwise be cut to another port.
  if (data.effectiveListenPort < 0 || data.effectiveListenPort > 0xFFFF) return SOCK_CREATE_FAILED;
  TListenRequest request;
  // The check above keeps this cast exact; 70000 would have turned into port 4464.
  request.port = static_cast<uint16_t>(data.effectiveListenPort);
  request.shutdownMinutes = data.shutdownTimeout;
  request.inactivityMinutes = data.inactivityTimeout;
  request.scope = scope;
  return StartListening(request);
}

int32_t TListenThread::StopListening() {
  assert(!IsSocketThread());
  uint16_t port;
  {
    Platform::TLock lock(m_tableLock);
    if (!m_listening) return -1;
    m_listening = false;  // connections arriving from now on are refused
    // Copied because RemoveListenPort takes the lock itself. For a system-chosen port
    // OnListenEvent has stored the real number here once it listens.
    port = m_request.port;
  }
  return RemoveListenPort(port);
}

bool TListenThread::IsListening() const {
  Platform::TLock lock(m_tableLock);
  return m_listening;
}

uint16_t TListenThread::ListenPort() const {
  Platform::TLock lock(m_tableLock);
  // 0 also while listening is switched on but the system's choice of port is not known yet.
  return m_listening ? m_request.port : 0;
}

void TListenThread::AddMonitorClient(uint32_t clientId) {
  Platform::TLock lock(m_tableLock);
  // Only the id is kept. The senders look the connection up each time, so an id whose connection
  // has gone does no harm there.
  m_monitorClients.push_back(static_cast<uint16_t>(clientId));
}

bool TListenThread::IsMonitorClient(uint16_t, uint32_t clientId) const {
  Platform::TLock lock(m_tableLock);
  return std::find(m_monitorClients.begin(), m_monitorClients.end(), static_cast<uint16_t>(clientId)) !=
         m_monitorClients.end();
}

int32_t TListenThread::RemoveClient(uint32_t clientId, uint16_t port) {
  {
    Platform::TLock lock(m_tableLock);
    auto it = std::find(m_monitorClients.begin(), m_monitorClients.end(), static_cast<uint16_t>(clientId));
    // The id leaves the monitor list even if the client is then not found on the given port.
    if (it != m_monitorClients.end()) m_monitorClients.erase(it);
  }
  return RemoveClientFromPort(clientId, port);
}

// Removes the port's clients except the monitors: with clients 4, 5 and 6 and monitor 5, clients 4
// and 6 go. The ids are collected first, since RemoveClient takes the lock and joins threads.
int32_t TListenThread::ResetPortClients(uint16_t port) {
  std::vector<uint16_t> others;
  {
    Platform::TLock lock(m_tableLock);
    const PortEntry* entry = EntryOfPort(port);
    if (entry == nullptr) return -1;
    for (const auto& client : entry->clients) {
      const uint16_t id = client->ClientId();
      if (std::find(m_monitorClients.begin(), m_monitorClients.end(), id) == m_monitorClients.end())
        others.push_back(id);
    }
  }
  int32_t result = 0;
  for (uint16_t id : others)
    if (const int32_t code = RemoveClient(id, port); code != 0) result = code;
  return result;
}

// Has to run before the clients are unlinked, because it takes their ids from the port's entry.
void TListenThread::RemoveMonitorIdsOfPort(uint16_t port) {
  Platform::TLock lock(m_tableLock);
  const PortEntry* entry = EntryOfPort(port);
  if (entry == nullptr) return;
  for (const auto& client : entry->clients) std::erase(m_monitorClients, client->ClientId());
}

void TListenThread::DropClientsOfPort(uint16_t port) {
  RemoveMonitorIdsOfPort(port);
  TRlxServerSocket::DropClientsOfPort(port);
}

void TListenThread::DropAllClients() {
  {
    Platform::TLock lock(m_tableLock);
    m_monitorClients.clear();
  }
  TRlxServerSocket::DropAllClients();
}

// ---------------------------------------------------------------------------------------------
// The ports' events (listen thread)

void TListenThread::OnListenEvent(int32_t event, TRlxCustomSocket*, intptr_t argument) {
  switch (event) {
    case SEV_LISTENING: {
      SocketSlotStruct info;
      if (GetSlotInfo(&info, static_cast<int32_t>(argument)) != 0) return;
      const uint16_t port = info.local_addr.port;
      {
        Platform::TLock lock(m_tableLock);
        // Only a request for port 0 takes over the real number, so that ListenPort and
        // StopListening work with it.
        if (m_listening && m_request.port == 0) m_request.port = port;
      }
      // The port actually opened, so that the main window sees one other than it asked for.
      (void)Platform::PostMessage(Window(), WMS_LISTEN_PORT_STATE, port, 0);
      return;
    }
    // The same message as for success, but with the error code in lParam instead of 0.
    case SEV_LISTEN_FAILED:
      (void)Platform::PostMessage(Window(), WMS_LISTEN_PORT_STATE,
                                  static_cast<Platform::WPARAM>(ArgumentLow(argument)),
                                  ArgumentCode(argument));
      return;
    case SEV_ACCEPT_CHECK: {
      auto* info = reinterpret_cast<AcceptInfoStruct*>(argument);
      Platform::TLock lock(m_tableLock);
      const PortEntry* entry = EntryOfPort(info->listener_port);
      // Refuses when listening is switched off, when the port has gone, or when it already holds
      // LT_MAX_CLIENTS_PER_PORT clients.
      info->accept = m_listening && entry != nullptr &&
                     entry->clients.size() < static_cast<size_t>(LT_MAX_CLIENTS_PER_PORT);
      return;
    }
    case SEV_CREATE_CLIENT: {
      auto* info = reinterpret_cast<AcceptInfoStruct*>(argument);
      TClientSettings settings;
      settings.window = Window();
      settings.logger = m_logger;
      settings.inactivityTickMs = m_timings.inactivityTickMs;
      {
        Platform::TLock lock(m_tableLock);
        // The connection gets a copy, so a later request with another timeout applies to new
        // clients only.
        settings.inactivityMinutes = m_request.inactivityMinutes;
      }
      settings.clientId = ReserveClientId();
      if (settings.clientId == 0) return;  // no client object: refused
      auto client =
          std::make_unique<TClientConnection>(m_clientMan, TClientConnection::THREAD_NAME, settings);
      // The constructor starts the connection's thread. If that failed, the object goes before its
      // id is released, in the same order as in DestroyClients.
      if (client->StartResult() != 0) {
        client.reset();
        ReleaseClientId(settings.clientId);
        return;
      }
      // The move below empties client, so the plain pointer is kept for the record. It stays
      // usable after adoption because m_handingOver keeps other threads from destroying the
      // connection.
      TClientConnection* made = client.get();
      info->client_closures->on_event = made->EventClosure();
      info->client_closures->on_data = made->DataClosure();
      // Listed before its socket is handed over, so that its first report finds it.
      if (AdoptClient(std::move(client), info->listener_port)) info->client = made;
      return;
    }
    default:
      return;
  }
}

// Ignores the calls for single ports; only -1, all ports idle, asks the main window to close.
void TListenThread::OnAllPortsIdle(void* object, int32_t portIndex) {
  if (portIndex != -1) return;
  // Repeated on every tick while every port stays idle, until the program ends.
  (void)Platform::PostMessage(static_cast<TListenThread*>(object)->Window(), Platform::WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The main window's switch

int32_t SwitchListening(TListenThread* listener, bool on, const TServerConfig* settings, TListenScope scope,
                        TDebugEventLogger* logger) {
  if (listener == nullptr) return -1;
  int32_t result = 0;
  // Stays 0 when the switch changes nothing, for instance on while already listening, and then no
  // status line is written.
  int32_t logCode = 0;
  if (on) {
    if (settings == nullptr) {
      result = LT_NO_SERVER_ITEM;
    } else if (!listener->IsListening()) {
      result = listener->StartListening(*settings, scope);
      logCode = kMsgListeningOn;
    }
  } else {
    // With settings the clients are dropped even if the listener is off, using the configured
    // port; while it listens, the port actually opened counts.
    if (settings != nullptr) {
      const auto port = listener->IsListening() ? listener->ListenPort()
                                                : static_cast<uint16_t>(settings->Data().effectiveListenPort);
      listener->DropClientsOfPort(port);
    }
    // The code of StopListening is not passed on, so switching off returns 0 for any listener that
    // is not null.
    if (listener->IsListening()) {
      (void)listener->StopListening();
      logCode = kMsgListeningOff;
    }
  }
  if (logger != nullptr) {
    if (logCode != 0) logger->LogMessageId(logCode, LogKind::STATUS);
    if (result == LT_NO_SERVER_ITEM)
      logger->LogPrefixedMessageId(Messages::GetMessageText(kMsgListeningFail), result, LogKind::ERRORS);
  }
  (void)Platform::PostMessage(listener->Window(), WMS_TRAY_REFRESH, 0, 0);
  return result;
}
