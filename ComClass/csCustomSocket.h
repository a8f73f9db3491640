// TRlxCustomSocket: a thread that owns up to 50 sockets ("slots") and serves all of them, its
// timer and its command plug from one wait.
//
// Other threads never touch a socket: they post command messages (SCMD_*) to the thread's own
// TMessagePlug; the thread executes them in order and answers synchronous ones (waits of 20 to
// 300 ms, one at a time per object). Socket activity is reported on the socket thread itself,
// through each slot's event and data closures and the timer closure.
//
// Its parts: the loop (the wait, the timer on the module's clock, the command plug), one
// TSocketSlot per connection (its event, send queue, unread bytes and pause state; socket thread
// only, without a lock) and a small locked TSlotDirectory for the questions other threads ask
// (GetSlotInfo, AllocSocketSlot, IsPortListening, FindSlotBySocket, WaitCount).
//
// The wait: the command plug's semaphore, a wake-up for the timer and the socket events in attach
// order, at most 200 ms at a time and no longer than until the timer is due. Every wake serves the
// timer, then every socket that has events, once each, then the commands that are queued, so that a
// socket that is always ready cannot starve the commands.
//
// Sends: an SCMD_SEND message sends its data area and then its extended data (ext_len bytes of its
// own buffer; a pack in the data area announces exactly ext_len). Sends are queued on their slot
// and go out at the end of the wake that took them, as many of them in one gathering send as the
// socket takes (datagrams one by one). What does not fit stays queued with the part already sent
// remembered; later sends of the slot queue behind it, and FD_WRITE sends them, oldest first.
// Nothing is lost or reordered; a close or a shutdown sends what is queued first.
//
// The send share: the thread counts the send blocks queued on its slots and not yet written whole,
// with their bytes (QueuedSendBlocks, QueuedSendBytes, any thread). With a share set
// (SetSendShare), the queue is full while it holds at least the share's blocks or bytes
// (SendQueueFull); a queue that was full and drains to half the share in both calls
// OnSendQueueDrained once, at the end of the wake. The share bounds nothing by itself: an owner
// that hands out sends asks first and waits for the drain.
//
// Receives: what one read brings (up to 64 KiB) is handed to the slot's data closure in one call;
// while reads come back full the thread reads on, a few reads per wake and slot. A data closure
// that cannot take every byte says how many it took (ReceivedDataStruct::taken): the slot stops
// reading (as after PauseReceive), keeps the rest, and the thread asks ResumePausedReceive at every
// wake (at least every 200 ms); once it answers true the kept bytes are handed over again, before
// anything read later. Received bytes wait in the socket meanwhile. In the same way an owner that
// could not have a block for something it must still report (a state change) asks RequestRetry,
// and RetryWaitingWork is called at every wake until it answers true: no report is lost.
//
// Threads: the closures, ProcessCustomCommand, DrainSocket, ResumePausedReceive, RetryWaitingWork,
// ReceiveTarget, PauseReceive, ResumeReceive, CloseSlotAtOnce, LastSocketError and the internal
// operations run on the socket thread (asserted). Any thread may post commands, call the synchronous operations,
// AllocSocketSlot, GetSlotInfo, IsPortListening, FindSlotBySocket, SetTimerPeriod, SetOneShotTimer,
// SetStopped and the setters. No lock is held while a closure runs or while waiting.
//
// Lifetime: the constructor starts the thread and returns once it runs. The thread is an inner
// object that calls back into this one, so that it never runs a virtual call of a half-built
// object: it starts only once every member of this base is in place. Stop() closes every slot
// (their closures are no longer called), stops the thread and joins it; a derived class whose
// closures or overrides use its own members must call Stop() first thing in its destructor.
// The destructor calls Stop() and then removes the plug.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "ComClass/csSlotDirectory.h"
#include "ComClass/csSocketSlot.h"
#include "ComClass/csSocketTypes.h"
#include "Platform/pfSocket.h"
#include "Platform/pfSync.h"
#include "Platform/pfThread.h"

class TDebugEventLogger;
class TMessagesMan;
class TMessagePlug;
struct MessageStruct;

class TRlxCustomSocket {
 public:
  TRlxCustomSocket(TMessagesMan* man, const std::string& name);
  TRlxCustomSocket(const TRlxCustomSocket&) = delete;
  TRlxCustomSocket& operator=(const TRlxCustomSocket&) = delete;
  virtual ~TRlxCustomSocket();

