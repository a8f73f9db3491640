// TMessagePlug: the posting, taking and answering side of the messages manager.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "Support/mnMessagesMan.h"

namespace {

// Logged by newMessage as well as by sendMessage, so the method named in the text does not tell
// which of the two refused the priority.
constexpr const char* kBadPriority =
    "MESSAGE_MAN: Prioridade inv\xE1"
    "lida (sendMessage)";

// Plug ids: a process-wide counter of this module, never 0 (0 marks no owner).
std::atomic<uint32_t> g_lastPlugId{0};

uint32_t NextPlugId() noexcept {
  uint32_t id;
  do {
    // fetch_add gives the value before the addition, so the first id is 0 + 1 = 1. At 4294967295
    // the sum wraps to 0 and the loop draws again, which gives 1. Relaxed order is enough, because
    // the number publishes no other data.
    id = g_lastPlugId.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

}  // namespace

// The manager is held as a bare pointer and is used again by the destructor's flush, so it must
// outlive the plug. The semaphore starts at 0 because the queues start empty.
TMessagePlug::TMessagePlug(TMessagesMan* man, bool withSemaphore, const std::string& name)
    : m_man(man),
      m_semaphore(withSemaphore ? std::make_unique<Platform::TSemaphore>(0, MM_SEMAPHORE_MAXIMUM) : nullptr),
      m_plug_id(NextPlugId()),
      m_name(name) {}

TMessagePlug::~TMessagePlug() {
  // Without the flush, blocks still queued would be lost to the pool and their waiting senders
  // would sit out their whole time-out.
  flushMessages();
}

int32_t TMessagePlug::total() const noexcept {
  TManLock lock(m_man->m_lock);
  return m_total;
}

int32_t TMessagePlug::queuedCount(uint32_t priority) const noexcept {
  // The bound is the size of the array, not the manager's number of priorities; an index between
  // the two is valid and reads a count that stays 0.
  if (priority >= MM_MAX_PRIORITIES) return 0;
  TManLock lock(m_man->m_lock);
  return m_counts[priority];
}

MessageStruct* TMessagePlug::newMessage(uint32_t priority, uint32_t extLength) noexcept {
  // initPool caps m_priorities at MM_MAX_PRIORITIES, so a priority that passes here is also a
  // valid index into m_queues and m_counts.
  if (priority >= m_man->m_priorities) {
    m_man->LogDiagnostic(kBadPriority);
    return nullptr;
  }
  MessageStruct* message = m_man->takeFromPool();
  if (message == nullptr) return nullptr;
  message->priority = priority;
  message->ret_code = MM_NOT_PROCESSED;
  message->plug_id = m_plug_id;
  if (extLength > 0) {
    message->ext_buf = AllocExtBuffer(extLength);
    // ext_len is still 0 and ext_buf null at this point, so a plain returnToPool is enough. The
    // length is set only once the buffer exists, which keeps a non-zero ext_len from standing
    // beside a null buffer.
    if (message->ext_buf == nullptr) {
      (void)m_man->returnToPool(message);
      return nullptr;
    }
    message->ext_len = extLength;
  }
  return message;
}

MessageStruct* TMessagePlug::newMessageInHand(uint32_t priority, uint32_t extLength) noexcept {
  MessageStruct* message = newMessage(priority, extLength);
  if (message != nullptr) message->state = MS_DONE;  // the caller's alone until it posts or ends it
  return message;
}

int32_t TMessagePlug::sendMessage(MessageStruct* message) noexcept {
  if (message == nullptr) {
    m_man->LogDiagnostic("MESSAGE_MAN: Mensagem nula retornada para o pool (sendMessage)");
    return MM_NO_SUCH_MESSAGE;
  }
  if (message->priority >= m_man->m_priorities) {
    m_man->LogDiagnostic(kBadPriority);
    return MM_BAD_PRIORITY;
  }
  if (!m_man->isPoolMessage(message)) return MM_NO_SUCH_MESSAGE;
  const uint32_t priority = message->priority;
  bool wakeDue = false;
  {
    // Queue, state, owner and counts change under one hold of the lock, so a receiver sees the
    // block either not at all or fully posted.
    TManLock lock(m_man->m_lock);
    m_queues[priority] = m_man->linkMessage(m_queues[priority], message);
    message->state = MS_QUEUED;
    message->plug_id = m_plug_id;
    ++m_total;
    ++m_counts[priority];
    // The lock is still held, so no receiver can have taken the block yet and the post can be
    // undone exactly. A block left queued without its count might never be fetched by a thread
    // that sleeps on the semaphore.
    if (m_semaphore && !m_semaphore->ReleaseDeferringWake(1, wakeDue)) {
      m_queues[priority] = m_man->unlinkMessage(m_queues[priority], message);
      message->state = MS_ABANDONED;
      --m_total;
      --m_counts[priority];
      return MM_SEND_FAILED;
    }
  }
  // The thread that this wakes takes the manager's lock first: it is free by now.
  if (wakeDue) m_semaphore->WakeWaiter();
  return 0;
}

MessageStruct* TMessagePlug::deliverMessage(MessageStruct* message, Platform::TEvent* event,
                                            int32_t timeoutMs) noexcept {
  if (event != nullptr && message != nullptr) {
    // Both steps must come before the post. The receiver may answer as soon as the block is
    // queued: a later Reset could erase that answer, and a later sync_event would be missed by
    // finishLocked, which would then free the block.
    event->Reset();
    message->sync_event = event;
  }
  if (sendMessage(message) != 0) {
    if (message != nullptr) {
      message->sync_event = nullptr;
      message->state = MS_DONE;
      (void)freeMessage(message);
    }
    return nullptr;
  }
  if (event == nullptr) return message;

  // The event may be shared with other signals of its owner: only a cleared sync_event, looked at
  // under the lock, means that this block was answered.
  using Clock = std::chrono::steady_clock;
  // WaitFor takes an unsigned number of milliseconds, so a timeoutMs of -1 becomes 4294967295
  // here.
  const uint32_t timeout = static_cast<uint32_t>(timeoutMs);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  uint32_t wait = timeout;
  for (;;) {
    const uint32_t signalled = event->WaitFor(wait);
    // The lock lasts for one pass of the loop. The continue below drops it before the next wait;
    // held across WaitFor, it would keep the receiver from ever answering.
    TManLock lock(m_man->m_lock);
    if (message->sync_event == nullptr) {
      if (signalled == Platform::WAIT_OBJECT_0) return message;
      // Answered just as the wait ended: the sender frees it.
      message->state = MS_DONE;
      (void)freeMessage(message);
      return nullptr;
    }
    if (signalled == Platform::WAIT_OBJECT_0) {
      // With a time-out of 100 and a foreign signal after 30.4 ms, 69.6 ms are left and the next
      // wait is 70. Rounding down would turn a last 0.6 ms into 0 and give up before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (timeout == Platform::INFINITE || left > 0) {
        event->Reset();  // not this block's answer; the answer is made under this lock
        if (timeout != Platform::INFINITE) wait = static_cast<uint32_t>(left);
        continue;
      }
    }
    // No answer in time: give the block up; whoever holds it last frees it.
    message->sync_event = nullptr;
    // The block may still be queued, taken or in hand at this moment. takeLocked and keepMessage
    // leave this state as it is, so the receiver's next beginMessage or endMessage finds it and
    // frees the block.
    message->state = MS_ABANDONED;
    return nullptr;
  }
}

MessageStruct* TMessagePlug::sendCommand(uint32_t priority, uint32_t type, int32_t param2, int32_t param,
                                         Platform::TEvent* event, int32_t timeoutMs) noexcept {
  MessageStruct* message = newMessage(priority, 0);
  if (message == nullptr) return nullptr;
  message->type = type;
  message->param2 = param2;
  message->param = param;
  return deliverMessage(message, event, timeoutMs);
}

MessageStruct* TMessagePlug::sendDataCommand(uint32_t priority, uint32_t type, int32_t param2,
                                             const void* data, int32_t dataLength, const void* extData,
                                             int32_t extLength, Platform::TEvent* event,
                                             int32_t timeoutMs) noexcept {
  // A negative extLength must become 0 before the cast, or it would ask for a buffer of up to 4
  // GB.
  MessageStruct* message = newMessage(priority, extLength > 0 ? static_cast<uint32_t>(extLength) : 0);
  if (message == nullptr) return nullptr;
  message->type = type;
  message->param2 = param2;
  // The checks only note the failure, so that one exit below logs it and gives the block back
  // together with its extended buffer.
  const char* failure = nullptr;
  if (dataLength > 0) {
    if (data == nullptr) {
      failure = "MESSAGE_MAN: Sem buffer de dados para mensagem";
    } else if (dataLength > message->data_len) {
      failure = "MESSAGE_MAN: Tamanho do bloco de dados maior que a mensagem";
    } else {
      std::memcpy(message->data(), data, static_cast<size_t>(dataLength));
      message->data_len = dataLength;
    }
  }
  if (failure == nullptr && extLength > 0) {
    if (extData == nullptr) {
      failure = "MESSAGE_MAN: Sem buffer de dados estendidos para mensagem";
    } else {
      std::memcpy(message->ext_buf, extData, static_cast<size_t>(extLength));
    }
  }
  if (failure != nullptr) {
    m_man->LogDiagnostic(failure);
    message->state = MS_DONE;
    (void)freeMessage(message);
    return nullptr;
  }
  return deliverMessage(message, event, timeoutMs);
}

MessageStruct* TMessagePlug::nextMessageOfPriority(uint32_t priority) noexcept {
  if (priority >= m_man->m_priorities) return nullptr;
  TManLock lock(m_man->m_lock);
  return takeLocked(priority);
}

MessageStruct* TMessagePlug::takeLocked(uint32_t priority) noexcept {
  MessageStruct* message = m_queues[priority];
  if (message == nullptr) return nullptr;
  m_queues[priority] = m_man->unlinkMessage(m_queues[priority], message);
  --m_total;
  --m_counts[priority];
  // An abandoned block keeps its state on the way out of the queue, so that beginMessage can tell
  // that its sender has gone.
  if (message->state == MS_QUEUED) message->state = MS_TAKEN;
  return message;
}

MessageStruct* TMessagePlug::nextMessage() noexcept {
  TManLock lock(m_man->m_lock);
  if (m_total == 0) return nullptr;
  // Each call starts again at 0: a block in queue 2 is taken only when queues 0 and 1 are empty,
  // so steady urgent traffic can hold back the rest.
  for (uint32_t priority = 0; priority < m_man->m_priorities; ++priority) {
    if (MessageStruct* message = takeLocked(priority)) return message;
  }
  return nullptr;
}

TMessagePlug::TBeginResult TMessagePlug::beginMessage(MessageStruct* message) noexcept {
  if (message == nullptr) return MSG_IGNORE;
  TManLock lock(m_man->m_lock);
  switch (message->state) {
    // The change is made under the lock that the sender's time-out also takes. A time-out that
    // came first shows as MS_ABANDONED; a later one is noticed by endMessage. A second begin of
    // the same block finds MS_DONE and is ignored.
    case MS_TAKEN:
      message->state = MS_DONE;
      return MSG_PROCESS;
    case MS_ABANDONED:
      (void)finishLocked(message, message->ret_code);
      return MSG_FREED;
    default:
      return MSG_IGNORE;
  }
}

int32_t TMessagePlug::endMessage(MessageStruct* message, int32_t result) noexcept {
  if (message == nullptr) return 0;
  TManLock lock(m_man->m_lock);
  // A block that its handler kept is in MS_TAKEN and falls out here, so a receive loop may call
  // endMessage after each handler without checking whether the block was kept.
  if (message->state != MS_DONE && message->state != MS_ABANDONED) return 0;
  return finishLocked(message, result);
}

bool TMessagePlug::keepMessage(MessageStruct* message) noexcept {
  if (message == nullptr) return false;
  TManLock lock(m_man->m_lock);
  if (message->state != MS_DONE) return false;
  message->state = MS_TAKEN;
  return true;
}

int32_t TMessagePlug::handBackMessage(MessageStruct* message) noexcept {
  if (message == nullptr) return MS_FREE;
  TManLock lock(m_man->m_lock);
  if (message->state == MS_TAKEN) message->state = MS_DONE;
  return message->state;
}

// The caller must have the block in hand or abandoned, and in no list, since disposeLocked refuses
// a linked block. A block owned by another plug is marked done but not freed.
int32_t TMessagePlug::finishLocked(MessageStruct* message, int32_t result) noexcept {
  if (message->state != MS_ABANDONED && message->sync_event != nullptr) {
    answerLocked(message, result);
    return 0;
  }
  message->state = MS_DONE;
  return message->plug_id == m_plug_id ? m_man->disposeLocked(message) : 0;
}

void TMessagePlug::answerLocked(MessageStruct* message, int32_t result) noexcept {
  // The pointer is saved first because sync_event is cleared before the signal. Callers make sure
  // that it is not null. The block is not freed here: it now belongs to the sender.
  Platform::TEvent* event = message->sync_event;
  message->ret_code = result;
  message->state = MS_DONE;
  message->sync_event = nullptr;
  event->Set();  // under the lock: the sender looks at sync_event under it before it goes
}

MessageStruct* TMessagePlug::cloneMessage(const MessageStruct* source, bool withExtData) noexcept {
  if (source == nullptr) {
    m_man->LogDiagnostic("MESSAGE_MAN: Mensagem nula recebida (cloneMessage)");
    return nullptr;
  }
  MessageStruct* message = newMessage(source->priority, withExtData ? source->ext_len : 0);
  if (message == nullptr) return nullptr;
  message->type = source->type;
  message->param = source->param;
  message->ret_code = source->ret_code;
  message->sync_event = source->sync_event;
  message->param2 = source->param2;
  message->reserved1 = source->reserved1;
  message->reserved2 = source->reserved2;
  // The source may be a block of the other module's manager: copy no more than this data area.
  const int32_t dataLength = std::clamp(source->data_len, 0, m_man->m_data_size);
  // With a source data_len of 200 and a data size of 128 here, 128 bytes are copied; a negative
  // data_len copies none.
  std::memcpy(message->data(), source->data(), static_cast<size_t>(dataLength));
  message->data_len = dataLength;
  if (message->ext_len > 0) {
    if (source->ext_buf != nullptr) {
      std::memcpy(message->ext_buf, source->ext_buf, message->ext_len);
    } else {
      // newMessage leaves the extended buffer uninitialised, so a source that has a length but no
      // buffer yields zeros instead of stray heap bytes.
      std::memset(message->ext_buf, 0, message->ext_len);
    }
  }
  return message;
}

int32_t TMessagePlug::freeMessage(MessageStruct* message) noexcept {
  // Null is passed on so that the manager logs it and gives MM_NO_MESSAGE.
  if (message == nullptr) return m_man->disposeMessage(nullptr);
  if (message->plug_id != m_plug_id) return 0;
  return m_man->disposeMessage(message);
}

void TMessagePlug::flushMessages() noexcept {
  if (m_semaphore) (void)m_semaphore->Drain();
  TManLock lock(m_man->m_lock);
  // nextMessage enters the lock again, which works because it is recursive. Holding it across the
  // loop keeps new posts out until the queues are empty.
  while (MessageStruct* message = nextMessage()) {
    if (message->state != MS_ABANDONED && message->sync_event != nullptr) {
      // A block that nobody changed since newMessage still carries MM_NOT_PROCESSED, which tells
      // the sender that its command was not executed.
      answerLocked(message, message->ret_code);  // left to the sender that still waits
    } else {
      message->state = MS_DONE;
      (void)m_man->disposeLocked(message);
    }
  }
}
