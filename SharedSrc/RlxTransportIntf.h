// The transport library's boundary: the interfaces that the host program and the library share.
//
// Each interface is a pure abstract class whose virtual methods stand in slot order, so that an
// interface pointer points to an object whose first word points to a table of function pointers in
// that order, taking the object as first argument. Nothing but fixed-width types, texts
// (NUL-terminated, 8-bit; the library copies what it keeps) and pointers to the shared records
// crosses; no exception crosses (every method is noexcept). Objects are reference counted and never
// deleted by the host: interfaces have a protected non-virtual destructor. Results are int32 codes,
// 0 for success, otherwise a message id (Support/msResultCodes.h names them).
//
// Who may call: "host threads" are any threads of the host program but the library's own
// connection threads; "any thread" includes the callbacks that the library runs on a connection
// thread. The plug calls everything from its main thread.
//
// Blocks: every block a transport hands out or delivers (AllocMessage, received messages,
// connection-state reports, the reply of SendAndWait) is a block of the library's messages manager.
// The host gives each back exactly once: with the transport's ReleaseMessage while the transport
// lives, else with the manager's ReleasePoolMessage. A block's extended buffer belongs to the block
// and goes with it; buffers are made and freed only with AllocExtBuffer and FreeExtBuffer, the one
// pair that both modules share. A send copies the pack and its extended data and then detaches the
// buffer from the caller's block (ext_buf null, ext_len and ext_length 0) without freeing it: the
// block and the detached buffer stay the caller's.
#pragma once

#include <cstdint>

#include "Support/msResultCodes.h"

struct MessageStruct;
struct ServerConnectionStruct;
class TMessagesMan;
class TMessagePlug;
class TDebugEventLogger;

// Called by the library, on the transport's connection thread, with a block in hand (state 4).
// Returns ERR_COMMAND_NOT_PROCESSED (20004) to let the message go on to the next routing stage;
// anything else ends the routing. The block stays the library's, which gives it back after the
// call, unless the callback kept it: posted it to a plug of its own, or set its state to 3 (then
// the host gives it back later). A host callback that keeps the block to give it back later with
// ReleaseMessage says so by returning RLX_KEPT_BY_HOST: the library then counts it among the
// blocks the host holds (see flow control below). A function address below 0x10000 counts as no
// callback.
using TransportCallback = int32_t (*)(void* context, MessageStruct* message);
inline constexpr int32_t RLX_KEPT_BY_HOST = -0x7FFF0002;

inline constexpr const char* RLX_MANAGER_INTERFACE = "IRlxTransportManager";
inline constexpr const char* RLX_TRANSPORT_INTERFACE = "IRlxTransport";
inline constexpr const char* RLX_UNKNOWN_INTERFACE = "I_Unknown";
inline constexpr int32_t RLX_INTERFACE_VERSION = 1002;  // major * 1000 + minor
inline constexpr const char* RLX_EXPORT_NAME = "CreateInterface";

// A connection-state report (kind 0x6000) that the library made itself carries this value in the
// block header's reserved1; a pack of that kind received from a peer never does, so that a host can
// tell the library's reports from relayed ones.
inline constexpr int32_t RLX_LOCAL_REPORT_MARK = 0x52504C58;

// Flow control: a transport holds a bounded share of the library's pool. While the host holds its
// share of the transport's received messages (kept by the host callback and not given back), the
// transport reads no more from its connection; it reads on once the host gave blocks back. Its
// queued sends have a share too: GetStatistics tells when they hold it, and once they drained to
// half of it the host callback receives one library report of kind RLX_SEND_QUEUE_REPORT (marked
// RLX_LOCAL_REPORT_MARK like the connection-state reports; it is no pack of the peer), so that a
// host that stopped handing sends to a full transport can go on.
inline constexpr int32_t RLX_SEND_QUEUE_REPORT = 0x6002;

class I_Unknown {
 public:
  // Any thread. The object counted once more when name is one of its interfaces (exact,
  // case-sensitive), else null.
  virtual void* GetInterface(const char* name) noexcept = 0;
  // Any thread: counts the object once more; gives the object.
  virtual void* AddRef() noexcept = 0;
  // Any thread: drops one count. A transport whose count reaches 0 ends at once (see
  // IRlxTransport); the manager is never deleted by Release.
  virtual void Release() noexcept = 0;

 protected:
  ~I_Unknown() = default;
};

