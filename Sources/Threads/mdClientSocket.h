// Local-client connections: one socket thread for each connection that the listen thread accepted
// (a local client program, or on a direct server plug a client plug).
//
// TRlxClientSocket owns the accepted socket (one slot), cuts the received byte stream into packs
// with a TMessageDriver, writes to the client what other threads hand to it, tells the main window
// when the client connects and goes away, and reports a client that stayed silent longer than the
// inactivity limit. TClientConnection, the plug's connection, hands every received pack to the main
// window as WMS_CLI_K3V_PACK.
//
// What it posts to the main window (the client id is the 16-bit id the listen thread gave it):
//   WMS_CLIENT_CONNECTED  (client id, 0)        attached; the client then gets a server-state
//                                               report with state 1 as the first thing it reads
//   WMS_CLI_K3V_PACK      (connection, block)   a received pack in a block of this connection's plug,
//                                               in state 3, param = client id * 65536 + slot. The
//                                               main window gives it back (ReturnClientMessage).
//                                               The connection may be gone by the time the message
//                                               is handled: wParam is for comparing only.
//   WMS_CLIENT_CLOSED     (0, client id)        the client closed or reset the connection, or sent
//   WMS_CLIENT_REMOVE     (0, client id)        an invalid header; REMOVE follows CLOSED at once.
//                                               After them nothing more is posted for the client.
//   WMS_CLIENT_REMOVE     (0, client id)        alone: no pack came for the inactivity limit
//   WMS_SOCKET_ERROR      (code, 0) or (socket error number, 0x8000)
//   WMS_TRAY_REFRESH      (0, 0)                after the server-state report
//   WMS_CLIENT_DESTROYED  (client id, 0)        from the destructor, after the thread has ended
//   WMS_CLIENT_DRAINED    (client id, 0)        the queued sends that held their share drained
//
// Sends: blocks of command type 300 in this connection's plug are written to the client in the
// order they were handed over (per priority, as the plug takes them); a pack goes out whole with
// its extended data.
//
// Flow control: the connection holds a bounded share of its messages manager's pool. Its queued
// sends have a share (CLIENT_SEND_SHARE_*): a sender asks SendQueueFull before it hands over a pack
// and, when it is full, waits for WMS_CLIENT_DRAINED (client id, 0), which the connection posts once
// the queue that held the share drained to half of it. The main window may hold at most
// CLIENT_HELD_SHARE_BLOCKS of the blocks that the connection posted with WMS_CLI_K3V_PACK; while it
// holds them the connection reads no more and reads on once they come back (BlockReturned). When the pool has no block for a received pack, the connection stops reading
// until blocks come back (nothing is dropped). A pack of a priority the messages manager does not
// have is answered at once with its own header, ret 15411 and no extended data, and never reaches
// the main window.
//
// Threads: the connection's socket thread runs every closure, the timer and every send. The
// constructor runs on the listen thread; the destructor on the main thread (or on the listen
// thread for a connection whose socket never arrived). Any thread may call ClientId, PeerAddress,
// PeerHostName, Slot, SendCopyToClient and HandToClient. The destructor stops and joins the thread before any
// member goes, so no closure runs on a half-destroyed connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ComClass/csClientSocket.h"
#include "ComClass/csHeldShare.h"
#include "ComClass/csMessageDriver.h"
#include "Platform/pfMessageQueue.h"

class TDebugEventLogger;
class TMessagesMan;
struct DataPack;
struct MessageStruct;

// The command type of a block that asks the connection to write its pack to the client.
inline constexpr uint32_t CMD_SEND_TO_CLIENT = 300;

// A connection's shares of the pool (flow control): its queued sends, blocks and bytes, and the
// blocks of its received packs that the main window holds.
inline constexpr int32_t CLIENT_SEND_SHARE_BLOCKS = 64;
inline constexpr int64_t CLIENT_SEND_SHARE_BYTES = int64_t{8} << 20;
inline constexpr int32_t CLIENT_HELD_SHARE_BLOCKS = 64;

// What a connection is told when it is made (copies: the settings item stays on the main thread).
struct TClientSettings {
  Platform::HWND window = Platform::NULL_HWND;  // the main window
  TDebugEventLogger* logger = nullptr;          // the program's logger; null = no log lines
  uint16_t clientId = 0;                        // 1 to 65533, unique among live connections
  int32_t inactivityMinutes = 0;                // the settings' inactive_connection_tmo; 0 never
  int32_t inactivityTickMs = 10000;             // period of the inactivity check (tests shorten it)
};

// The client id in the param of a block that a connection posted.
[[nodiscard]] constexpr uint16_t ClientIdOfParam(int32_t param) noexcept {
  return static_cast<uint16_t>(static_cast<uint32_t>(param) >> 16);
}
[[nodiscard]] constexpr int32_t MakeClientParam(uint16_t clientId, int32_t slot) noexcept {
  return static_cast<int32_t>((static_cast<uint32_t>(clientId) << 16) |
                              (static_cast<uint32_t>(slot) & 0xFFFFu));
}

class TRlxClientSocket : public TRlxCustomClientSocket {
 public:
  static constexpr const char* THREAD_NAME = "ClientSocketPlug";

  // Starts the connection's thread on man; logs "Client interface opened" (Status). Listen thread.
  TRlxClientSocket(TMessagesMan* man, const std::string& name, const TClientSettings& settings);
  ~TRlxClientSocket() override;

  // The closures of the accepted slot (the listener puts them in the accept record).
  [[nodiscard]] TSocketClosure EventClosure() noexcept;
  [[nodiscard]] TSocketClosure DataClosure() noexcept;

