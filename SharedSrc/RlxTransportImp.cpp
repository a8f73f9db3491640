// TRlxTransport: connect, send, route every received message, and end safely at any moment.
#include "SharedSrc/RlxTransportImp.h"

#include <cassert>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "ComClass/csDataPack.h"
#include "SharedSrc/RlxManagerImp.h"
#include "SharedSrc/rlxCallbackBridge.h"
#include "SharedSrc/rlxPack.h"
#include "Support/mnMessagesMan.h"

namespace {

// Process-wide counters of the library: transport numbers and reply-plug ids.
std::atomic<int32_t> g_transportNumber{0};
// Holds the id drawn last. NextReplyPlugId never gives out the starting value 0, which
// SendWithPlugReply takes to mean that no plug is wanted. The counter is shared by every transport
// of the process, so ids are not numbered per transport.
std::atomic<int32_t> g_replyPlugId{0};

// Runs in the constructor's initializer list, so a null man stops the program before the
// constructor body uses it. fetch_add gives the value before the addition: the first transport
// gets number 0.
int32_t DrawTransportNumber(TMessagesMan* man) {
  if (man == nullptr) {
    std::fprintf(stderr, "Assertion failed: msgMan\n");
    std::abort();
  }
  return g_transportNumber.fetch_add(1);
}

}  // namespace

// ---- Lifetime ----

TRlxTransport::TCallGuard::TCallGuard(TRlxTransport& transport) noexcept : m_transport(transport) {
  // Counted first, then looked at: Destroy sets closing first, then waits for the count.
  m_transport.m_calls.fetch_add(1);
  // Read once and kept: a call admitted just before closing is set runs to its end, and DestroyNow
  // waits for it. A refused guard is counted too, so the object stays allocated for as long as any
  // guard exists, whatever its answer.
  m_open = !m_transport.m_closing.load();
}

TRlxTransport::TCallGuard::~TCallGuard() {
  if (m_transport.m_calls.fetch_sub(1) == 1) m_transport.m_calls.notify_all();
}

// The internal handlers are registered before the connection exists, so DispatchIncoming cannot
// run against an empty internal table. The manager learns of the transport last, when the
// connection and the plug are in place, because from then on the manager may end it.
TRlxTransport::TRlxTransport(TransportCallback callback, void* context, TMessagesMan* man, const char* name,
                             TRlxManager* manager, TDebugEventLogger* logger)
    : m_number(DrawTransportNumber(man)), m_msgMan(man), m_manager(manager), m_host{callback, context} {
  (void)m_internal.Register(sctServerStateReport, 0,
                            RegCallbackFunction::Bind<&TRlxTransport::OnServerStateReport>(this));
  (void)m_internal.Register(sctConnectionStateReport, 0,
                            RegCallbackFunction::Bind<&TRlxTransport::OnConnectionStateReport>(this));
  (void)m_internal.Register(sctBlockTransferProgressReport, 0,
                            RegCallbackFunction::Bind<&TRlxTransport::OnTransferProgress>(this));
  InitServerConnection(&m_record);
  m_connection = std::make_unique<TRlxClientCallbackBridge>(
      m_record, TRlxClientCallbackBridge::TReceiveClosure::Bind<&TRlxTransport::DispatchIncoming>(this),
      m_msgMan, name != nullptr ? name : "", logger,
      TRlxClientCallbackBridge::TFlowClosure::Bind<&TRlxTransport::MayTakeBlock>(this),
      TRlxClientCallbackBridge::TFlowClosure::Bind<&TRlxTransport::ReportSendQueueDrained>(this));
  m_connection->SetTimerCallback(
      TRlxClientCallbackBridge::TTimerClosureOfTransport::Bind<&TRlxTransport::OnTimer>(this));
  m_ownPlug = m_msgMan->addPlug(false, "RlxTransport");
  if (m_manager != nullptr) m_manager->AddTransport(this);
}