// One client connection of the library. Received messages reach the host in one of five ways, in
// this order: the reply of a blocking send, the callback of a send, a reply plug, a handler of the
// message's kind, the host callback given at creation; every callback runs on the transport's
// connection thread and holds it while it runs.
//
// Ending: a transport ends when its count reaches 0 or the manager destroys every transport, at any
// moment and from any host thread. Calls that wait end with 20171, calls made afterwards are
// refused (20171, or null), and once Release (or DestroyAllTransports) has returned no callback
// runs any more; nothing is freed while a call is under way. (Released from one of its own
// callbacks, the transport ends once that callback has returned.) The pointer must not be used
// after the host's last Release or after DestroyAllTransports.
class IRlxTransport : public I_Unknown {
 public:
  // Any thread: the send queue (each pointer may be null): a the send blocks queued and not yet
  // written whole, b their size in KiB, c 1 while they hold the transport's share, else 0.
  virtual void GetStatistics(int32_t unused, int32_t* a, int32_t* b, int32_t* c) noexcept = 0;
  // Any thread: hands a block of this transport to its connection thread, which frees it (type
  // SCMD_NOP). The result of the post; the block is the library's in every case.
  virtual int32_t PostToSocketThread(MessageStruct* message) noexcept = 0;
  // Any thread: gives a block of this transport back, with its extended buffer. 0; 15405 when it
  // was given back already or is still queued; a block that was posted to another plug belongs to
  // that plug and is left alone (0).
  virtual int32_t ReleaseMessage(MessageStruct* message) noexcept = 0;
  // Any thread: a new block (state 1, the host's until given back) holding a fresh header (a new
  // transaction id, the kind, the priority, ret 20004), without extended buffer; null when the pool
  // is empty, the priority is not below the manager's number of priorities, or the transport ends.
  virtual MessageStruct* AllocMessage(int32_t command, int32_t priority) noexcept = 0;
  // Any thread: the transport's own passive plug "RlxTransport" (post, take, give back). PlugPost
  // makes the plug the block's owner; PlugTake gives a block that the caller gives back with
  // PlugRelease. -1 (or null) without the plug.
  virtual int32_t PlugPost(MessageStruct* message) noexcept = 0;
  virtual MessageStruct* PlugTake() noexcept = 0;
  virtual int32_t PlugRelease(MessageStruct* message) noexcept = 0;
  // Any thread: frees the block's extended buffer (ext_buf null, ext_len 0; ext_length stays). 0.
  virtual int32_t FreeExtData(MessageStruct* message) noexcept = 0;
  // Host threads: copies the record and starts the connection; its progress arrives as
  // connection-state reports (socket state 4 connected and the server awaited, 7 the server is
  // ready, 2 failed, refused or lost, 0 closed). 0; 20170 while connected or awaiting the server;
  // -1 while a socket is still open or closing; 20060 for a host that does not resolve; 20006 for
  // a null record; 15404 when no block could be had; 20171 while the transport ends.
  virtual int32_t Connect(const ServerConnectionStruct* connection) noexcept = 0;
  // Host threads (from a callback the close is only requested): closes the connection; the end
  // arrives as a report with socket state 0. 0 when nothing was under way; 20009 when the close
  // was requested or is under way; 20056 when the socket was not connected; 20002 when the
  // connection thread did not take the request in time; 20171 while the transport ends.
  virtual int32_t Disconnect() noexcept = 0;
  // Any thread: the state to show and decide on: the socket state (0 idle ... 7 connected) while
  // idle or established, 4 while the server is awaited, 2 after a refusal, 8 while suspended.
  virtual int32_t GetLinkState() noexcept = 0;
  // Any thread: 8 suspends an established link, 7 resumes a suspended one; nothing otherwise.
  virtual void SetLinkEvent(int32_t event) noexcept = 0;
  // Host threads: sends the request's pack and waits for the reply with its transaction id, for
  // the record's access time-out, prolonged while progress reports come. 0 with *reply (a block in
  // state 3, the host's to give back); otherwise *reply is null and the result is 20171 (not
  // connected, or the transport ends), 20013 (32 calls wait already), 15404 (no block), 20006 (a
  // bad request or ext_length beyond the request's buffer), 20002 (no reply in time), or the code
  // of the loss that ended the wait at once (20056 closed, 20069 reset, 20068 aborted, 20223
  // invalid data). The request stays the host's, its extended data detached.
  virtual int32_t SendAndWait(MessageStruct* request, MessageStruct** reply) noexcept = 0;
  // Any thread: sends the pack; each received message of its transaction id is given to callback
  // (on the connection thread) until it answers something other than 20004, or until the time-out
  // (ms; 0: the default of 30000) passes, counted by the 2000 ms ageing tick. 0; 20055 when not
  // connected; 20006; 15404; 20171 while the transport ends. The block stays the caller's, its
  // extended data detached.
  virtual int32_t SendWithCallback(MessageStruct* message, TransportCallback callback, void* context,
                                   int32_t timeoutMs) noexcept = 0;
  // Any thread: as SendWithCallback, with the reply posted to the reply plug of that id (the
  // block's type, kept from the request, given to the reply); id 0 makes it a plain send.
  virtual int32_t SendWithPlugReply(MessageStruct* message, int32_t replyPlugId,
                                    int32_t timeoutMs) noexcept = 0;
  // Any thread: the time-out that 0 stands for in the sends above. 0.
  virtual int32_t SetDefaultTimeout(int32_t timeoutMs) noexcept = 0;
  // Any thread: the handler of a command kind (a second one replaces the first). 0; 20006 for a
  // kind above 0x10000. A handler may still run once, on the connection thread, right after
  // UnregisterHandler returned: its context must outlive the transport.
  virtual int32_t RegisterHandler(int32_t command, TransportCallback callback, void* context) noexcept = 0;
  // Any thread: 1 when a handler was removed, 0 when there was none.
  virtual int32_t UnregisterHandler(int32_t command) noexcept = 0;
  // Any thread: registers a plug of the library's messages manager to receive replies; *id gets
  // its id (1 to 59999). 0; -1 for a null id or plug, a plug of another manager, or no free id.
  // The plug is not owned.
  virtual int32_t RegisterReplyPlug(int32_t* id, TMessagePlug* plug) noexcept = 0;
  // Any thread: 0 when the id was registered, -1 otherwise. Once it returns, nothing is posted to
  // that plug any more: the host may delete it.
  virtual int32_t UnregisterReplyPlug(int32_t id) noexcept = 0;
  // Any thread: posts the block to the reply plug of that id (the block now belongs to that plug):
  // 0; 20004 when no plug has that id; the post's code otherwise.
  virtual int32_t PostToReplyPlug(int32_t id, MessageStruct* message) noexcept = 0;