  // Closes every slot, stops and joins the thread. Idempotent; any thread but the socket thread.
  void Stop();

  // 0, or SOCK_THREAD_START_FAILED when the thread could not be started.
  [[nodiscard]] int32_t StartResult() const noexcept { return m_startResult; }

  // A non-zero period arms the timer with the stored due time (at once, unless SetOneShotTimer
  // stored another) and that period; 0 cancels it. Any thread.
  void SetTimerPeriod(int32_t ms);
  // Arms the timer once, ms from now; 0 cancels it. A later SetTimerPeriod starts ms after its
  // own call. Any thread.
  void SetOneShotTimer(int32_t ms);
  void SetOnTimer(TTimerClosure closure);
  void SetLogger(TDebugEventLogger* logger) noexcept { m_logger.store(logger, std::memory_order_release); }
  [[nodiscard]] TDebugEventLogger* Logger() const noexcept {
    return m_logger.load(std::memory_order_acquire);
  }

  // A copy of the slot: 0, or SOCK_INVALID_BASE for an index outside 0 to 49.
  [[nodiscard]] int32_t GetSlotInfo(SocketSlotStruct* info, int32_t slot) const;
  // From stopped to running: at once. From running to stopped: SCMD_STOP with a 100 ms wait; the
  // thread stops at its next wake also when that wait lapses.
  void SetStopped(bool stopped);
  [[nodiscard]] bool IsStopped() const noexcept { return m_stopped.load(std::memory_order_acquire); }
  // Reserves the first free slot: 0, or SOCK_NO_BASE when all 50 are in use.
  [[nodiscard]] int32_t AllocSocketSlot(int32_t* slot);
  // Gives back a slot reserved by AllocSocketSlot whose command was never posted.
  void FreeReservedSlot(int32_t slot);
  [[nodiscard]] bool IsPortListening(uint16_t port) const;
  // The slot holding the socket, or -1.
  [[nodiscard]] int32_t FindSlotBySocket(Platform::SOCKET socket) const;
  // Handles in the wait table: 2 (timer and semaphore) to WAIT_TABLE_SIZE.
  [[nodiscard]] int32_t WaitCount() const noexcept { return m_directory.WaitCount(); }
  [[nodiscard]] int32_t TickCount() const noexcept { return m_tickCount.load(std::memory_order_acquire); }
  [[nodiscard]] TMessagePlug* Plug() const noexcept { return m_plug; }
  [[nodiscard]] TMessagesMan* Man() const noexcept { return m_man; }

  // Posts a command without waiting: 0, or MM_SEND_FAILED when no message could be had.
  [[nodiscard]] int32_t PostCommand(uint32_t type, int32_t param2);
  [[nodiscard]] int32_t PostDataCommand(uint32_t type, int32_t param2, const void* record, int32_t length);
  // Posts a command and waits up to timeoutMs for its answer: true when answered (the result in
  // *result, the answer's param2 in *param2Out when given). Synchronous commands of one object run
  // one at a time. On the socket thread itself the wait lapses: its own command cannot be served.
  [[nodiscard]] bool SendSyncCommand(uint32_t type, int32_t param2, int32_t timeoutMs,
                                     int32_t* result = nullptr, int32_t* param2Out = nullptr);

  // Socket thread only (from inside a closure): stops or resumes reading the slot.
  void PauseReceive(int32_t slot);
  void ResumeReceive(int32_t slot);
  // Socket thread only: RetryWaitingWork is called at every wake until it answers true.
  void RequestRetry() { m_retryRequested = true; }
  // Any thread: the loop wakes at once (for an owner whose pause of reading may end now).
  void WakeUp() noexcept { WakeLoop(); }

  // The send share (see above). Any thread; 0 blocks: no share, never full.
  void SetSendShare(int32_t blocks, int64_t bytes) noexcept;
  [[nodiscard]] int32_t QueuedSendBlocks() const noexcept { return m_queuedBlocks.load(std::memory_order_acquire); }
  [[nodiscard]] int64_t QueuedSendBytes() const noexcept { return m_queuedBytes.load(std::memory_order_acquire); }
  [[nodiscard]] bool SendQueueFull() const noexcept;

