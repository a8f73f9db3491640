// TServerTransport: one connection of the plug (to a gateway, a server plug or a target server),
// held by one IRlxTransport of the transport library.
//
// It creates its library transport through the manager, takes a place in the manager's table,
// connects with the record of a server link, turns every message that the library delivers on its
// connection thread into a window message for the owner window (wParam the transport's tag, lParam
// the message), and, back on the main thread, sorts the messages into the library's own
// connection-state reports (OnStateChange, OnDisconnected, OnConnectFailed), its reports that the
// queued sends drained (OnSendQueueDrained) and everything else (OnMessage), then gives each library
// message back to the library.
//
// Library messages: ProcessLibraryMessage (called by the manager for the window message) marks the
// message as this transport's library message for the time of processMessages; only such a message
// can be a connection-state report, and only such a message is given back here. Any other message
// passed to processMessages (a pack of a local connection) stays its caller's. A report counts only
// when the library made it (RLX_LOCAL_REPORT_MARK): a peer's pack of that kind is an ordinary message. While
// the main thread holds a library message its state stays "taken" (3): the library's thread may
// still look at the block's state just after the post, so the main thread never writes it; a
// handler that keeps the message says so with TakeOverMessage.
//
// Threads: OnTransportMessage runs on the library's connection thread and only posts (or, when the
// manager has no window message, processes at once on that thread). Everything else, the closures
// included, runs on the main thread.
// Ownership: the library transport is held with one reference, dropped by the destructor. The server
// link and the owner window are not owned. The destructor leaves the manager's table if the owner
// did not do so first.
#pragma once

#include <cstdint>
#include <functional>

#include "Platform/pfMessageQueue.h"
#include "SharedSrc/RlxTransportIntf.h"

class TDebugEventLogger;
class TServerLink;
class TServerTransportManager;

// Flags.
inline constexpr int32_t ST_FLAG_CONNECTED = 0x2;           // a connected report (7) was seen
inline constexpr int32_t ST_FLAG_DISCONNECT_ASKED = 0x100;  // the owner asked to disconnect

// Log text (kind 64) of a library message that a handler took over.
inline constexpr const char* ST_LOG_MESSAGE_TAKEN =
    "ERR: Mensagem continua em estado Processing. Mensagem n\xe3o liberada!!!";

class TServerTransport {
 public:
  // Takes a place in the manager's table (index -1 when it is full) and, when a library is bound,
  // creates the library transport under name and keeps the library's logger. Without a library the
  // object exists with no transport and no logger: every operation that needs the transport answers
  // 20171.
  TServerTransport(TServerTransportManager* manager, Platform::HWND ownerWindow, const char* name);
  TServerTransport(const TServerTransport&) = delete;
  TServerTransport& operator=(const TServerTransport&) = delete;

  // Called for every connection-state report before OnStateChange; does nothing here.
  virtual void OnConnectionState(int32_t index, int32_t socketState);
  // Leaves the table (if still in it) and releases the library transport: no callback for this
  // object runs afterwards, and messages still queued for it find no transport.
  virtual ~TServerTransport();
  // Main thread. A message not yet handled is sorted: a connection-state report that the library
  // made for this transport goes to OnConnectionState and OnStateChange, then state 0 or 2 ends the
  // connection (OnDisconnected when it had been connected and the owner did not ask for the end,
  // else OnConnectFailed for state 2); any other message goes to OnMessage. Then this transport's
  // library message is given back (ReleaseMessage's result) unless it was taken over (logged, 0);
  // without a library transport nothing is given back and the result is 15401. Any other message
  // stays its caller's: 0.
  [[nodiscard]] virtual int32_t processMessages(MessageStruct* message, bool& handled);

