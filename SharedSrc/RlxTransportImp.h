// TRlxTransport: one client connection of the library, seen by the host as IRlxTransport.
//
// The host creates it through the manager, connects it with a ServerConnectionStruct, allocates
// blocks from it, sends packs through it and gets messages back in one of five ways: as the reply of
// a blocking send, through a callback given with a send, on a reply plug, through a handler
// registered for a command kind, or through the host callback given at creation. Every received
// message is routed by DispatchIncoming through these stages in turn, each only while the result so
// far is 20004: the internal handlers (by kind), the synchronous table (by transaction id), the reply
// routes, the asynchronous table, the host handlers (by kind), the host callback.
//
// The link state follows the connection handshake: a connection counts as made only after the
// server reported that it is ready (server state 1) within 8000 ms of the TCP connect.
//
// Threads: host threads call the interface (the plug: its main thread), the connection thread's
// callbacks may call it too. The connection thread runs DispatchIncoming, the internal handlers,
// the timer handlers and every callback. Locks: the asynchronous lock (registering in, removing
// from and ageing the asynchronous table) and the reply-plug lock (the reply-plug map and the
// ageing of the reply routes); never both at once, none while a sender waits or while a callback
// runs or a block is posted to another plug, each before a table's own lock and the messages
// manager's lock.
//
// Lifetime: a transport ends once, through Destroy, when its count falls to 0 or the manager
// destroys every transport, at any moment and from any host thread: no new call is taken (the
// calls answer 20171, or null), the calls that wait end with 20171, the connection thread stops
// (no callback runs afterwards and none is running), every call still under way returns, and only
// then is the object freed. A host must not use the pointer after its own Release or after
// DestroyAllTransports has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "ComClass/csHeldShare.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfSync.h"
#include "SharedSrc/RlxTransportIntf.h"
#include "SharedSrc/rlxRegCallbacks.h"

class TRlxManager;
class TRlxClientCallbackBridge;

enum TLinkState : int32_t {
  LINK_IDLE = 0,
  LINK_AWAIT_SERVER = 1,
  LINK_ESTABLISHED = 2,
  LINK_REFUSED = 3,
  LINK_SUSPENDED = 4,
};

// Handshake and ageing times (ms).
inline constexpr int32_t RLX_SERVER_STATE_WAIT_MS = 8000;
inline constexpr int32_t RLX_AGING_PERIOD_MS = 2000;
inline constexpr int32_t RLX_DEFAULT_REPLY_TIMEOUT_MS = 30000;
inline constexpr int32_t RLX_MAX_REPLY_PLUG_ID = 60000;  // ids are 1 to 59999

// Flow control: the received messages that the host may hold of one transport (its share of the
// pool beside the send share of rlxCallbackBridge.h), and the mark of such a block.
inline constexpr int32_t RLX_HOST_SHARE_BLOCKS = 24;
inline constexpr int32_t RLX_HOST_HELD_MARK = 0x444C4548;  // "HELD" in reserved2

class TRlxTransport final : public IRlxTransport {
 public:
  // Counted 0; the manager's CreateTransport counts it once. A null man stops the program ("msgMan").
  // Enters the manager's list (when a manager is given).
  TRlxTransport(TransportCallback callback, void* context, TMessagesMan* man, const char* name,
                TRlxManager* manager, TDebugEventLogger* logger);
  TRlxTransport(const TRlxTransport&) = delete;
  TRlxTransport& operator=(const TRlxTransport&) = delete;

  // Ends and frees the transport (see Lifetime). Called once, by whoever took the transport out of
  // the manager's list (Release at 0, DestroyAllTransports). On the connection thread itself (a
  // callback that drops the last count) the ending is handed to a thread of its own.
  void Destroy() noexcept;

  void* GetInterface(const char* name) noexcept override;
  void* AddRef() noexcept override;
  void Release() noexcept override;
  void GetStatistics(int32_t unused, int32_t* a, int32_t* b, int32_t* c) noexcept override;
  int32_t PostToSocketThread(MessageStruct* message) noexcept override;
  int32_t ReleaseMessage(MessageStruct* message) noexcept override;
  MessageStruct* AllocMessage(int32_t command, int32_t priority) noexcept override;
  int32_t PlugPost(MessageStruct* message) noexcept override;
  MessageStruct* PlugTake() noexcept override;
  int32_t PlugRelease(MessageStruct* message) noexcept override;
  int32_t FreeExtData(MessageStruct* message) noexcept override;
  int32_t Connect(const ServerConnectionStruct* connection) noexcept override;
  int32_t Disconnect() noexcept override;
  int32_t GetLinkState() noexcept override;
  void SetLinkEvent(int32_t event) noexcept override;
  int32_t SendAndWait(MessageStruct* request, MessageStruct** reply) noexcept override;
  int32_t SendWithCallback(MessageStruct* message, TransportCallback callback, void* context,
                           int32_t timeoutMs) noexcept override;
  int32_t SendWithPlugReply(MessageStruct* message, int32_t replyPlugId, int32_t timeoutMs) noexcept override;
  int32_t SetDefaultTimeout(int32_t timeoutMs) noexcept override;
  int32_t RegisterHandler(int32_t command, TransportCallback callback, void* context) noexcept override;
  int32_t UnregisterHandler(int32_t command) noexcept override;
  int32_t RegisterReplyPlug(int32_t* id, TMessagePlug* plug) noexcept override;
  int32_t UnregisterReplyPlug(int32_t id) noexcept override;
  int32_t PostToReplyPlug(int32_t id, MessageStruct* message) noexcept override;