// Reached through the delete in DestroyNow, after the connection thread has stopped and the count
// of calls has fallen to 0. That is why nothing is locked here.
TRlxTransport::~TRlxTransport() {
  m_connection.reset();  // stopped already by Destroy: nothing runs on it any more
  if (m_ownPlug != nullptr) m_msgMan->removePlug(m_ownPlug);
}

// Decides who may call Destroy. Release at 0 can compete with a destruction of all transports, and
// the count can fall to 0 more than once if someone raises it again in between, yet one caller
// alone gets true. Without a manager the exchange decides: the first caller finds false and wins.
bool TRlxTransport::Claim() noexcept {
  if (m_manager != nullptr) return m_manager->ClaimTransport(this);
  return !m_claimed.exchange(true);
}

void TRlxTransport::Destroy() noexcept {
  // Must come before everything else here. A guard raises m_calls and then reads this flag, while
  // this side sets the flag and later reads m_calls, so a call either sees the closing or is seen
  // by the wait in DestroyNow.
  m_closing.store(true);
  // The waits end now: those under way and those that would begin.
  m_connection->AbortWaits(RLX_NOT_ESTABLISHED);
  if (m_connection->IsOwnerThread()) {
    // A callback dropped the last count: the connection thread cannot wait for its own end.
    try {
      // The lambda may use the bare pointer after this call returns, since DestroyNow itself frees
      // the object. Its Stop lasts until the running callback has returned and the connection
      // thread has ended.
      std::thread([this] { DestroyNow(); }).detach();
      return;
    } catch (...) {
      std::fprintf(stderr, "RlxTransport: no thread to end a transport released on its own thread\n");
      std::abort();
    }
  }
  DestroyNow();
}

// The order matters: close the connection, stop its thread, wait for the calls still counted, then
// free. The caller must hold no TCallGuard of this transport, or the wait would include the
// caller's own count and never finish.
void TRlxTransport::DestroyNow() noexcept {
  assert(!m_connection->IsOwnerThread());
  // Asks the connection directly, because the transport's own Disconnect would be refused by its
  // guard now that closing is set.
  if (m_linkState.load() != LINK_IDLE || m_connection->HasSocket()) (void)m_connection->Disconnect();
  // No callback runs after this: the connection thread has ended, also in the middle of a stream.
  m_connection->Stop();
  // Reloads after each wake-up, since a changed count need not be 0: going from 3 to 2 still
  // leaves two calls to wait for.
  for (int32_t calls = m_calls.load(); calls != 0; calls = m_calls.load()) m_calls.wait(calls);
  delete this;
}

// ---- I_Unknown ----

void* TRlxTransport::GetInterface(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, RLX_TRANSPORT_INTERFACE) != 0 && std::strcmp(name, RLX_UNKNOWN_INTERFACE) != 0)
    return nullptr;
  // The count is raised on the caller's behalf, so each successful query needs a Release of its
  // own.
  return AddRef();
}

void* TRlxTransport::AddRef() noexcept {
  m_refCount.fetch_add(1);
  return this;
}

void TRlxTransport::Release() noexcept {
  bool claimed = false;
  {
    // Counted as a call, so that a Destroy elsewhere does not free the object under this one.
    TCallGuard guard(*this);
    // fetch_sub gives the count before the subtraction, so 1 means that this was the last
    // reference.
    if (m_refCount.fetch_sub(1) == 1) claimed = Claim();
  }
  // Called only after the guard's scope has closed. Inside it, DestroyNow would wait for this very
  // call to end.
  if (claimed) Destroy();
}

// ---- Blocks ----

void TRlxTransport::GetStatistics(int32_t, int32_t* a, int32_t* b, int32_t* c) noexcept {
  if (a != nullptr) *a = m_connection->QueuedSendBlocks();
  // Whole KiB, rounded down: 3000 bytes show as 2, and 1000 bytes as 0. The limit is applied in 64
  // bits before the cast, so a huge queue shows INT32_MAX and not a negative number.
  if (b != nullptr) *b = static_cast<int32_t>(std::min<int64_t>(m_connection->QueuedSendBytes() >> 10, INT32_MAX));
  if (c != nullptr) *c = m_connection->SendQueueFull() ? 1 : 0;
}