  // Main thread. Runs processMessages (handled false) with message marked as this transport's library
  // message, which the main thread now holds, and makes sure that it goes back to the library exactly
  // once: the result of processMessages; STM_MESSAGE_NOT_PROCESSED (15401) when the transport has no
  // library transport any more (the message went to the library's pool). Re-entrant: a handler may
  // dispatch window messages that process other library messages.
  [[nodiscard]] int32_t ProcessLibraryMessage(MessageStruct* message);
  // Main thread, inside processMessages: the current library message stays with the caller, who gives
  // it back with ReleaseMessage (or the manager's ReleasePoolMessage once the transport is gone).
  void TakeOverMessage(MessageStruct* message) noexcept;

  // Main thread. Remembers link, writes the transport's index into it, and connects with the link's
  // record (the library copies it): the library's result; 20171 without a library transport. The
  // progress arrives as connection-state reports.
  [[nodiscard]] int32_t ConnectServerLink(TServerLink* link);
  // Main thread. 0 when no link was ever connected; otherwise the owner's request is noted (the
  // end that follows is no loss) and the library's Disconnect result (20171 without transport).
  [[nodiscard]] int32_t DisconnectServerLink();
  // Main thread. Gives a library message of this transport back; 20171 without a transport.
  [[nodiscard]] int32_t ReleaseMessage(MessageStruct* message) noexcept;

  // The TransportCallback given to the library (context: this object), on its connection thread.
  // With a window message: the message is marked taken and posted to the owner window; when the post
  // fails it is left to the library, which frees it (0). Without one: ProcessLibraryMessage at once.
  // RLX_KEPT_BY_HOST whenever the message is the host's to give back (it counts among the blocks
  // the host holds of the transport).
  static int32_t OnTransportMessage(void* context, MessageStruct* message) noexcept;

  [[nodiscard]] int32_t Index() const noexcept { return m_index; }
  // MakeTransportTag of index and generation; constant while the transport is in the table.
  [[nodiscard]] uintptr_t Tag() const noexcept { return m_tag; }
  [[nodiscard]] TServerTransportManager* Manager() const noexcept { return m_manager; }
  [[nodiscard]] Platform::HWND OwnerWindow() const noexcept { return m_ownerWindow; }
  [[nodiscard]] int32_t Flags() const noexcept { return m_flags; }
  // The library transport (one reference held by this object), or null.
  [[nodiscard]] IRlxTransport* Transport() const noexcept { return m_transport; }
  // The server link last connected, or null.
  [[nodiscard]] TServerLink* Link() const noexcept { return m_link; }
  // The library's logger, or null.
  [[nodiscard]] TDebugEventLogger* Logger() const noexcept { return m_logger; }
  // Main thread: the library message that processMessages is processing, or null.
  [[nodiscard]] MessageStruct* CurrentLibraryMessage() const noexcept { return m_current.message; }

  // Main-thread closures, each called only when set.
  std::function<void(int32_t index, int32_t socketState)> OnStateChange;  // every report
  std::function<void(int32_t index, TServerTransport* transport)> OnDisconnected;
  std::function<void(int32_t index, MessageStruct* message)> OnMessage;  // every other message
  std::function<void(int32_t index, TServerTransport* transport)> OnConnectFailed;
  // The library's report that the transport's queued sends drained after they held their share.
  std::function<void(int32_t index, TServerTransport* transport)> OnSendQueueDrained;

 private:
  friend class TServerTransportManager;
  // The manager's unload: the table place is gone and the library transport released.
  void DropTransport() noexcept;
  void SortLibraryMessage(MessageStruct* message);
  void OnConnectionReport(int32_t socketState);

  // Constant after construction (read by the library's thread).
  TServerTransportManager* const m_manager;
  const Platform::HWND m_ownerWindow;
  int32_t m_index = -1;
  uintptr_t m_tag = 0;

  // Main thread only.
  int32_t m_flags = 0;
  IRlxTransport* m_transport = nullptr;
  TServerLink* m_link = nullptr;
  TDebugEventLogger* m_logger = nullptr;
  enum class TFate { InHand, GivenBack, TakenOver };
  struct TLibraryMessage {
    MessageStruct* message = nullptr;  // the library message being processed, or null
    TFate fate = TFate::InHand;
  };
  TLibraryMessage m_current;
};
