// TK3vLink: one connection of the plug's tunnel, held by one transport of the transport library,
// together with what joins it to the other side: the other link of its pair (`peer`), or the local
// connection bound to it (a local client, or on a direct server plug a client plug).
//
// Every message that the library delivers for the link's transport, and every pack that the bound
// connection sends, passes through processMessages on the main thread. Until the link is
// authenticated it acts only on the start-up calls its role awaits (case-insensitive names) and
// answers them; packs of the local side are then discarded. Once authenticated it forwards whole
// packs unchanged in both directions and counts the traffic for the tray (the link manager's
// activity indicator). The link manager (lkLinkMan.h) creates the links, gives them their flags and
// connects them; the calls the link makes and answers on the wire are in lkPlugCalls.cpp.
//
// What a link never does:
// - hand a pack of the bound connection to the base's own served functions: a local block is
//   forwarded or discarded and then goes back to its connection's plug (the caller does that);
// - forward the library's own connection-state reports (marked RLX_LOCAL_REPORT_MARK): they describe
//   this plug's connection, not a pack of the peer;
// - keep a pointer to a local connection: it keeps the connection's client id and port and looks the
//   connection up through the listen thread at each forward, so a removed connection is never used.
//
// Flow control: a forward whose destination holds its bounded share of queued sends is parked, in
// order, on the link that feeds it; the parked blocks stay the caller's (a library message is taken
// over, a local block is kept), which makes the source stop reading once it holds its own share.
// When the destination drains (lkFlowControl.h), the parked packs go out first, in order, and their
// blocks go back.
//
// Threads: main thread only, like the link manager; the library's messages arrive as
// WM_COM_SERVER_CALLBACK, local packs as WMS_CLI_K3V_PACK. The start-up handlers call the gateway or
// the server plug synchronously (the main thread waits for the answer) and then dispatch pending
// window messages (the progress display): a link is never destroyed while one of its handlers runs
// (the link manager defers it).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "ComClass/DLLInterface/Sources/csRpcServices.h"
#include "ComClass/csDataPack.h"

class TK3VLinkMan;
class TClientConnection;

// --- Flags: role, mode and access of a link. Exactly one role bit is set at a time.
inline constexpr uint32_t ROLE_SRV_TARGET = 0x01;   // server plug: link to the target server
inline constexpr uint32_t ROLE_CLI_SRV = 0x02;      // direct client plug: link to the server plug; on a
                                                    // direct server plug the mark of a client plug's pack
inline constexpr uint32_t ROLE_CLIENT_PACK = 0x04;  // mark of a local client's pack on a client plug
inline constexpr uint32_t ROLE_CLI_GATEWAY = 0x10;  // client plug through the gateway
inline constexpr uint32_t ROLE_SRV_GATEWAY = 0x20;  // server plug through the gateway
inline constexpr uint32_t ROLE_MASK = 0x37;
inline constexpr uint32_t SRV_MODE = 0x100;
inline constexpr uint32_t CLI_MODE = 0x200;
inline constexpr uint32_t WC = 0x1000;  // through the gateway (access_resource 1)
inline constexpr uint32_t DC = 0x2000;  // plug to plug (any other access_resource)

// --- The link names.
inline constexpr const char* LINK_NAME_CLIENT = "CLI_2_K3V_PLUG";
inline constexpr const char* LINK_NAME_TARGET = "SRV_2_TAR_PLUG";
inline constexpr const char* LINK_NAME_SERVER_GATEWAY = "CLI_2_SRV_PLUG";

// --- Result codes (message ids).
inline constexpr int32_t LK_INVALID_STATE = 55236;     // "Mensagem recebida em estado inválido"
inline constexpr int32_t LK_NO_CLIENT_OBJECT = 55237;  // no bound connection or peer to forward to
inline constexpr int32_t LK_NO_PROJECT = 55239;        // "Projeto inválido ou não encontrado"
inline constexpr int32_t LK_INVALID_GATEWAY = 55242;   // "Servidor K3V inválido"
inline constexpr int32_t LK_GATEWAY_VERSION = 55245;   // "Versão do servidor K3V inválida"

// --- Remote functions between plugs and the gateway.
inline constexpr const char* RPC_SERVER_AUTH = "k3vServerAuth";
inline constexpr const char* RPC_CLIENT_CONNECT = "k3vClientConnect";
inline constexpr const char* RPC_PLUG_AUTH = "plug2PlugAuth";          // as a client plug sends it
inline constexpr const char* RPC_PLUG_AUTH_AWAITED = "plug2plugAuth";  // as a server plug awaits it
inline constexpr const char* RPC_KEEP_ALIVE = "k3vKeepAlive";
inline constexpr int32_t GATEWAY_SERVER_TYPE = 48;  // the first value of the gateway's greeting