 protected:
  ~IRlxTransport() = default;
};

// The library's manager, a process singleton that lives as long as the library.
class IRlxTransportManager : public I_Unknown {
 public:
  // Host threads: a new transport, counted once (the host gives it up with Release), calling
  // callback (may be null) with context for every message nothing else took; null when no memory.
  // A messages manager must be set first (else the program stops: "msgMan").
  virtual IRlxTransport* CreateTransport(TransportCallback callback, void* context,
                                         const char* name) noexcept = 0;
  // Host threads: ends every transport, whatever its count, each as its last Release would; when
  // it returns no transport runs a callback any more and none may be used again.
  virtual void DestroyAllTransports() noexcept = 0;
  // Host threads: starts the server program registered under the key (value "Path") unless a
  // program of the window class runs, and waits up to waitMs for it to announce itself. 0; 20031
  // (no key, no file, or not announced in time); 21032 (it could not be started).
  virtual int32_t StartServerApplication(const char* registryKey, const char* windowClass,
                                         const char* parameters, int32_t waitMs) noexcept = 0;
  // Host threads: asks the running program of the window class to close. Always 0.
  virtual int32_t CloseServerApplication(const char* windowClass) noexcept = 0;
  // Host threads, once, before the first transport: adopts an outside messages manager (not
  // owned). A second messages manager stops the program ("m_msgMan == NULL").
  virtual void SetMessagesManager(TMessagesMan* manager) noexcept = 0;
  // Host threads, once, before the first transport: sets the library's own messages manager up
  // (the plug: 6 priorities, 2000 messages, "RlxTransport"). Same rule as SetMessagesManager.
  virtual void CreateMessagesManager(int32_t priorities, int32_t messageCount, const char* name) noexcept = 0;
  // Any thread: gives any block of the library's pool back (its extended buffer with it), whoever
  // owns it: the way back once the block's transport is gone. 0, 15405, 15406; nothing for null.
  virtual int32_t ReleasePoolMessage(MessageStruct* message) noexcept = 0;
  // Host threads: the first logger set or opened wins. SetLogger's logger is not owned.
  virtual void SetLogger(TDebugEventLogger* logger) noexcept = 0;
  virtual void OpenLog(const char* fileName, bool append) noexcept = 0;
  // Host threads: logs under every kind; switches kinds on or off. Nothing without a logger.
  virtual void LogText(const char* text) noexcept = 0;
  virtual void SetLogCategory(int32_t kindMask, bool on) noexcept = 0;
  // Any thread: the manager's logger, or null.
  virtual TDebugEventLogger* GetLogger() noexcept = 0;

 protected:
  ~IRlxTransportManager() = default;
};

// The library's one export: the manager for name "IRlxTransportManager" and a version of major 1
// (*version gets the library's, 1002; *error 0). Null otherwise, with *error 20162 (another name;
// the version is then left alone), 20160 (the caller's major is 2 or more) or 20161 (0 or less).
using TCreateInterfaceFunc = IRlxTransportManager* (*)(const char* name, int32_t* version, int32_t* error);
