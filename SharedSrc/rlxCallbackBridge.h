// TRlxClientCallbackBridge: the connection thread of one transport.
//
// A client socket thread that carries the transport's one TCP connection. It opens and closes the
// connection from the transport's ServerConnectionStruct, cuts the received byte stream into packs,
// turns socket events into connection-state reports (kind 0x6000, marked as made here), hands every
// message to the transport's receive closure, sends packs with their extended data, runs the
// transport's timer closure, and lets host threads wait for the reply of a pack on one of 32
// synchronous-reply slots.
//
// Losses: a peer that closes or resets, a connect that fails, and an invalid header (the stream
// cannot be read on: the connection is closed at once and reported with socket state 2) end every
// wait of SendAndWait at once with the code of the loss (20056 closed, 20069 reset, 20068 aborted,
// the connect's code, 20223), and so does AbortWaits when the transport goes.
//
// Threads: the connection thread runs the socket handlers, the receive closure with all of the
// transport's routing and the timer closure. Host threads call Connect, Disconnect, SendPack,
// SendAndWait, AllocMessage, ReleaseMessage, PostToThread and AbortWaits; they act through
// commands posted to the connection thread or through the locks of the messages manager and of the
// slots, and hold no lock while they wait. Every block of the connection is allocated from and
// owned by the thread's own plug.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ComClass/csClientSocket.h"
#include "ComClass/csClosure.h"
#include "ComClass/csMessageDriver.h"
#include "ComClass/csServerConnection.h"
#include "Platform/pfSync.h"
#include "SharedSrc/RlxTransportIntf.h"
#include "SharedSrc/rlxSyncMsgControl.h"

class TMessagesMan;
class TMessagePlug;
class TDebugEventLogger;
struct MessageStruct;
struct DataPack;

// A receive result that says the block went to another owner (a waiting sender, a reply plug): the
// connection thread leaves it alone.
inline constexpr int32_t RLX_HANDED_OVER = -0x7FFF0001;

// A connection's share of the library's pool for its queued sends: blocks and their bytes. With 32
// transports and the share of received blocks that the host may hold (RlxTransportImp.h), the
// shares together leave room in the pool of 2000 blocks, so that one stalled peer never empties it.
inline constexpr int32_t RLX_SEND_SHARE_BLOCKS = 24;
inline constexpr int64_t RLX_SEND_SHARE_BYTES = int64_t{8} << 20;

class TRlxClientCallbackBridge final : public TRlxCustomClientSocket {
 public:
  // The transport's routing of one received message (the block is in hand), and its timer.
  using TReceiveClosure = TClosure<int32_t(MessageStruct* message)>;
  using TTimerClosureOfTransport = TClosure<void()>;
  // Flow control, connection thread: whether the next received pack may take a block (the host
  // does not hold its share); and the report that the queued sends drained (false: no block for it
  // now, asked again at the next wakes).
  using TFlowClosure = TClosure<bool()>;

  // Starts the thread (named name) with its own plug on man, with the send share.
  TRlxClientCallbackBridge(const ServerConnectionStruct& record, TReceiveClosure receive, TMessagesMan* man,
                           const std::string& name, TDebugEventLogger* logger, TFlowClosure mayTakeBlock = {},
                           TFlowClosure reportDrained = {});
  TRlxClientCallbackBridge(const TRlxClientCallbackBridge&) = delete;
  TRlxClientCallbackBridge& operator=(const TRlxClientCallbackBridge&) = delete;
  // Closes the connection, stops and joins the thread (no closure runs afterwards), then frees
  // the slots and the driver.
  ~TRlxClientCallbackBridge() override;

  // Any thread. The timer itself is the socket thread's (SetOneShotTimer, SetTimerPeriod).
  void SetTimerCallback(TTimerClosureOfTransport timer) noexcept;
  void CancelTimer() noexcept { SetTimerPeriod(0); }

  // Host threads. -1 while a socket is connected, busy, connecting or closing; else the result of
  // opening (0, 20060 unknown host, 20054 no free slot, 15404 no message, -1 wait table full).
  [[nodiscard]] int32_t Connect(const ServerConnectionStruct& record) noexcept;
  // 20009 when the close was requested or is under way (a connected or busy socket, or one being
  // connected), 20056 when nothing was open, 20002 when the thread did not take the request.
  // On the connection thread itself the close is requested without waiting.
  [[nodiscard]] int32_t Disconnect() noexcept;
  // Any thread: the socket state of the connection's slot (0 when there is none).
  [[nodiscard]] int32_t GetSocketState() noexcept;
  // Any thread: whether a slot is reserved for the connection (connecting, connected or closing).
  [[nodiscard]] bool HasSocket() noexcept;
  // Any thread: ends every wait of SendAndWait now and from now on with code.
  void AbortWaits(int32_t code) noexcept;

