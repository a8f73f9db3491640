// The local-client listener: one socket thread ("ListenPlug") that listens on the plug's ports,
// accepts local clients (and, on a direct server plug, client plugs), gives each accepted
// connection a thread of its own (TClientConnection), ends the program when every port stayed
// without clients for the settings' shutdown_tmo, and carries the remote functions that the main
// thread calls on local clients.
//
// TRlxServerSocket is the listener with its port table: per port the accepted connections (owned),
// the last listen failure and the idle count. TListenThread adds the monitor clients, the
// listening request of the settings item, and the senders.
//
// Client ids: every connection gets a 16-bit id from an allocator of free ids (1 to 65533; the
// two broadcast targets below are never handed out), so two live connections never share one; an
// id is handed out again only after its connection was destroyed, and as late as possible. A
// block that a connection posts carries the id in the high 16 bits of its param. Look-ups compare
// the low 16 bits of the id they are given. Two targets of the senders are not clients: 0xffff
// every monitor client, 0xfffe every connection of the first port of the table.
//
// Bind addresses: a port opened for local clients (client_listen_port) listens on 127.0.0.1 only,
// since its clients are not authenticated; a port for client plugs (server_port_for_dc) on every
// address (TListenScope).
//
// What the listen thread posts to the main window: WMS_LISTEN_PORT_STATE (port opened, 0) or (port,
// failure code), WMS_TRAY_REFRESH before a failure's report, and WM_CLOSE on every idle tick while
// every port of the table is idle. The connections post their own messages (mdClientSocket.h).
//
// Threads and lock: the listen thread runs the server events, the accept sequence (it makes each
// connection) and the idle tick; the main thread runs every other operation (listening on and off,
// removals, look-ups, senders). One lock of this object guards the port table, the ports'
// connection lists, the client ids and the monitor clients; it is held for each look-up or change
// (and while a sender hands its blocks to the connections, which keeps them alive meanwhile) and
// never while a window message is posted or a connection is destroyed. Removals take connections
// out of the table under the lock and destroy them after it. A connection found by the main thread
// (FindClient) stays valid until the main thread itself removes it. The listen thread destroys a
// connection only when its socket could not be handed to it (it reported nothing), or when the
// main thread removed it while the hand-over was under way.
//
// Destruction (main thread): the listen thread is stopped and joined first, then every connection
// is destroyed; no closure runs on a half-destroyed listener.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ComClass/csMarshall.h"
#include "ComClass/csServerSocket.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfSync.h"
#include "Sources/Threads/mdClientSocket.h"

class TCustomXItem;
class TDebugEventLogger;
class TMessagesMan;
class TServerConfig;

// Result codes (message ids).
inline constexpr int32_t LT_PORT_NOT_FOUND = 20302;       // "Socket linked to specified port not found"
inline constexpr int32_t LT_CLIENT_NOT_FOUND = 55200;     // "Specified client not found"
inline constexpr int32_t LT_NO_MESSAGE = 15402;           // "No avalilable message"
inline constexpr int32_t LT_NOTHING_TO_DESCRIBE = 15441;  // "Item not found"

inline constexpr int32_t LT_MAX_CLIENTS_PER_PORT = 64;
inline constexpr uint16_t CLIENT_ALL_MONITORS = 0xFFFF;
inline constexpr uint16_t CLIENT_ALL_OF_FIRST_PORT = 0xFFFE;

// Who may reach a listening port.
enum class TListenScope {
  LocalClients,  // 127.0.0.1 only: client_listen_port
  ClientPlugs,   // every address: server_port_for_dc
};
[[nodiscard]] uint32_t ListenBindAddress(TListenScope scope) noexcept;
// The scope of the plug's port: client plugs reach a direct server plug; every other plug that
// listens waits for its local client.
[[nodiscard]] constexpr TListenScope ListenScopeOfPlug(bool serverPlug, bool throughGateway) noexcept {
  return serverPlug && !throughGateway ? TListenScope::ClientPlugs : TListenScope::LocalClients;
}

// Free 16-bit client ids. Not locked: its owner guards it.
class TClientIdAllocator {
 public:
  static constexpr uint16_t FIRST = 1;
  static constexpr uint16_t LAST = 0xFFFD;  // below the two broadcast targets

  // The next free id after the one handed out last (wrapping to FIRST); 0 when all are in use.
  [[nodiscard]] uint16_t Allocate() noexcept;
  void Release(uint16_t id) noexcept;
  [[nodiscard]] bool InUse(uint16_t id) const noexcept { return m_used.test(id); }

 private:
  std::bitset<65536> m_used;
  uint16_t m_last = 0;
};