int32_t TRlxTransport::PostToSocketThread(MessageStruct* message) noexcept {
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  if (message == nullptr) return MM_NO_SUCH_MESSAGE;
  // Overwrites whatever type the caller had set, so the connection thread gets the block as a
  // no-operation and not as a command.
  message->type = SCMD_NOP;
  return m_connection->PostToThread(message);
}

int32_t TRlxTransport::ReleaseMessage(MessageStruct* message) noexcept {
  // Also while the transport ends: its blocks still go back to the pool.
  TCallGuard guard(*this);
  // Only blocks marked by CallHost count against the host's share. The mark is cleared before the
  // block goes back, so one delivery is counted back once and a block reused from the pool does
  // not carry an old mark.
  if (message != nullptr && message->reserved2 == RLX_HOST_HELD_MARK) {
    message->reserved2 = 0;
    HostHeldReturned();
  }
  return m_connection->ReleaseMessage(message);
}

MessageStruct* TRlxTransport::AllocMessage(int32_t command, int32_t priority) noexcept {
  TCallGuard guard(*this);
  if (!guard) return nullptr;
  return m_connection->AllocMessage(command, priority);
}

int32_t TRlxTransport::PlugPost(MessageStruct* message) noexcept {
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  return m_ownPlug != nullptr ? m_ownPlug->sendMessage(message) : -1;
}

MessageStruct* TRlxTransport::PlugTake() noexcept {
  TCallGuard guard(*this);
  if (!guard) return nullptr;
  return m_ownPlug != nullptr ? m_ownPlug->nextMessage() : nullptr;
}

int32_t TRlxTransport::PlugRelease(MessageStruct* message) noexcept {
  // The guard's answer is deliberately not tested: it keeps the object alive during the call,
  // while blocks can still be given back when the transport is ending.
  TCallGuard guard(*this);
  return m_ownPlug != nullptr ? m_ownPlug->freeMessage(message) : -1;
}

int32_t TRlxTransport::FreeExtData(MessageStruct* message) noexcept {
  // Clearing the pointer makes a second call harmless: it finds null and frees nothing.
  if (message != nullptr && message->ext_buf != nullptr) {
    FreeExtBuffer(message->ext_buf);
    message->ext_buf = nullptr;
    message->ext_len = 0;
  }
  return 0;
}

// ---- Connection ----

void TRlxTransport::ResetTimer() noexcept {
  // If a tick still comes through, it goes to OnServerStateTimeout, which leaves the link alone
  // unless the state is LINK_AWAIT_SERVER.
  m_timerHandler.store(TTimerHandler::ServerStateTimeout);
  m_connection->CancelTimer();
}

int32_t TRlxTransport::Connect(const ServerConnectionStruct* connection) noexcept {
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  if (connection == nullptr) return ERR_INVALID_PARAMETERS;
  const int32_t shown = GetLinkState();
  // A suspended link passes this test, and the socket test below answers -1 for it. A refused link
  // passes too and may connect again once its socket is gone.
  if (shown == SS_CONNECTED || shown == SS_WAITING_CONNECTION) return RLX_ALREADY_ACTIVE;
  // A socket still being connected, connected or closed keeps its state: nothing changes.
  if (m_connection->HasSocket()) return -1;
  m_record = *connection;
  // Ends the text whatever the caller's record held, so a name that fills the whole array loses
  // its last character instead of running on.
  m_record.host_name[SERVER_HOST_NAME_SIZE - 1] = '\0';
  ResetTimer();
  // The loss of a connection does not itself change m_linkState, so LINK_ESTABLISHED may be left
  // from the last one. OnConnectionStateReport would then drop the new connected report as a
  // repeat, and the handshake would not start.
  m_linkState.store(LINK_IDLE);
  return m_connection->Connect(m_record);
}