 protected:
  // Socket thread: reads once from the slot and drops the bytes (SCMD_RESET).
  virtual void DrainSocket(int32_t slot);
  // Socket thread: serves a command type this class does not know; the message stays the
  // thread's to answer or free unless the override keeps it (any state other than 4). Result 0.
  [[nodiscard]] virtual int32_t ProcessCustomCommand(MessageStruct* message);
  // Socket thread, at every wake for every slot whose reading is paused: true reads again.
  [[nodiscard]] virtual bool ResumePausedReceive(int32_t slot);
  // Socket thread, at every wake after RequestRetry: true when nothing waits any more.
  [[nodiscard]] virtual bool RetryWaitingWork();
  // Socket thread, at the end of a wake: the queued sends held the share and drained to half of it.
  virtual void OnSendQueueDrained() {}
  // Socket thread, before each read of a slot: where the owner wants the next bytes put, when it
  // knows (the extended data of a pack still arriving); empty: the thread's own buffer. The data
  // event then hands over that very place.
  [[nodiscard]] virtual std::span<uint8_t> ReceiveTarget(int32_t slot);

  // Socket thread (from inside a closure): executes an SCMD_SEND message of this thread's plug at
  // once instead of posting it to itself; the same effect, without the detour through the queue.
  // Other messages are posted. The result of the post, or 0.
  [[nodiscard]] int32_t SendOwnMessage(MessageStruct* message);
  // Socket thread, inside ProcessCustomCommand: executes the block being served as SCMD_SEND (its
  // slot in param2) at once, as if it had been posted to this thread again. Queued on its slot, it
  // is the slot's from then on; otherwise it stays in hand and the command's end frees it. 0.
  [[nodiscard]] int32_t SendServedMessage(MessageStruct* message);

  // Socket thread: closes the slot at once, as SCMD_CLOSE does (SEV_CLOSING is reported; what was
  // read and queued goes). For an owner that must end a connection from inside its closures.
  void CloseSlotAtOnce(int32_t slot);
  // Socket thread, inside a closure: the error record of the event being reported (the socket
  // error of SEV_CLOSED, for instance).
  [[nodiscard]] const SocketErrorStruct& LastSocketError() const noexcept;

  [[nodiscard]] bool IsSocketThread() const noexcept { return m_thread.IsOwnerThread(); }
  [[nodiscard]] const std::string& Name() const noexcept { return m_thread.Name(); }

 private:
  class TSocketThread final : public Platform::TThread {
   public:
    TSocketThread(TRlxCustomSocket* owner, const std::string& name) : TThread(name), m_owner(owner) {}

   protected:
    void Execute() override { m_owner->Execute(); }

   private:
    TRlxCustomSocket* const m_owner;
  };

  // Loop.
  void Execute();
  void WakeLoop() noexcept;
  void ServeTimer();
  void ServeSocket(int32_t slot);
  void ServeCommands();
  void RetryPausedSlots();
  void LogResult(int32_t result);
  void LogText(const char* text, uint32_t kind, uint32_t guardKind = 0) const noexcept;
  void ClearError() noexcept { m_error = SocketErrorStruct{}; }

  // Commands (csSocketCommands.cpp).
  int32_t HandleCommand(MessageStruct* message);
  int32_t ExecuteCommand(MessageStruct* message);
  int32_t CommandConnect(MessageStruct* message);
  int32_t CommandShutdown(int32_t slot);
  int32_t CommandAttach(MessageStruct* message);
  int32_t CommandListen(MessageStruct* message);
  void CommandResend(int32_t slot);

