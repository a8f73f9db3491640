// TK3VLinkMan: the link manager. It owns the plug's links in pairs and decides what the plug does
// when its project is loaded (createNewPlug), when a local client or, on a direct server plug, a
// client plug connects (onNewClient), when a link's connection state changes and when a link is
// lost: it reports a reason, stops the plug and builds it again after the delay of the cause
// (ScheduleRestart). It keeps the traffic indicator of the tray and makes the keep-alive call on
// the waiting gateway link of a server plug.
//
// A pair is two links, either of which may be none: `targetLink` (a server plug's link to the target
// server) and `remoteLink` (a client plug's only link, or a server plug's gateway link). A server
// plug through the gateway holds one pair per client plug plus one waiting pair, at most 16 pairs
// (32 transports); every other plug holds one pair.
//
// Deferred destruction: links are processed inside their own handlers, which may dispatch window
// messages (the progress display of the handshake) and report losses. While any link's message is
// being processed (EnterProcessing .. LeaveProcessing), a pair is only marked for removal and a
// stop of the plug only noted; both happen once the outermost processing has ended and its message
// has gone back to the library.
//
// Safe forms kept here:
// - a direct server plug accepts one client plug at a time (like a client plug one local client),
//   and a newly bound connection starts unauthenticated;
// - only the bound connection's end restarts a plug (ReleaseClient);
// - the keep-alive never restarts a server plug whose pairs are all in use or whose waiting pair is
//   still being made: it makes a waiting pair when none is left;
// - a host longer than 127 characters or a port outside 1 to 65535 is refused (20006), not cut.
//
// Threads: main thread only, a process-wide singleton (GetLinkMan), replaced by a fresh empty one
// at every stop of the plug. It reads the project and settings items, the listen thread and the
// server transport manager, all on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/pfMessageQueue.h"

class TCustomXItem;
class TK3vLink;
class TProjectInfo;
class TServerConfig;
class TServerTransport;

// Result codes (message ids).
inline constexpr int32_t LM_CREATE_FAILED = 55238;     // "Falha no processo de criação de um novo tunel..."
inline constexpr int32_t LM_NO_PROJECT = 55239;        // "Projeto inválido ou não encontrado"
inline constexpr int32_t LM_NO_BASE = 55240;           // "Base de conexao não encontrada"
inline constexpr int32_t LM_INVALID_BASE = 55241;      // "Parâmetros da base de projetos inválido"
inline constexpr int32_t LM_NO_SERVER_LINK = 55350;    // "Sem servidores disponíveis para utilização"
inline constexpr int32_t LM_LOST_GATEWAY = 55230;      // "Conexão com o servidor K3V não estabelecida..."
inline constexpr int32_t LM_LOST_TARGET = 55231;       // "Conexão com a aplicação servidora não..."
inline constexpr int32_t LM_LOST_SERVER_PLUG = 55232;  // "Conexão com o plug servidor não..."
inline constexpr int32_t LM_INVALID_CLIENT_STATE = 55234;  // "Estado inválido para o plug client"
inline constexpr int32_t LM_BAD_ADDRESS = 20006;           // a host or port the library cannot take

inline constexpr int32_t LM_ACTIVITY_RESET_MS = 5000;
inline constexpr size_t LM_HOST_CAPACITY = 127;

// The project, settings and user-list items of the plug, or null.
[[nodiscard]] TProjectInfo* PlugProject();
[[nodiscard]] TServerConfig* PlugSettings();
[[nodiscard]] TCustomXItem* PlugUsers();

struct LinkPair {
  std::unique_ptr<TK3vLink> targetLink;
  std::unique_ptr<TK3vLink> remoteLink;
  bool doomed = false;  // to be removed once no link's message is being processed
};

class TK3VLinkMan {
 public:
  TK3VLinkMan();
  // Removes the pairs front to back, asks the library to destroy every transport left, sets the
  // activity to 0.
  ~TK3VLinkMan();
  TK3VLinkMan(const TK3VLinkMan&) = delete;
  TK3VLinkMan& operator=(const TK3VLinkMan&) = delete;

  // Builds one pair for the configured mode (a new empty pair is appended first): 0, LM_CREATE_FAILED
  // (plug_mode neither 0 nor 1, no library, no place in the transport table), or ConnectToServer's
  // result. A nonzero result is logged.
  [[nodiscard]] int32_t createNewPlug(TProjectInfo* project);
  // Binds the connection with that client id to the first link: 0, LM_NO_PROJECT, LM_NO_BASE,
  // LM_INVALID_BASE, or ConnectToServer's result. A connection that comes while the link's bound one
  // still exists is removed (logged), with result 0. A nonzero result is logged.
  [[nodiscard]] int32_t onNewClient(uint32_t clientId);
  // The first server link that no transport uses gets host and port (in memory only) and the link
  // connects with it: ConnectServerLink's result; LM_NO_SERVER_LINK when every one is in use or
  // there is no list; LM_BAD_ADDRESS for a host of more than 127 characters or a port outside 1 to
  // 65535.
  [[nodiscard]] int32_t ConnectToServer(TK3vLink* link, const std::string& host, int32_t port);