// Delays of the restart (ms).
inline constexpr int32_t RESTART_CLIENT_CLOSED_MS = 2000;
inline constexpr int32_t RESTART_LOST_MS = 10000;
inline constexpr int32_t RESTART_LAST_PAIR_MS = 15000;
inline constexpr int32_t RESTART_GATEWAY_CONNECT_MS = 30000;

// The block type that makes a local connection write its pack to its client.
inline constexpr uint32_t LINK_CMD_SEND_TO_CLIENT = 300;

// The gateway message: the text of the last answer to "k3vServerAuth" or "k3vClientConnect" read
// with ret 0. One text for the whole program; main thread.
[[nodiscard]] const std::string& GatewayMessage();
void SetGatewayMessage(std::string text);

// A text from the wire made fit for one log line: control characters become '?'.
[[nodiscard]] std::string PrintableText(std::string_view text);

class TK3vLink : public TRpcServices {
 public:
  using THandler = int32_t (TK3vLink::*)(MessageStruct* message);

  // The base construction (the library transport under name, a place in the manager's table), then
  // state 2, no flags, no peer, not authenticated, no bound connection, target type and version 0;
  // the program's logger.
  TK3vLink(TServerTransportManager* manager, Platform::HWND ownerWindow, const char* name);
  // Parked blocks are given back, the transport disconnected, a pause of 200 ms, the table left;
  // then the base destructors release the library transport.
  ~TK3vLink() override;

  // The link's own processing of a library message or of a bound connection's pack (see the unit).
  // The base's result; the link's own result is only logged.
  [[nodiscard]] int32_t processMessages(MessageStruct* message, bool& handled) override;
  // A pack of the bound connection (a block of its plug): the transient mark of the mode, then
  // processMessages. The block stays the caller's unless the result is LK_PARKED (kept, parked).
  [[nodiscard]] int32_t ProcessClientPack(MessageStruct* block);

  // --- Set up by the link manager.
  void SetLinkFlags(uint32_t flags) noexcept {
    m_linkFlags = flags;
    m_ownRole = flags & ROLE_MASK;
  }
  [[nodiscard]] uint32_t LinkFlags() const noexcept { return m_linkFlags; }
  [[nodiscard]] uint32_t Role() const noexcept { return m_linkFlags & ROLE_MASK; }
  void SetLinkManager(TK3VLinkMan* linkMan) noexcept { m_linkMan = linkMan; }
  // The bound connection (client id, port); 0 for none.
  void BindClient(uint16_t clientId, uint16_t port) noexcept;
  void UnbindClient() noexcept;
  [[nodiscard]] uint16_t ClientId() const noexcept { return m_clientId; }
  [[nodiscard]] uint16_t ClientPort() const noexcept { return m_clientPort; }
  // The bound connection as the listen thread has it now, or null.
  [[nodiscard]] TClientConnection* BoundConnection() const;

  [[nodiscard]] bool IsConnected() const noexcept { return state == SS_CONNECTED; }
  // Whether the library already ended the transport's connection (closed, reset or refused), so
  // that its loss report is on its way to this link, even while the last state reported here still
  // says connected. False without a transport.
  [[nodiscard]] bool ConnectionGone() const;
  void SetLinkState(int32_t value) noexcept { state = value; }

  // Runs handler when the message is the awaited remote call name (compared upper-cased, within
  // the 32-byte field) and nothing handled it yet: result := its result, handled := true.
  void MatchRpcName(const char* name, MessageStruct* message, int32_t& result, bool& handled,
                    THandler handler);
  // Sends the message's pack and extended data through this link's transport without waiting for
  // an answer; the extended buffer that the send detached is freed here. 20171 without a transport.
  [[nodiscard]] int32_t SendThroughTransport(MessageStruct* message);
  // Posts WMS_PLUG_ERROR (code), WMS_PLUG_STOP and WMS_PLUG_RESTART_TIMER (delay), in this order.
  void RestartLater(int32_t delayMs, int32_t code) const;
  // The log line of one processed message (log kind 32).
  void TraceLinkMessage(const MessageStruct* message, uint32_t role);
  // How many of the manager's 32 places hold a transport.
  [[nodiscard]] int32_t CountServerTransports() const;