  // Any thread.
  [[nodiscard]] MessageStruct* AllocMessage(int32_t command, int32_t priority) noexcept;
  [[nodiscard]] MessageStruct* NewPackMessage(int32_t priority, int32_t ret, int32_t command) noexcept;
  // Connection thread: a connection-state report (kind 0x6000, marked as the library's own) with
  // the socket state and ret, in hand (state 4), from the pool or, when the pool is empty, from the
  // connection's small reserve, so that a report is not lost while the pool is exhausted. Null
  // only when both are empty.
  [[nodiscard]] MessageStruct* NewReport(int32_t socketState, int32_t ret) noexcept;
  [[nodiscard]] int32_t ReleaseMessage(MessageStruct* message) noexcept;
  [[nodiscard]] int32_t PostToThread(MessageStruct* message) noexcept;

  // Any thread: queues a copy of the pack and of its extended data. 20055 unless connected or
  // busy; 20006 when the pack's ext_length does not lie within the given buffer; 0 or 15404.
  [[nodiscard]] int32_t SendPack(const DataPack* pack, const uint8_t* extData, uint32_t extLength) noexcept;
  // Host threads: sends and waits for the reply with the pack's transaction id (timeoutMs 0: the
  // record's access_timeout), prolonged by a whole period after each period with progress reports.
  // 0 with *reply (state 3), 20171 not connected, 20013 no slot, 15404 / 20006 send failed, 20002
  // no reply, or the code of a loss that ended the wait.
  [[nodiscard]] int32_t SendAndWait(DataPack* pack, const uint8_t* extData, uint32_t extLength,
                                    int32_t timeoutMs, MessageStruct** reply) noexcept;
  // Connection thread: hands a reply (or, with null, a progress report) to the slot waiting for
  // key: 0, or -1 when none waits for it.
  [[nodiscard]] int32_t SignalSync(int32_t key, MessageStruct* reply) noexcept;

  [[nodiscard]] bool IsOwnerThread() const noexcept { return IsSocketThread(); }
  [[nodiscard]] TMessagePlug* OwnPlug() const noexcept { return Plug(); }

 protected:
  [[nodiscard]] bool ResumePausedReceive(int32_t slot) override;
  [[nodiscard]] std::span<uint8_t> ReceiveTarget(int32_t slot) override;
  void OnSendQueueDrained() override;
  [[nodiscard]] bool RetryWaitingWork() override;

 private:
  static constexpr int32_t REPORT_RESERVE = 3;  // connected, ready or refused, closed

  void OnSocketEvent(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  void OnSocketData(int32_t event, TRlxCustomSocket* socket, intptr_t argument);
  int32_t OnPackReceived(int32_t slot, MessageStruct* block);
  void OnTimerTick(int32_t tick, TRlxCustomSocket* socket);
  // The connection of slot is gone: no more bytes of it are read, waits end with code.
  void Lost(int32_t slot, int32_t code);
  // Routes a block in hand and frees it when nobody took it.
  void Deliver(MessageStruct* message) noexcept;
  void Report(int32_t socketState) noexcept;
  [[nodiscard]] int32_t SlotState(int32_t slot, bool* attached) const noexcept;

  // Constant after construction.
  const TReceiveClosure m_receive;
  const TFlowClosure m_mayTakeBlock;
  const TFlowClosure m_reportDrained;
  bool m_drainReportDue = false;  // connection thread: the drained report waits for a block
  Platform::TMutex m_timerLock;
  TTimerClosureOfTransport m_timer GUARDED_BY(m_timerLock);
  // The connection's slot: -1 when none. Written by Connect (the reserved slot) and the thread.
  std::atomic<int32_t> m_slot{-1};
  // The wait of SendAndWait: the record's access_timeout (any thread reads it).
  std::atomic<int32_t> m_replyTimeout;
  Platform::TMutex m_recordLock;
  ServerConnectionStruct m_record GUARDED_BY(m_recordLock);
  TSyncMsgControl2 m_slots;  // has its own lock
  TMessageDriver m_driver;   // connection thread only
  Platform::TMutex m_reserveLock;
  MessageStruct* m_reserve[REPORT_RESERVE] GUARDED_BY(m_reserveLock) = {};
  int32_t m_reserveCount GUARDED_BY(m_reserveLock) = 0;
};