  // Slots and events (csSocketEvents.cpp).
  int32_t HandleSocketEvents(int32_t slot);
  void ConnectResult(int32_t slot, int32_t wsaCode);
  int32_t CreateSocketSlot(int32_t type, int32_t slot, const Platform::TSockAddrIn& local,
                           const TSocketClosure& onEvent, const TSocketClosure& onData, bool listener);
  int32_t CreateListenSlot(const Platform::TSockAddrIn& local, const TSocketClosure& onEvent,
                           const TSocketClosure& onData);
  int32_t AttachSocket(Platform::SOCKET socket, int32_t slot, const Platform::TSockAddrIn& remote,
                       const Platform::TSockAddrIn& local, int32_t type, const TSocketClosure& onEvent,
                       const TSocketClosure& onData);
  int32_t ProcessClose(int32_t slot);
  int32_t ReleaseSocketSlot(int32_t slot);
  void SetSlotState(int32_t slot, int32_t state);
  [[nodiscard]] bool SlotAttached(int32_t slot) const;
  // Calls the slot's event (or data) closure unless stopped or closing: true while the slot is
  // still the same afterwards.
  bool RaiseSlotEvent(int32_t slot, int32_t event, intptr_t argument, bool data = false);
  // Hands received bytes to the data closure; what it does not take waits in the slot's unread
  // bytes and the slot pauses. False when the slot went meanwhile.
  bool DeliverReceived(int32_t slot, const uint8_t* bytes, int32_t length);
  bool DeliverUnread(int32_t slot);
  void PeerClosed(int32_t slot, int32_t wsaCode);

  // Sends (csSocketSends.cpp). A send is queued on its slot; the queues of the slots that got sends
  // go out at the end of the wake, each in as few gathering sends as the socket takes.
  int32_t SendQueuedMessage(int32_t slot, MessageStruct* message);
  void FlushMarkedSends();
  int32_t FlushSends(int32_t slot);
  void Blocked(int32_t slot);
  void QueuePendingMessage(int32_t slot, MessageStruct* message, bool atHead);
  void DropPendingMessages(int32_t slot);
  void SetBlocked(int32_t slot, bool blocked);
  // A send block enters (+1) or leaves (-1) a slot's queue.
  void CountQueued(const MessageStruct* message, int32_t sign) noexcept;

  void CloseAllSlots();
  void StopWork();

  // Constant after construction.
  TMessagesMan* const m_man;
  TMessagePlug* m_plug = nullptr;             // owned through the manager (addPlug / removePlug)
  Platform::TEvent m_wake{false, false};      // ends the wait when the timer was armed from outside
  Platform::TEvent m_syncEvent{true, false};  // manual reset: the answers of synchronous commands
  Platform::TEvent m_started{true, false};
  int32_t m_startResult = 0;

  TSocketTimer m_timer;  // any thread arms it
  TSlotDirectory m_directory;
  std::atomic<TDebugEventLogger*> m_logger{nullptr};
  std::atomic<bool> m_stopped{false};
  std::atomic<bool> m_stopRequested{false};  // SetStopped(true) asked: done at the next wake even
                                             // when its caller stopped waiting for the command
  std::atomic<bool> m_closingAll{false};     // Stop() is closing the slots: no closure is called
  std::atomic<int32_t> m_tickCount{0};
  std::mutex m_syncLock;         // one synchronous command at a time
  std::mutex m_stopLock;         // serialises Stop()
  bool m_stoppedThread = false;  // guarded by m_stopLock
  mutable Platform::TMutex m_onTimerLock;
  TTimerClosure m_onTimer GUARDED_BY(m_onTimerLock);

  // Socket thread only (but the slots' traffic counts, atomics that GetSlotInfo reads).
  TSocketSlot m_slots[SOCKET_SLOTS];
  int32_t m_order[SOCKET_SLOTS];  // the attached slots in attach order (the wait table)
  int32_t m_socketCount = 0;
  int32_t m_toFlush[SOCKET_SLOTS];  // slots whose queues got sends in this wake
  int32_t m_toFlushCount = 0;
  uint8_t m_receiveBuffer[READ_BUFFER_SIZE];
  SocketErrorStruct m_error;
  bool m_retryRequested = false;
  int32_t m_lastLoggedCode = 0;
  int32_t m_repeatCount = 0;

  // The send share: counts written by the socket thread, read by any; the share set by any thread.
  std::atomic<int32_t> m_queuedBlocks{0};
  std::atomic<int64_t> m_queuedBytes{0};
  std::atomic<int32_t> m_shareBlocks{0};
  std::atomic<int64_t> m_shareBytes{0};
  bool m_sendQueueWasFull = false;  // socket thread
  bool m_drainPending = false;      // socket thread: OnSendQueueDrained is due at the wake's end

  // Last, so that it is built after and destroyed before everything it uses; started by the
  // constructor's body, joined by Stop().
  TSocketThread m_thread;
};