int32_t TRlxTransport::Disconnect() noexcept {
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  int32_t result = 0;
  // With the link idle and no socket there is nothing to close, and the answer stays 0.
  if (m_linkState.load() != LINK_IDLE || m_connection->HasSocket()) result = m_connection->Disconnect();
  ResetTimer();
  // Overwrites any state, LINK_REFUSED included. The internal callers that want a refusal to show
  // must therefore store it after this method returns.
  m_linkState.store(LINK_IDLE);
  return result;
}

int32_t TRlxTransport::GetLinkState() noexcept {
  TCallGuard guard(*this);
  if (!guard) return SS_IDLE;
  switch (m_linkState.load()) {
    case LINK_AWAIT_SERVER:
      return SS_WAITING_CONNECTION;
    case LINK_REFUSED:
      return SS_ERROR;
    case LINK_SUSPENDED:
      return SS_SUSPENDED;
    default:
      // Serves LINK_IDLE and LINK_ESTABLISHED. An established link whose socket was lost thus
      // shows the socket's real state, although m_linkState still says established.
      return m_connection->GetSocketState();
  }
}

void TRlxTransport::SetLinkEvent(int32_t event) noexcept {
  // The one state that the event may leave. The exchange fails, and nothing changes, in any other:
  // a resume while the server is awaited expects LINK_SUSPENDED, finds LINK_AWAIT_SERVER and
  // leaves the handshake alone.
  int32_t expected = event == SS_SUSPENDED ? LINK_ESTABLISHED : LINK_SUSPENDED;
  if (event == SS_SUSPENDED) {
    (void)m_linkState.compare_exchange_strong(expected, LINK_SUSPENDED);
  } else if (event == SS_CONNECTED) {
    (void)m_linkState.compare_exchange_strong(expected, LINK_ESTABLISHED);
  }
}

// ---- Sends ----

void TRlxTransport::DetachExtData(MessageStruct* message) noexcept {
  // The buffer stays the caller's to free: the send copied it.
  message->ext_len = 0;
  // The block no longer leads to the buffer after this, so the caller needs its own pointer to
  // free it. A send refused before it reaches the connection does not come here and leaves the
  // buffer attached.
  message->ext_buf = nullptr;
  PackOf(message)->ext_length = 0;
}

int32_t TRlxTransport::SendAndWait(MessageStruct* request, MessageStruct** reply) noexcept {
  if (reply == nullptr || request == nullptr) return ERR_INVALID_PARAMETERS;
  *reply = nullptr;
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  DataPack* pack = PackOf(request);
  // Registered before the send, since the reply can arrive on the connection thread before
  // SendAndWait below has returned. OnSyncReply then passes the reply to the waiter. The wait must
  // not take place on the connection thread, which is the one that delivers the reply.
  const CmdCallbackTableStruct* entry = m_sync.RegisterEntry(
      pack->transaction_id, 0, RegCallbackFunction::Bind<&TRlxTransport::OnSyncReply>(this));
  if (entry == nullptr) return RLX_NO_SYNC_OBJECT;
  const int32_t result = m_connection->SendAndWait(pack, request->ext_buf, request->ext_len, 0, reply);
  DetachExtData(request);
  (void)m_sync.UnregisterEntry(entry);
  return result;
}

int32_t TRlxTransport::SendWithCallback(MessageStruct* message, TransportCallback callback, void* context,
                                        int32_t timeoutMs) noexcept {
  if (message == nullptr) return ERR_INVALID_PARAMETERS;
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  const RegCallbackFunction closure{callback, context};
  // Without a usable callback this is a plain send: no entry is listed, and a reply goes on to the
  // later routing stages.
  if (IsCallbackSet(closure)) {
    // Covers the registration only and is released before the send. The entry has to be listed
    // first, because the reply may be routed while SendPack is still returning.
    Platform::TLock lock(m_asyncLock);
    (void)m_async.Register(PackOf(message)->transaction_id,
                           timeoutMs != 0 ? timeoutMs : m_defaultTimeout.load(), closure);
  }
  const int32_t result = m_connection->SendPack(PackOf(message), message->ext_buf, message->ext_len);
  DetachExtData(message);
  return result;
}