// The idle count of a port, in listen ticks. limit 0: never idle.
struct TPortIdle {
  int32_t count = 0;
  int32_t limit = 0;
};
// One idle tick of a port: the count restarts while it has clients (or has no limit); otherwise it
// grows, and from the (limit + 1)-th tick without clients on the port is idle on every tick (true).
[[nodiscard]] bool AdvancePortIdle(TPortIdle& idle, bool hasClients) noexcept;

// A copy of a port's entry.
struct TPortInfo {
  uint16_t port = 0;
  Platform::SOCKET socket = Platform::INVALID_SOCKET;  // set once listening started
  int32_t error = 0;                                   // code of the last listen failure; 0 after start
  int32_t clients = 0;
  TPortIdle idle;
};

// fn(context, port index): a port is idle on this tick; -1 every port of the table is.
struct TPortIdleClosure {
  void (*code)(void* object, int32_t portIndex) = nullptr;
  void* object = nullptr;
  explicit operator bool() const noexcept { return code != nullptr; }
};

class TRlxServerSocket : public TRlxCustomServerSocket {
 public:
  // Starts the socket thread on man with its idle tick (every idleTickMs, the first one at once).
  TRlxServerSocket(TMessagesMan* man, const std::string& name, Platform::HWND window, int32_t idleTickMs);
  ~TRlxServerSocket() override;

  // Main thread. Appends a port (no check against the table) with idle limit idleMinutes * 60
  // ticks and listens on it at bindAddress (port 0: the system chooses; the entry then takes the
  // port it got). The handler receives the port's server events. 0 or MM_SEND_FAILED (the entry
  // stays, as after a listen failure).
  [[nodiscard]] virtual int32_t AddListenPort(uint16_t port, int32_t idleMinutes, TSocketClosure handler,
                                              uint32_t bindAddress);
  // Main thread. Drops the port's connections, closes its listening socket and removes the entry:
  // the close's code (0 when the port never listened), or LT_PORT_NOT_FOUND.
  [[nodiscard]] virtual int32_t RemoveListenPort(uint16_t port);
  // Listen thread (the accept sequence): the connection made for port now holds its socket.
  void AddClientToPort(TRlxCustomClientSocket* client, uint16_t port) override;
  // Main thread. Destroys the connection with that client id on port (0: on any port): 0, or
  // LT_PORT_NOT_FOUND when the port has no entry or no such connection.
  [[nodiscard]] virtual int32_t RemoveClientFromPort(uint32_t clientId, uint16_t port);
  // Main thread. Destroys every connection of the port, first to last / of every port.
  virtual void DropClientsOfPort(uint16_t port);
  virtual void DropAllClients();

  // Look-ups, any thread (copies or counts taken under the lock).
  [[nodiscard]] Platform::SOCKET PortSocket(uint16_t port) const;  // INVALID_SOCKET without entry
  [[nodiscard]] bool FindPortEntry(uint16_t port, TPortInfo* info) const;
  [[nodiscard]] bool GetPortEntry(int32_t index, TPortInfo* info) const;
  [[nodiscard]] int32_t ListeningPortCount() const;
  [[nodiscard]] int32_t ClientCountOfPort(uint16_t port) const;
  [[nodiscard]] int32_t TotalClientCount() const;
  // Main thread. The connection whose client id matches (low 16 bits) on port, or with port 0 on
  // any port in table order; null when none. See the header comment for how long it stays valid.
  [[nodiscard]] TClientConnection* FindClient(uint32_t clientId, uint16_t port) const;

  // Set before listening starts (called from the idle tick on the listen thread).
  void SetOnPortIdle(TPortIdleClosure closure);
  [[nodiscard]] Platform::HWND Window() const noexcept { return m_window; }

 protected:
  struct PortEntry {
    TSocketClosure handler;
    Platform::SOCKET socket = Platform::INVALID_SOCKET;
    uint16_t port = 0;
    bool portChosen = false;  // asked for port 0: the entry takes the port it got
    std::vector<std::unique_ptr<TClientConnection>> clients;
    int32_t error = 0;
    TPortIdle idle;
  };
  using TClientList = std::vector<std::unique_ptr<TClientConnection>>;

  // Listen thread, from SEV_CREATE_CLIENT: a free client id, 0 when none is left.
  [[nodiscard]] uint16_t ReserveClientId();
  void ReleaseClientId(uint16_t id);
  // Listen thread, from SEV_CREATE_CLIENT: lists the new connection on port at once (so that the
  // main window finds it as soon as it reports), until its hand-over is known to have worked.
  // False when the port went meanwhile (the connection was destroyed).
  [[nodiscard]] bool AdoptClient(std::unique_ptr<TClientConnection> client, uint16_t port);
  // Destroys connections taken out of the table and gives their ids back. Never under the lock.
  void DestroyClients(TClientList& clients);

