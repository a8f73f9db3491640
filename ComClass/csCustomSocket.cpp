// TRlxCustomSocket: construction, the public operations, the wait loop and its log.
#include "ComClass/csCustomSocket.h"

#include <cassert>
#include <cstdio>

#include "Platform/pfClock.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"

namespace {
constexpr uint32_t kWaitMs = 200;     // the longest single wait of the loop
constexpr int kCommandsPerWake = 64;  // then the sockets get their turn again
constexpr int32_t kStopWaitMs = 100;
}  // namespace

TRlxCustomSocket::TRlxCustomSocket(TMessagesMan* man, const std::string& name)
    : m_man(man), m_thread(this, name) {
  m_plug = m_man->addPlug(true, name);
  try {
    m_thread.Start();
  } catch (...) {
    m_startResult = SOCK_THREAD_START_FAILED;
    return;
  }
  (void)m_started.WaitFor(Platform::INFINITE);
}

TRlxCustomSocket::~TRlxCustomSocket() {
  Stop();
  m_man->removePlug(m_plug);
}

void TRlxCustomSocket::Stop() {
  std::lock_guard<std::mutex> guard(m_stopLock);
  if (m_stoppedThread) return;
  m_stoppedThread = true;
  if (m_startResult != 0) return;
  assert(!IsSocketThread());
  CloseAllSlots();
  SetStopped(true);
  // No synchronous wake-up here: a thread that sees the request ends without serving its queue,
  // so the wait would always run out, and while it ran every command sent to the thread calling
  // Stop (a listen thread that drops a connection it was accepting) went unanswered.
  m_thread.Terminate();
  m_wake.Set();
  m_thread.WaitFor();
}

void TRlxCustomSocket::CloseAllSlots() {
  m_closingAll.store(true, std::memory_order_release);  // no closure of the owner is called from now on
  bool skipped[SOCKET_SLOTS] = {};
  for (int32_t slot = m_directory.AnyAttached(skipped); slot >= 0; slot = m_directory.AnyAttached(skipped)) {
    // A connected slot moves to waiting close first; the next shutdown closes it.
    for (int attempt = 0; attempt < 3 && m_directory.IsAttached(slot); ++attempt)
      if (!SendSyncCommand(SCMD_SHUTDOWN, slot, 100)) break;
    if (m_directory.IsAttached(slot)) {
      (void)SendSyncCommand(SCMD_CLOSE, slot, 20);
      if (m_directory.IsAttached(slot)) {
        skipped[slot] = true;
        char text[64];
        std::snprintf(text, sizeof text, "Fail to close socket id: %d", slot);
        LogText(text, LogKind::ERRORS);
      }
    }
    (void)SendSyncCommand(SCMD_WAKEUP, 0, 20);
  }
}

// ---------------------------------------------------------------------------------------------
// Operations for any thread

void TRlxCustomSocket::WakeLoop() noexcept {
  if (!IsSocketThread()) m_wake.Set();  // the loop itself looks at the timer before it waits
}

void TRlxCustomSocket::SetTimerPeriod(int32_t ms) {
  if (ms > 0) {
    m_timer.SetPeriod(static_cast<uint32_t>(ms));
  } else {
    m_timer.Cancel();
  }
  WakeLoop();
}

void TRlxCustomSocket::SetOneShotTimer(int32_t ms) {
  if (ms > 0) {
    m_timer.SetOneShot(static_cast<uint32_t>(ms));
  } else {
    m_timer.Cancel();
  }
  WakeLoop();
}

void TRlxCustomSocket::SetOnTimer(TTimerClosure closure) {
  Platform::TMutexLock lock(m_onTimerLock);
  m_onTimer = closure;
}

int32_t TRlxCustomSocket::GetSlotInfo(SocketSlotStruct* info, int32_t slot) const {
  if (!m_directory.Copy(slot, info)) return SOCK_INVALID_BASE;
  m_slots[slot].CopyCounts(info);
  return 0;
}

void TRlxCustomSocket::SetStopped(bool stopped) {
  if (stopped == IsStopped()) return;
  if (!stopped) {
    m_stopRequested.store(false, std::memory_order_release);
    m_stopped.store(false, std::memory_order_release);
    return;
  }
  m_stopRequested.store(true, std::memory_order_release);
  (void)SendSyncCommand(SCMD_STOP, 0, kStopWaitMs);
}

void TRlxCustomSocket::StopWork() {
  assert(IsSocketThread());
  DropPendingMessages(-1);
  m_plug->flushMessages();
  m_stopped.store(true, std::memory_order_release);
}