  // Destroys both links of the pair (the target link first) and the pair; deferred while a link's
  // message is being processed.
  void RemoveLinkPair(LinkPair* pair);
  // RemoveLinkPair of the pair that holds the link.
  void RemovePairOf(const TK3vLink* link);

  // --- Look-ups (pair order; within a pair the target link first).
  [[nodiscard]] bool AnyLinkConnected() const;
  [[nodiscard]] TK3vLink* FindLinkByServer(int32_t index) const;
  [[nodiscard]] LinkPair* FindLinkPairByServer(int32_t index) const;
  // The link bound to the connection with that client id (not a pair marked for removal).
  [[nodiscard]] TK3vLink* FindLinkByClient(uint16_t clientId) const;
  // The remote link of the first pair whose remote link is connected and not authenticated.
  [[nodiscard]] TK3vLink* FindIdleGatewayLink() const;
  [[nodiscard]] const std::vector<std::unique_ptr<LinkPair>>& Pairs() const noexcept { return m_pairs; }

  // --- The traffic indicator: 0 none, 1 toward the remote side, 2 toward the local client.
  void SetActivity(int32_t value);
  [[nodiscard]] int32_t Activity() const noexcept { return m_activity; }

  // --- The links' callbacks.
  void OnLinkStateChanged(int32_t index, int32_t state);
  // The restart policy: the delay and code of the lost link's role.
  void OnLinkLost(int32_t index);
  // Logs, then posts WMS_PLUG_ERROR (code), WMS_PLUG_STOP, WMS_PLUG_RESTART_TIMER (delay).
  void ScheduleRestart(int32_t index, int32_t delayMs, int32_t code);

  // --- Local connections.
  // The connection with that client id ended: the link bound to it lets it go. True when one was
  // bound (its plug is to restart).
  [[nodiscard]] bool ReleaseClient(uint16_t clientId);

  // --- Keep-alive (a server plug through the gateway, every 30 s).
  enum class TKeepAlive {
    Called,   // the waiting gateway link answered
    Failed,   // its call failed: the plug is to be stopped and restarted
    Waiting,  // no waiting link yet: one is being made, or every pair is in use
    NewPair,  // no waiting pair was left: WMS_CREATE_NEW_PLUG was posted
  };
  [[nodiscard]] TKeepAlive KeepAlive();

  // --- Processing of a link's message (re-entrant).
  void EnterProcessing() noexcept { ++m_processing; }
  // The outermost end removes the pairs marked meanwhile; true when a stop of the plug was asked
  // for meanwhile (the caller stops it now).
  [[nodiscard]] bool LeaveProcessing();
  [[nodiscard]] bool Processing() const noexcept { return m_processing > 0; }
  void DeferStop() noexcept { m_stopDeferred = true; }

  // --- Flow control: a destination drained.
  void OnTransportDrained(const TServerTransport* transport);
  void OnClientDrained(uint16_t clientId);

  // --- Tray refresh, at most one of the manager's own waiting at a time.
  void PostTrayRefresh();
  void TrayRefreshed() noexcept { m_trayRefreshPending = false; }

  // How many of the transport table's places hold a transport.
  [[nodiscard]] static int32_t CountServerTransports();

 private:
  [[nodiscard]] std::unique_ptr<TK3vLink> MakeLink(const char* name, uint32_t flags);
  [[nodiscard]] LinkPair* PairOf(const TK3vLink* link) const;
  void DestroyPair(LinkPair* pair);
  void Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const;
  void Log(const std::string& text, uint32_t kind) const;
  void LogResult(const char* what, int32_t result) const;

  std::vector<std::unique_ptr<LinkPair>> m_pairs;  // in creation order
  int32_t m_activity = 0;
  std::unique_ptr<Platform::TTimer> m_activityTimer;  // only while m_activity is nonzero
  int32_t m_processing = 0;
  bool m_removalPending = false;
  bool m_stopDeferred = false;
  bool m_trayRefreshPending = false;
  std::string m_logText;
};

// The singleton, made empty on first use; FreeLinkMan destroys it (not while a link's message is
// being processed). Main thread.
[[nodiscard]] TK3VLinkMan* GetLinkMan();
void FreeLinkMan();
// The singleton if it exists, else null (never makes one).
[[nodiscard]] TK3VLinkMan* CurrentLinkMan() noexcept;