  [[nodiscard]] int32_t Number() const noexcept { return m_number; }
  [[nodiscard]] int32_t LinkState() const noexcept { return m_linkState.load(); }

  // The routing of one received message (the connection thread's receive callback).
  [[nodiscard]] int32_t DispatchIncoming(MessageStruct* message) noexcept;

 private:
  enum class TTimerHandler : int32_t { ServerStateTimeout, Aging };

  // Counts one interface call for its duration; false when the transport is ending.
  class TCallGuard {
   public:
    explicit TCallGuard(TRlxTransport& transport) noexcept;
    ~TCallGuard();
    TCallGuard(const TCallGuard&) = delete;
    TCallGuard& operator=(const TCallGuard&) = delete;
    explicit operator bool() const noexcept { return m_open; }

   private:
    TRlxTransport& m_transport;
    bool m_open;
  };

  // Disconnects, ends the connection thread (if Destroy did not), frees the tables.
  ~TRlxTransport();
  void DestroyNow() noexcept;
  // Takes the transport out of the manager's list: true for exactly one caller.
  [[nodiscard]] bool Claim() noexcept;

  void OnTimer() noexcept;
  int32_t OnServerStateReport(MessageStruct* message) noexcept;
  int32_t OnConnectionStateReport(MessageStruct* message) noexcept;
  int32_t OnTransferProgress(MessageStruct* message) noexcept;
  int32_t OnSyncReply(MessageStruct* message) noexcept;
  void OnServerStateTimeout() noexcept;
  void OnAgingTimer() noexcept;
  // Resets the timer to the handshake handler, cancelled (Disconnect and Connect).
  void ResetTimer() noexcept;
  [[nodiscard]] int32_t CallHost(MessageStruct* message) noexcept;
  // Flow control (connection thread): whether the next received pack may take a block; the report
  // that the queued sends drained (false when no block could be had for it).
  [[nodiscard]] bool MayTakeBlock() noexcept;
  [[nodiscard]] bool ReportSendQueueDrained() noexcept;
  // Any thread: a block that the host held came back.
  void HostHeldReturned() noexcept;
  [[nodiscard]] int32_t CheckSendable(const MessageStruct* message) const noexcept;
  static void DetachExtData(MessageStruct* message) noexcept;
  [[nodiscard]] int32_t NextReplyPlugId() REQUIRES(m_replyPlugLock);

  std::atomic<int32_t> m_refCount{0};
  std::atomic<int32_t> m_calls{0};  // interface calls under way
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_claimed{false};       // without a manager: Claim's own record
  std::atomic<int32_t> m_postsInFlight{0};  // posts to reply plugs under way, without the lock
  THeldShare m_hostHeld{RLX_HOST_SHARE_BLOCKS};  // received blocks the host holds (RLX_HOST_HELD_MARK)
  const int32_t m_number;
  TMessagesMan* const m_msgMan;
  TRlxManager* const m_manager;
  std::atomic<int32_t> m_defaultTimeout{RLX_DEFAULT_REPLY_TIMEOUT_MS};
  Platform::TCriticalSection m_asyncLock;
  Platform::TCriticalSection m_replyPlugLock;
  std::atomic<int32_t> m_linkState{LINK_IDLE};
  std::atomic<TTimerHandler> m_timerHandler{TTimerHandler::ServerStateTimeout};
  const RegCallbackFunction m_host;
  std::unique_ptr<TRlxClientCallbackBridge> m_connection;
  TCustomRegCallback m_handlers;
  TCustomRegCallbackList m_internal;
  TCustomRegCallbackTransactionId m_sync;
  TCustomRegCallbackTransactionId m_async;  // used under m_asyncLock
  TCustomRegMsgPlug m_replyRoutes;          // aged under m_replyPlugLock
  TMessagePlug* m_ownPlug = nullptr;
  std::unordered_map<int32_t, TMessagePlug*> m_replyPlugs GUARDED_BY(m_replyPlugLock);
  ServerConnectionStruct m_record{};  // host threads only (Connect)
};