int32_t TRlxCustomSocket::AllocSocketSlot(int32_t* slot) {
  return m_directory.Reserve(slot);
}

void TRlxCustomSocket::FreeReservedSlot(int32_t slot) {
  m_directory.FreeReserved(slot);
}

bool TRlxCustomSocket::IsPortListening(uint16_t port) const {
  return m_directory.IsPortListening(port);
}

int32_t TRlxCustomSocket::FindSlotBySocket(Platform::SOCKET socket) const {
  return m_directory.FindSocket(socket);
}

int32_t TRlxCustomSocket::PostCommand(uint32_t type, int32_t param2) {
  return m_plug->sendCommand(0, type, param2, 0, nullptr, 0) != nullptr ? 0 : MM_SEND_FAILED;
}

int32_t TRlxCustomSocket::PostDataCommand(uint32_t type, int32_t param2, const void* record, int32_t length) {
  return m_plug->sendDataCommand(0, type, param2, record, length, nullptr, 0, nullptr, 0) != nullptr
             ? 0
             : MM_SEND_FAILED;
}

bool TRlxCustomSocket::SendSyncCommand(uint32_t type, int32_t param2, int32_t timeoutMs, int32_t* result,
                                       int32_t* param2Out) {
  // On the socket thread itself the command cannot be served: the wait lapses and the command is
  // abandoned, as for any sender that stops waiting.
  std::lock_guard<std::mutex> guard(m_syncLock);
  MessageStruct* message = m_plug->sendCommand(0, type, param2, 0, &m_syncEvent, timeoutMs);
  if (message == nullptr) return false;
  if (result != nullptr) *result = message->ret_code;
  if (param2Out != nullptr) *param2Out = message->param2;
  (void)m_plug->freeMessage(message);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Socket thread

void TRlxCustomSocket::PauseReceive(int32_t slot) {
  assert(IsSocketThread());
  if (slot < 0 || slot >= SOCKET_SLOTS) return;
  m_slots[slot].readPaused = true;
  m_slots[slot].event.SetReadPaused(true);
}

void TRlxCustomSocket::ResumeReceive(int32_t slot) {
  assert(IsSocketThread());
  if (slot < 0 || slot >= SOCKET_SLOTS) return;
  m_slots[slot].readPaused = false;
  m_slots[slot].event.SetReadPaused(false);
}

void TRlxCustomSocket::CloseSlotAtOnce(int32_t slot) {
  assert(IsSocketThread());
  const SocketErrorStruct outer = m_error;  // the event being served keeps its own record
  (void)ProcessClose(slot);
  m_error = outer;
}

const SocketErrorStruct& TRlxCustomSocket::LastSocketError() const noexcept {
  assert(IsSocketThread());
  return m_error;
}

void TRlxCustomSocket::DrainSocket(int32_t slot) {
  assert(IsSocketThread());
  if (slot < 0 || slot >= SOCKET_SLOTS || !SlotAttached(slot)) return;
  (void)m_slots[slot].event.Recv(m_receiveBuffer, RECEIVE_BUFFER_SIZE);
}

int32_t TRlxCustomSocket::ProcessCustomCommand(MessageStruct*) {
  assert(IsSocketThread());
  return 0;
}

bool TRlxCustomSocket::ResumePausedReceive(int32_t) {
  assert(IsSocketThread());
  return true;
}

bool TRlxCustomSocket::RetryWaitingWork() {
  assert(IsSocketThread());
  return true;
}

std::span<uint8_t> TRlxCustomSocket::ReceiveTarget(int32_t) {
  assert(IsSocketThread());
  return {};
}

void TRlxCustomSocket::Execute() {
  m_started.Set();
  Platform::TWaitableObject* objects[2] = {m_plug->semaphore(), &m_wake};
  bool signalled[2] = {};
  Platform::TSocketEvent* sockets[SOCKET_SLOTS];
  int32_t order[SOCKET_SLOTS];
  while (!m_thread.Terminated()) {
    const int32_t count = m_socketCount;
    for (int32_t i = 0; i < count; ++i) {
      order[i] = m_order[i];
      sockets[i] = &m_slots[order[i]].event;
    }
    ClearError();
    const int ready = Platform::WaitForNetworkEvents(
        objects, signalled, {sockets, static_cast<size_t>(count)}, m_timer.WaitMs(kWaitMs));
    if (ready < 0) {
      m_error.wsa_code = Platform::WSAGetLastError();
      LogResult(m_error.wsa_code);
      Platform::SystemClock().SleepMs(1);
      continue;
    }
    if (signalled[1]) (void)m_wake.TryAcquire();
    if (m_stopRequested.exchange(false, std::memory_order_acq_rel)) StopWork();
    if (m_timer.TakeExpiry()) ServeTimer();
    // Every socket that has events, once, in attach order; a slot released meanwhile has none.
    for (int32_t i = 0; i < count; ++i)
      if (m_slots[order[i]].event.HasRecordedEvents()) ServeSocket(order[i]);
    RetryPausedSlots();
    // Also what the closures of this round posted to this thread (an echo, a resend).
    if (signalled[0] || m_plug->total() > 0) ServeCommands();
    FlushMarkedSends();
    if (m_drainPending && !IsStopped()) {
      m_drainPending = false;
      OnSendQueueDrained();
    }
  }
  m_timer.Cancel();
  for (int32_t slot = 0; slot < SOCKET_SLOTS; ++slot)
    if (SlotAttached(slot)) (void)ReleaseSocketSlot(slot);
  DropPendingMessages(-1);
  m_plug->flushMessages();  // a sender still waiting has its answer now, not at its time-out
}

void TRlxCustomSocket::ServeTimer() {
  const int32_t tick = m_tickCount.fetch_add(1, std::memory_order_acq_rel) + 1;
  TTimerClosure closure;
  {
    Platform::TMutexLock lock(m_onTimerLock);
    closure = m_onTimer;
  }
  if (closure && !IsStopped() && !m_closingAll.load(std::memory_order_acquire)) closure(tick, this);
}

void TRlxCustomSocket::ServeSocket(int32_t slot) {
  ClearError();
  int32_t result = HandleSocketEvents(slot);
  if (result == -1) {
    m_error.slot = slot;
    if (SlotAttached(slot)) RaiseSlotEvent(slot, SEV_ERROR, reinterpret_cast<intptr_t>(&m_error));
    result = 0;
  }
  LogResult(result);
}

void TRlxCustomSocket::ServeCommands() {
  Platform::TSemaphore* semaphore = m_plug->semaphore();
  for (int i = 0; i < kCommandsPerWake; ++i) {
    if (!semaphore->TryAcquire()) break;
    MessageStruct* message = m_plug->nextMessage();
    if (message == nullptr) continue;  // the count may run ahead of the queues
    LogResult(HandleCommand(message));
  }
}

void TRlxCustomSocket::RetryPausedSlots() {
  if (IsStopped() || m_closingAll.load(std::memory_order_acquire)) return;
  if (m_retryRequested) m_retryRequested = !RetryWaitingWork();
  for (int32_t slot = 0; slot < SOCKET_SLOTS; ++slot) {
    TSocketSlot& s = m_slots[slot];
    if (!s.HasWork()) continue;
    if (!s.attached) {
      ResumeReceive(slot);
      continue;
    }
    if (s.readPaused) {
      if (!ResumePausedReceive(slot)) continue;
      ResumeReceive(slot);
    }
    // What was read before the pause goes first, then a close that waited behind it.
    if (!DeliverUnread(slot) || !s.unread.empty() || s.readPaused || !s.closeDeferred) continue;
    s.closeDeferred = false;
    ClearError();
    PeerClosed(slot, s.deferredCloseError);
    LogResult(m_error.app_code);
  }
}

void TRlxCustomSocket::LogText(const char* text, uint32_t kind, uint32_t guardKind) const noexcept {
  TDebugEventLogger* logger = Logger();
  if (logger == nullptr) return;
  if (guardKind != 0 && !logger->IsKindEnabled(guardKind)) return;
  logger->LogChars(text, kind);
}

void TRlxCustomSocket::LogResult(int32_t result) {
  if (result == 0) return;
  TDebugEventLogger* logger = Logger();
  if (logger == nullptr) return;
  if (result == m_lastLoggedCode) {
    ++m_repeatCount;
    return;
  }
  char text[512];
  if (m_repeatCount != 0) {
    std::snprintf(text, sizeof text, "[ F A I L ] - RlxCustomSocket: error_code %d stopped with count= %d ",
                  m_lastLoggedCode, m_repeatCount + 1);
    logger->LogChars(text, LogKind::ERRORS);
  }
  m_repeatCount = 0;
  m_lastLoggedCode = result;
  if (m_error.wsa_code != 0) {
    std::snprintf(text, sizeof text, "[ F A I L ] - RlxCustomSocket: Windows error_code = %d",
                  m_error.wsa_code);
  } else {
    const std::string message = Messages::GetMessageText(result);
    std::snprintf(text, sizeof text, "[ F A I L ] - RlxCustomSocket: Application error_code = %d, %s", result,
                  message.c_str());
  }
  logger->LogChars(text, LogKind::ERRORS);
}