  // Under m_tableLock.
  [[nodiscard]] PortEntry* EntryOfPort(uint16_t port) REQUIRES(m_tableLock);
  [[nodiscard]] const PortEntry* EntryOfPort(uint16_t port) const REQUIRES(m_tableLock);
  [[nodiscard]] TClientConnection* FindClientLocked(uint32_t clientId, uint16_t port) const
      REQUIRES(m_tableLock);
  // Takes the connection with clientId (every connection when all) out of entry into doomed, or
  // into the orphans when its hand-over is under way; the number taken out.
  size_t UnlinkClients(PortEntry& entry, uint32_t clientId, bool all, TClientList& doomed)
      REQUIRES(m_tableLock);
  void CopyEntry(const PortEntry& entry, TPortInfo* info) const REQUIRES(m_tableLock);

  mutable Platform::TCriticalSection m_tableLock;
  std::vector<std::unique_ptr<PortEntry>> m_ports GUARDED_BY(m_tableLock);

 private:
  void OnServerSocketEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  void OnIdleTick(int32_t tick, TRlxCustomSocket* socket);
  // Listen thread: a connection whose hand-over failed is taken out and destroyed.
  void DropFailedHandOver();
  [[nodiscard]] TSocketClosure HandlerOfPort(uint16_t port);

  const Platform::HWND m_window;
  TClientIdAllocator m_clientIds GUARDED_BY(m_tableLock);
  TPortIdleClosure m_onPortIdle GUARDED_BY(m_tableLock);
  // The connection made by the accept in progress, until its socket reached it.
  TClientConnection* m_handingOver GUARDED_BY(m_tableLock) = nullptr;
  // Connections removed while their hand-over was under way: the listen thread destroys them.
  TClientList m_orphan GUARDED_BY(m_tableLock);
};

// Tick periods; tests shorten them.
struct TListenTimings {
  int32_t idleTickMs = 1000;         // the listener's idle tick
  int32_t inactivityTickMs = 10000;  // each connection's inactivity check
};

// What a listening request copies from the settings item when it starts.
struct TListenRequest {
  uint16_t port = 0;              // the effective listen port
  int32_t shutdownMinutes = 0;    // shutdown_tmo: the idle limit; 0 never
  int32_t inactivityMinutes = 0;  // inactive_connection_tmo of each connection; 0 never
  TListenScope scope = TListenScope::LocalClients;
};

// What the item senders need of the project (the project manager). Main thread only.
class IListenItemSource {
 public:
  virtual ~IListenItemSource() = default;
  // Appends the project's top items: 0 or a code.
  [[nodiscard]] virtual int32_t ProjectTopItems(std::vector<TCustomXItem*>& items) = 0;
  // The loaded project's path as it is told to clients (relative to the user data folder).
  [[nodiscard]] virtual std::string LoadedProjectPath() = 0;
  // The item text exchange document of the items (shallow when flag is not 0); empty for nothing.
  [[nodiscard]] virtual std::string ExportItemsXml(const std::vector<TCustomXItem*>& items, int32_t flag) = 0;
};

// The project manager's open project (its top items, its path relative to the user data folder,
// the item text exchange): what the item senders describe unless another source is set.
[[nodiscard]] IListenItemSource* ProjectItemSource() noexcept;

class TListenThread final : public TRlxServerSocket {
 public:
  static constexpr const char* THREAD_NAME = "ListenPlug";

  // Starts the listen thread on man; its connections post to window and log to logger (null: none).
  TListenThread(TMessagesMan* man, const std::string& name, Platform::HWND window, TDebugEventLogger* logger,
                const TListenTimings& timings = {});
  ~TListenThread() override;

  // Main thread. -1 when already listening; else listens on the request's port with its idle
  // limit; the outcome follows as WMS_LISTEN_PORT_STATE. The request's values are kept: the
  // settings item may change meanwhile.
  [[nodiscard]] int32_t StartListening(const TListenRequest& request);
  // The same with the settings item's effective listen port, shutdown_tmo and
  // inactive_connection_tmo; SOCK_CREATE_FAILED (nothing changes) for a port outside 0 to 65535.
  [[nodiscard]] int32_t StartListening(const TServerConfig& settings, TListenScope scope);
  // Main thread. -1 when not listening; else removes the port that StartListening opened (its
  // connections are destroyed) and returns RemoveListenPort's code.
  [[nodiscard]] int32_t StopListening();
  [[nodiscard]] bool IsListening() const;
  // The port being listened on: the request's, or the one the system chose for port 0 once known;
  // 0 when not listening.
  [[nodiscard]] uint16_t ListenPort() const;