  // --- Start-up handlers (lkPlugCalls.cpp): each (message) -> 0 or a code.
  int32_t OnTargetReady(MessageStruct* message);
  int32_t OnTargetReadyDirect(MessageStruct* message);
  int32_t OnGatewayReadyForClient(MessageStruct* message);
  int32_t OnGatewayReadyForServer(MessageStruct* message);
  int32_t OnPlugAuthRequest(MessageStruct* message);
  int32_t OnDirectPlugAuthRequest(MessageStruct* message);
  int32_t OnServerPlugReady(MessageStruct* message);

  // --- Calls to the gateway or the server plug (lkPlugCalls.cpp), synchronous.
  [[nodiscard]] int32_t CallServerAuth(const std::string& application, const std::string& mac,
                                       int32_t targetType, int32_t targetVersion, const std::string& targetIp,
                                       const std::string& localIp);
  [[nodiscard]] int32_t CallClientConnect(const std::string& application);
  [[nodiscard]] int32_t CallPlugAuth(const std::string& user, const std::string& password);
  [[nodiscard]] int32_t CallKeepAlive();
  // The server plug's check of the credentials in the message's params: 0, 55243, 55244 or a
  // marshalling code; params then hold 'i' result.
  [[nodiscard]] int32_t CheckRemoteUser(MessageStruct* message);

  // --- Flow control.
  // Where a forward goes: the bound connection, this link's transport, the peer's transport.
  enum class TTarget { BoundClient = 0, ThisTransport = 1, Peer = 2 };
  // How many packs wait here for that destination to drain.
  [[nodiscard]] size_t ParkedCount(TTarget target) const noexcept {
    return m_parked[static_cast<size_t>(target)].size();
  }
  // The destination drained: the packs parked for it go out, in order, while it takes them; each
  // block goes back to its owner. The number sent.
  size_t ResumeParked(TTarget target);

  // Fields (main thread only).
  int32_t state = SS_ERROR;  // the last connection state reported for the transport; 7 connected
  bool authenticated = false;
  TK3vLink* peer = nullptr;  // the other link of a server plug's gateway pair; not owned
  int32_t targetType = 0;    // the target server's type and version, as the tunnel learnt them
  int32_t targetVersion = 0;
  TDebugEventLogger* logger = nullptr;  // the program's logger; not owned
  std::string workText;

 private:
  // A parked pack: the block (a library message of this link, or a block of the bound connection),
  // and its name field as it came (the base's served functions upper-case a library message's
  // name in place after the forward was decided).
  struct TParked {
    MessageStruct* block;
    bool local;  // a block of the bound connection's plug
    int32_t activity;
    char name[PACK_NAME_SIZE];
  };

  int32_t GatewayTable(MessageStruct* message, uint32_t role, bool& handled);
  int32_t DirectTable(MessageStruct* message, uint32_t role, bool& handled);
  // Forwards the pack to target and sets the activity indicator (value, or 0 on failure). A
  // destination that is full parks the pack (LK_PARKED).
  int32_t Forward(MessageStruct* message, TTarget target, int32_t activity);
  int32_t Deliver(MessageStruct* message, TTarget target);
  [[nodiscard]] bool DestinationFull(TTarget target) const;
  void GiveBackParked(TParked& parked);
  void SetActivity(int32_t value) const;
  void PostToWindow(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const;
  // A synchronous call: read is given the answer's pack when the call and its `ret` succeeded. The
  // first nonzero of the call's result, read's result and the answer's release.
  template <class Read>
  int32_t CallAndRead(const char* name, const uint8_t* args, int32_t priority, bool progress, Read read);
  // The progress display: WMS_TRAY_REFRESH, then the pending window messages.
  void ShowProgress();
  [[nodiscard]] bool FromLibrary(const MessageStruct* message) const noexcept {
    return message == CurrentLibraryMessage();
  }

  uint32_t m_linkFlags = 0;
  uint32_t m_ownRole = 0;  // the role given at creation; restored after a transient mark
  TK3VLinkMan* m_linkMan = nullptr;
  uint16_t m_clientId = 0;
  uint16_t m_clientPort = 0;
  bool m_inHandshake = false;       // a start-up handler runs (a nested awaited call is ignored)
  bool m_parkedLast = false;        // the last forward parked its block
  bool m_forwarded = false;         // the message being processed was forwarded (or parked)
  std::deque<TParked> m_parked[3];  // by TTarget
};

// The result of ProcessClientPack when the block was parked: it stays with the link.
inline constexpr int32_t LK_PARKED = -0x4B50;