int32_t TRlxTransport::SendWithPlugReply(MessageStruct* message, int32_t replyPlugId,
                                         int32_t timeoutMs) noexcept {
  if (message == nullptr) return ERR_INVALID_PARAMETERS;
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  // The request's type is stored with the route, and DispatchIncoming writes it into the reply: a
  // request sent with type 5 comes back to the plug as a block of type 5. As above, the route is
  // listed before the send so that a fast reply finds it.
  if (replyPlugId != 0) {
    (void)m_replyRoutes.Register(PackOf(message)->transaction_id, replyPlugId,
                                 timeoutMs != 0 ? timeoutMs : m_defaultTimeout.load(),
                                 static_cast<int32_t>(message->type));
  }
  const int32_t result = m_connection->SendPack(PackOf(message), message->ext_buf, message->ext_len);
  DetachExtData(message);
  return result;
}

int32_t TRlxTransport::SetDefaultTimeout(int32_t timeoutMs) noexcept {
  // Read when a send with timeoutMs 0 registers its entry, so a change does not reach replies
  // already awaited.
  m_defaultTimeout.store(timeoutMs);
  return 0;
}

// ---- Handlers and reply plugs ----

int32_t TRlxTransport::RegisterHandler(int32_t command, TransportCallback callback, void* context) noexcept {
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  return m_handlers.Register(command, 0, {callback, context});
}

int32_t TRlxTransport::UnregisterHandler(int32_t command) noexcept {
  TCallGuard guard(*this);
  return m_handlers.Unregister(command);
}

// Draws from the process-wide counter until an id is free in this transport's map. After 59998
// comes 59999, and after that 1 again, since 59999 + 1 reaches RLX_MAX_REPLY_PLUG_ID. The loop
// ends with -1 after 59999 draws, as many as there are ids.
int32_t TRlxTransport::NextReplyPlugId() {
  for (int32_t tries = 0; tries < RLX_MAX_REPLY_PLUG_ID - 1; ++tries) {
    int32_t current = g_replyPlugId.load();
    int32_t next = 0;
    do {
      // Computed anew in each round: a failed exchange loads the counter's present value into
      // current.
      next = current + 1 >= RLX_MAX_REPLY_PLUG_ID ? 1 : current + 1;
    } while (!g_replyPlugId.compare_exchange_weak(current, next));
    const auto it = m_replyPlugs.find(next);
    if (it == m_replyPlugs.end() || it->second == nullptr) return next;
  }
  return -1;
}