  [[nodiscard]] uint16_t ClientId() const noexcept { return m_settings.clientId; }
  // The client's address as dotted text, and its host text (the numeric address: no name is looked
  // up); empty until attached. Any thread.
  [[nodiscard]] std::string PeerAddress() const;
  [[nodiscard]] std::string PeerHostName() const;
  // The connection's slot, -1 until attached. Any thread.
  [[nodiscard]] int32_t Slot() const noexcept { return m_slot.load(std::memory_order_acquire); }

  // Any thread: a copy of message and of its extended data is made in this connection's plug and
  // handed to it (type 300), so that the connection writes it to the client. The caller keeps the
  // original (also a block of the transport library's pool). 0, or -1 when no copy could be made
  // or handed over.
  [[nodiscard]] int32_t SendCopyToClient(const MessageStruct* message);
  // Any thread: hands a block of this connection's plug to it as type 300 (param 0); the block is
  // the connection's from then on in every case. 0, or the hand-over's code (the block was freed).
  [[nodiscard]] int32_t HandToClient(MessageStruct* message);
  // One block that this connection posted with WMS_CLI_K3V_PACK came back (ReturnClientMessage).
  void BlockReturned() noexcept;

 protected:
  // Connection thread: the pack's way on. 0 taken; any other code is answered to the client in the
  // pack's own header. TRlxClientSocket answers 20005 for every pack.
  [[nodiscard]] virtual int32_t processAppClientPackages(int32_t slot, DataPack* pack);
  // Connection thread: sends a server-state report (ret 0) with state to the client, then posts
  // WMS_TRAY_REFRESH. When no block can be had it is sent once one comes back. 0.
  virtual int32_t SendServerState(int32_t state);
  // Connection thread, on every tick of the inactivity timer.
  virtual void CheckInactivity(int32_t tick);
  // Connection thread: a pack was handed to the socket to be written. Nothing here.
  virtual void OnPackSent(int32_t slot, const DataPack& pack);

  // For processAppClientPackages (connection thread): the pool message that holds the delivered
  // pack and its extended data, in hand (state 4); the caller owns it from then on. Null when it
  // was taken already. (When the pool has no block, no pack is delivered until one comes back.)
  [[nodiscard]] MessageStruct* TakeClientMessage(DataPack* pack);
  [[nodiscard]] Platform::HWND Window() const noexcept { return m_settings.window; }
  [[nodiscard]] TDebugEventLogger* ProgramLogger() const noexcept { return m_settings.logger; }
  // Marks the connection closing, stops and joins its thread and posts WMS_CLIENT_DESTROYED, once.
  // The most derived destructor calls it first.
  void Close();

  [[nodiscard]] int32_t ProcessCustomCommand(MessageStruct* message) override;
  [[nodiscard]] bool ResumePausedReceive(int32_t slot) override;
  [[nodiscard]] std::span<uint8_t> ReceiveTarget(int32_t slot) override;
  [[nodiscard]] bool RetryWaitingWork() override;
  void OnSendQueueDrained() override;
  // Connection thread: a received pack's block goes to the main window, which holds it.
  void CountHeld() noexcept { m_held.Took(); }

 private:
  void OnClientSocketEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  void OnClientData(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  int32_t OnClientPack(int32_t slot, MessageStruct* block);
  void OnInactivityTick(int32_t tick, TRlxCustomSocket* socket);
  int32_t SendClientPack(MessageStruct* message);
  // The stream cannot be read on (an invalid header): closed, reported as the client's close.
  void LoseClient(int32_t slot);
  void Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const noexcept;
  void LogPack(const char* format, const DataPack& pack) const;
  [[nodiscard]] int32_t InactivityChecksEvery() const noexcept;
  // Connection thread: whether the next received pack may take a block.
  [[nodiscard]] bool MayTakeBlock() noexcept;

  // Constant after construction.
  const TClientSettings m_settings;

  std::atomic<bool> m_closing{false};  // set by the connection thread or the destructor
  std::atomic<int32_t> m_slot{-1};     // written by the connection thread
  std::mutex m_closeLock;              // serialises Close()
  bool m_closed = false;               // guarded by m_closeLock
  mutable std::mutex m_peerLock;
  std::string m_peerAddress;   // guarded by m_peerLock
  std::string m_peerHostName;  // guarded by m_peerLock
  THeldShare m_held{CLIENT_HELD_SHARE_BLOCKS};  // blocks posted with WMS_CLI_K3V_PACK, not yet back

  // Connection thread only.
  TMessageDriver m_messageDriver;
  uint64_t m_lastActivity = 0;              // clock milliseconds of construction, then of the last pack
  int32_t m_idleCountdown = 0;              // ticks until the next inactivity check
  bool m_waitingForBlock = false;           // a received pack waits for a pool block (logged once)
  MessageStruct* m_currentBlock = nullptr;  // the delivered pack's block, until handed on
  int32_t m_pendingServerState = -1;        // a report that waits for a pool block; -1 none
};

// The plug's connection: every received pack goes to the main window as WMS_CLI_K3V_PACK.
class TClientConnection final : public TRlxClientSocket {
 public:
  TClientConnection(TMessagesMan* man, const std::string& name, const TClientSettings& settings)
      : TRlxClientSocket(man, name, settings) {}
  ~TClientConnection() override;

 protected:
  [[nodiscard]] int32_t processAppClientPackages(int32_t slot, DataPack* pack) override;
};

// Main thread: gives back a block that a connection posted with WMS_CLI_K3V_PACK: returned to the
// pool of the manager that made it (whether or not the connection still exists), and counted off
// the blocks that the main window holds of that connection. 0, or the pool's code.
int32_t ReturnClientMessage(TMessagesMan* man, MessageStruct* block) noexcept;