  // Main thread: monitor clients (those that asked to be told of item changes).
  void AddMonitorClient(uint32_t clientId);
  [[nodiscard]] bool IsMonitorClient(uint16_t port, uint32_t clientId) const;
  // Drops the client's monitor entry, then destroys its connection (RemoveClientFromPort's code).
  [[nodiscard]] int32_t RemoveClient(uint32_t clientId, uint16_t port);
  // Removes every connection of the port that is no monitor client: -1 when the port has no
  // entry, else the last nonzero removal code, or 0.
  [[nodiscard]] int32_t ResetPortClients(uint16_t port);
  void DropClientsOfPort(uint16_t port) override;
  void DropAllClients() override;

  // Main thread: the project the item senders describe (ProjectItemSource until set); not owned,
  // null for none.
  void SetItemSource(IListenItemSource* source) noexcept { m_itemSource = source; }

  // Senders (main thread): 0 or a code. A remote command (sctRemoteCommand) is made in the
  // connection's plug with a new transaction id, the name (cut to 31 characters), the 276-byte
  // parameter block when one is given, and the extended data copied; the connection writes it.
  // extData and extLength come together or not at all. LT_NO_MESSAGE when the pool has no block.
  [[nodiscard]] int32_t SendRpcToClient(TClientConnection* client, const char* name, int32_t priority,
                                        int32_t extLength, const uint8_t* extData, const uint8_t* params);
  // To a client id, every monitor client (0xffff; the one when there is one) or every connection
  // of the first port (0xfffe): the result of the last send, LT_CLIENT_NOT_FOUND when none was made.
  [[nodiscard]] int32_t SendRpcToTarget(uint32_t target, const char* name, int32_t priority,
                                        int32_t extLength, const uint8_t* extData, const uint8_t* params);
  // "signalServerReady_" (priority 3): 'i' first, 'i' second, 'i' 1.
  [[nodiscard]] int32_t SignalServerReady(uint32_t target, int32_t first, int32_t second);
  // "reportLoadedProject_" (3): 'S' the project path, 'i' flag; the project's top items as XML.
  // 0 without sending when there are no top items; LT_NOTHING_TO_DESCRIBE without an item
  // source or when the export gives nothing.
  [[nodiscard]] int32_t SendReportLoadedProject(uint32_t target, int32_t flag);
  // "processMonitorCommand_" (2): 'i' 68 ('D'), 'i' item id, 'i' 0, 'S' empty.
  [[nodiscard]] int32_t SendMonitorDelete(uint32_t target, uint32_t itemId);
  // "processMonitorCommand_" (3): 'i' 85 ('U'), 'i' item id, 'i' 0, 'S' text.
  [[nodiscard]] int32_t SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text);
  // "getRemoteItemByPath_" (2): 'S' the item's path, 'i' flag; the item as XML.
  // LT_NOTHING_TO_DESCRIBE for an item without path, without item source, or an empty export.
  [[nodiscard]] int32_t SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag);

 private:
  void OnListenEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  static void OnAllPortsIdle(void* object, int32_t portIndex);
  void RemoveMonitorIdsOfPort(uint16_t port);
  // Sends the parameter block written by write (which may throw MarshallException: its code).
  template <class W>
  int32_t SendMarshalled(uint32_t target, const char* name, int32_t priority, const std::string& ext,
                         W write);

  // Constant after construction.
  TMessagesMan* const m_clientMan;
  TDebugEventLogger* const m_logger;
  const TListenTimings m_timings;

  // Guarded by m_tableLock: read by the listen thread, changed by the main thread.
  bool m_listening GUARDED_BY(m_tableLock) = false;
  TListenRequest m_request GUARDED_BY(m_tableLock);
  std::vector<uint16_t> m_monitorClients GUARDED_BY(m_tableLock);

  // Main thread only.
  IListenItemSource* m_itemSource = ProjectItemSource();
  uint8_t m_params[PACK_PARAMS_SIZE] = {};
  Marshall m_listenMarshall;
};

// Result code of SwitchListening.
inline constexpr int32_t LT_NO_SERVER_ITEM = 55100;  // "No server item present"

// Main thread: the main window's switch of listening (WMS_SWITCH_LISTENING). -1 without a listen
// thread. On: LT_NO_SERVER_ITEM without a settings item; else, unless it listens already, the
// listen thread starts listening on the item's port with scope (StartListening's code). Off: with
// a settings item the connections of the port being listened on (else of the item's port) are
// dropped, and listening stops when it runs. Logs "Ethernet server interface enabled" or
// "... disabled" (Status), or a missing item (Errors), to logger when given, and posts
// WMS_TRAY_REFRESH. 0 when nothing failed.
[[nodiscard]] int32_t SwitchListening(TListenThread* listener, bool on, const TServerConfig* settings,
                                      TListenScope scope, TDebugEventLogger* logger);