int32_t TRlxTransport::RegisterReplyPlug(int32_t* id, TMessagePlug* plug) noexcept {
  // Replies are blocks of this transport's manager: a plug of another manager cannot take them.
  if (id == nullptr || plug == nullptr || plug->man() != m_msgMan) return -1;
  TCallGuard guard(*this);
  if (!guard) return RLX_NOT_ESTABLISHED;
  Platform::TLock lock(m_replyPlugLock);
  const int32_t next = NextReplyPlugId();
  if (next < 0) return -1;
  // The map may need memory for the new entry. The method is noexcept, so an escaping bad_alloc
  // would end the program. *id is written only once the plug is listed.
  try {
    m_replyPlugs[next] = plug;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  *id = next;
  return 0;
}

// m_postsInFlight counts the posts to all reply plugs of this transport, so the wait below may
// also last for a post to another plug. The lock is released before waiting, so other callers can
// use the map meanwhile.
int32_t TRlxTransport::UnregisterReplyPlug(int32_t id) noexcept {
  TCallGuard guard(*this);
  {
    Platform::TLock lock(m_replyPlugLock);
    if (m_replyPlugs.erase(id) == 0) return -1;
  }
  // A post to that plug that began before the removal is done before the host may delete the plug.
  for (int32_t posts = m_postsInFlight.load(); posts != 0; posts = m_postsInFlight.load())
    m_postsInFlight.wait(posts);
  return 0;
}

int32_t TRlxTransport::PostToReplyPlug(int32_t id, MessageStruct* message) noexcept {
  TCallGuard guard(*this);
  TMessagePlug* plug = nullptr;
  {
    Platform::TLock lock(m_replyPlugLock);
    const auto it = m_replyPlugs.find(id);
    // This code also means "not taken" to DispatchIncoming: a reply whose plug was removed
    // meanwhile goes on to the asynchronous table, the handlers and the host.
    if (it == m_replyPlugs.end() || it->second == nullptr) return ERR_COMMAND_NOT_PROCESSED;
    plug = it->second;
    m_postsInFlight.fetch_add(1);  // under the lock: an unregister after it waits for this post
  }
  const int32_t result = plug->sendMessage(message);  // no lock held while posting to another plug
  // Wakes UnregisterReplyPlug when the last post is done. From here on the plug must not be
  // touched, since the host may delete it.
  if (m_postsInFlight.fetch_sub(1) == 1) m_postsInFlight.notify_all();
  return result;
}

// ---- Routing (connection thread) ----

int32_t TRlxTransport::CallHost(MessageStruct* message) noexcept {
  if (!IsCallbackSet(m_host)) return ERR_COMMAND_NOT_PROCESSED;
  // Counted before the call: a host that keeps the block may give it back before the call returns.
  message->reserved2 = RLX_HOST_HELD_MARK;
  // Counted even for a callback that keeps nothing; the count is then taken back below, right
  // after the call. For a kept block, ReleaseMessage takes it back by way of the mark.
  m_hostHeld.Took();
  const int32_t result = m_host(message);
  if (result == RLX_KEPT_BY_HOST) return RLX_HANDED_OVER;  // the host's now, until ReleaseMessage
  message->reserved2 = 0;
  HostHeldReturned();
  return result;
}

// ---- Flow control ----

bool TRlxTransport::MayTakeBlock() noexcept {
  return m_hostHeld.MayTake();
}

void TRlxTransport::HostHeldReturned() noexcept {
  // When the share reports that reading may resume, the connection thread is woken so that it asks
  // MayTakeBlock again. Without this it could stay asleep with room in the share.
  if (m_hostHeld.Returned()) m_connection->WakeUp();
}

bool TRlxTransport::ReportSendQueueDrained() noexcept {
  assert(m_connection->IsOwnerThread());
  MessageStruct* report = m_connection->NewReport(SS_CONNECTED, 0);
  if (report == nullptr) return false;
  // The block is made as a connection-state report and then given its own kind, so it is not
  // routed as a change of the link.
  PackOf(report)->command = RLX_SEND_QUEUE_REPORT;
  const int32_t result = DispatchIncoming(report);
  // A block that no stage took over is ended here. After RLX_HANDED_OVER it belongs to someone
  // else and must not be touched.
  if (result != RLX_HANDED_OVER) (void)m_connection->OwnPlug()->endMessage(report, result);
  return true;
}

// Each stage answers ERR_COMMAND_NOT_PROCESSED to pass the message on, and another result skips
// the stages after it. The internal handlers come first because they may rewrite a report before
// the host's callbacks see it.
int32_t TRlxTransport::DispatchIncoming(MessageStruct* message) noexcept {
  assert(m_connection->IsOwnerThread());
  if (message == nullptr) return ERR_COMMAND_NOT_PROCESSED;
  DataPack* pack = PackOf(message);
  int32_t result = m_internal.Dispatch(message);
  if (result == ERR_COMMAND_NOT_PROCESSED) {
    result = m_sync.Dispatch(message);
    // The waiting thread may already be using or freeing the block, so nothing after this point
    // may read it.
    if (result == RLX_HANDED_OVER) return result;
  }
  if (result == ERR_COMMAND_NOT_PROCESSED) {
    // Take removes the route and leaves its deletion to this method, so a route serves one
    // message. A second message with the same transaction id finds no route and moves on.
    if (Msg2MsgPlugTableStruct* route = m_replyRoutes.Take(pack->transaction_id)) {
      message->type = static_cast<uint32_t>(route->caller_value);
      result = PostToReplyPlug(route->reply_plug_id, message);
      delete route;
      if (result == 0) return RLX_HANDED_OVER;  // the block belongs to that plug now
    }
  }
  if (result == ERR_COMMAND_NOT_PROCESSED) {
    // The callback runs without the asynchronous lock: only this thread removes entries, so the
    // entry found stays listed until it is removed here (one reply per send).
    const CmdCallbackTableStruct* called = nullptr;
    result = m_async.DispatchEntry(message, &called);
    // A callback that answers 20004 keeps its entry and is offered the next message of that
    // transaction id as well. Any other answer ends the entry.
    if (result != ERR_COMMAND_NOT_PROCESSED && called != nullptr) {
      Platform::TLock lock(m_asyncLock);
      (void)m_async.UnregisterEntry(called);
    }
  }
  if (result == ERR_COMMAND_NOT_PROCESSED) result = m_handlers.Dispatch(message);
  if (result == ERR_COMMAND_NOT_PROCESSED) result = CallHost(message);
  return result;
}

// Ends the handshake. The server's report is turned into a connection-state report, and the answer
// is 20004 on purpose, so that the rewritten report goes on to the host's handlers or callback.
int32_t TRlxTransport::OnServerStateReport(MessageStruct* message) noexcept {
  assert(m_connection->IsOwnerThread());
  DataPack* pack = PackOf(message);
  if (pack->command != sctServerStateReport) return ERR_COMMAND_NOT_PROCESSED;
  const int32_t serverState = GetServerState(*pack);
  pack->command = sctConnectionStateReport;  // the host sees the rewritten report, as the library's own
  message->reserved1 = RLX_LOCAL_REPORT_MARK;
  SetTransportId(*pack, m_number);
  if (serverState == SRV_READY) {
    SetSocketState(*pack, SS_CONNECTED);
    m_linkState.store(LINK_ESTABLISHED);
    // Ends the 8000 ms wait and hands the one timer over to ageing: OnTimer looks at
    // m_timerHandler, so the handler is switched before the 2000 ms period starts.
    m_connection->SetOneShotTimer(0);
    m_timerHandler.store(TTimerHandler::Aging);
    m_connection->SetTimerPeriod(RLX_AGING_PERIOD_MS);
  } else {
    SetSocketState(*pack, SS_ERROR);
    // Saved first because Disconnect sets LINK_IDLE. Only a server that turned the link down
    // during the handshake leaves LINK_REFUSED; an established link that gets such a report ends
    // up idle.
    const int32_t before = m_linkState.load();
    (void)Disconnect();
    if (before == LINK_AWAIT_SERVER) m_linkState.store(LINK_REFUSED);
  }
  return ERR_COMMAND_NOT_PROCESSED;
}

int32_t TRlxTransport::OnConnectionStateReport(MessageStruct* message) noexcept {
  assert(m_connection->IsOwnerThread());
  // Only the reports made by this library count; a 0x6000 pack from the wire is an ordinary message.
  if (message->reserved1 != RLX_LOCAL_REPORT_MARK) return ERR_COMMAND_NOT_PROCESSED;
  DataPack* pack = PackOf(message);
  SetTransportId(*pack, m_number);
  // Failures and closings go on to the host with just the transport number filled in.
  if (GetSocketState(*pack) != SS_CONNECTED) return ERR_COMMAND_NOT_PROCESSED;
  if (m_linkState.load() == LINK_ESTABLISHED) return 0;  // a repeated connected report is dropped
  // A TCP connect alone does not make the link: the host is shown the waiting state, the same one
  // GetLinkState gives, until the server reports ready or the timer runs out.
  m_linkState.store(LINK_AWAIT_SERVER);
  m_timerHandler.store(TTimerHandler::ServerStateTimeout);
  m_connection->SetOneShotTimer(RLX_SERVER_STATE_WAIT_MS);
  SetSocketState(*pack, SS_WAITING_CONNECTION);
  return ERR_COMMAND_NOT_PROCESSED;
}

int32_t TRlxTransport::OnTransferProgress(MessageStruct* message) noexcept {
  assert(m_connection->IsOwnerThread());
  if (message == nullptr) {
    std::fprintf(stderr, "Assertion failed: msg\n");
    std::abort();
  }
  (void)m_connection->SignalSync(PackOf(message)->transaction_id, nullptr);
  // Handlers and host are called from here because the answer below ends the routing. Passed on
  // normally, a progress report bearing a request's transaction id could be taken for its reply
  // and use up the waiting entry.
  const int32_t result = m_handlers.Dispatch(message);
  if (result == ERR_COMMAND_NOT_PROCESSED) (void)CallHost(message);
  return 0;  // progress reports never reach the transaction tables
}

int32_t TRlxTransport::OnSyncReply(MessageStruct* message) noexcept {
  assert(m_connection->IsOwnerThread());
  // Kept before the waiter can see it; handed back to routing when no waiter takes it (it raced
  // the end of the wait, or it is a second reply for the same request).
  TMessagePlug* plug = m_connection->OwnPlug();
  (void)plug->keepMessage(message);
  if (m_connection->SignalSync(PackOf(message)->transaction_id, message) != 0) {
    (void)plug->handBackMessage(message);
    // Lets DispatchIncoming offer the block to the reply routes, the asynchronous table, the
    // handlers and the host.
    return ERR_COMMAND_NOT_PROCESSED;
  }
  return RLX_HANDED_OVER;
}

// ---- Timers (connection thread) ----

void TRlxTransport::OnTimer() noexcept {
  // One timer serves both purposes, and the handler stored last decides what a tick means.
  if (m_timerHandler.load() == TTimerHandler::Aging) {
    OnAgingTimer();
  } else {
    OnServerStateTimeout();
  }
}

void TRlxTransport::OnServerStateTimeout() noexcept {
  assert(m_connection->IsOwnerThread());
  m_connection->SetOneShotTimer(0);
  // The tick may come after the server has answered or a host thread has disconnected; the link is
  // then no longer waiting and must not be refused.
  if (m_linkState.load() != LINK_AWAIT_SERVER) return;
  (void)Disconnect();
  // Stored after Disconnect, which would overwrite it with LINK_IDLE. It comes before the report,
  // so a callback that asks GetLinkState already sees SS_ERROR, and the refusal shows even when no
  // block can be had for the report.
  m_linkState.store(LINK_REFUSED);
  MessageStruct* report = m_connection->NewReport(SS_ERROR, ERR_COMMAND_NOT_PROCESSED);
  if (report == nullptr) return;
  const int32_t result = DispatchIncoming(report);
  if (result != RLX_HANDED_OVER) (void)m_connection->OwnPlug()->endMessage(report, result);
}

void TRlxTransport::OnAgingTimer() noexcept {
  assert(m_connection->IsOwnerThread());
  {
    Platform::TLock lock(m_asyncLock);
    // Time is counted in whole ticks: an entry with 5000 ms runs out on its third tick, at 6000 ms
    // counted. As its first tick may follow the send at once, the real wait can be shorter than
    // the time asked for.
    m_async.AgeEntries(RLX_AGING_PERIOD_MS);
    (void)m_async.PurgeExpired();
  }
  Platform::TLock lock(m_replyPlugLock);
  // A reply that arrives after its route was purged is not lost: Take finds nothing, and the
  // message goes on to the later stages.
  m_replyRoutes.AgeEntries(RLX_AGING_PERIOD_MS);
  (void)m_replyRoutes.PurgeExpired();
}
