/*
 * Keeps a fixed array of equal blocks and lends them out through a circular free list.
 * takeFromPool unlinks the head, clears the block and hands it over; disposeMessage and
 * returnToPool check a block and append it at the tail, so a freed block rests as long as possible
 * before it is used again. The same link and unlink routines serve the plugs' queues. Both rely on
 * one rule: a block in a list has two non-null links, a block in none has two null ones. initPool
 * must run before blocks are taken.
 */
#include "Support/mnMessagesMan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Support/suDebugEventLogger.h"

namespace {

TMessagesMan* g_messagesMan = nullptr;  // main thread only

}  // namespace

uint8_t* AllocExtBuffer(uint32_t length) noexcept {
  // The nothrow form turns a lack of memory into null; an exception would end the program at the
  // noexcept boundary.
  return new (std::nothrow) uint8_t[length];
}

void FreeExtBuffer(uint8_t* buffer) noexcept {
  delete[] buffer;
}

TMessagesMan* GetMessagesMan() {
  if (g_messagesMan == nullptr) g_messagesMan = new TMessagesMan();
  return g_messagesMan;
}

void FreeMessagesMan() {
  // After this a call of GetMessagesMan makes a new manager, whose pool has to be set up by
  // initPool again.
  delete g_messagesMan;
  g_messagesMan = nullptr;
}

TManLock::TManLock(Platform::TCriticalSection& cs) NO_THREAD_SAFETY_ANALYSIS : m_cs(cs) {
  // Back off between tries, so that the spinning thread does not keep the lock's cache line away
  // from the thread that holds it.
  for (int pauses = 1; pauses <= 256; pauses *= 2) {
    // Up to nine tries are made, followed by 1, 2, 4 and so on up to 256 pauses, 511 in all,
    // before Enter is allowed to block.
    if (m_cs.TryEnter()) return;
    for (int i = 0; i < pauses; ++i) __builtin_ia32_pause();
  }
  m_cs.Enter();
}

// ---- TMessagesMan ----

TMessagesMan::TMessagesMan() = default;

TMessagesMan::~TMessagesMan() = default;

void TMessagesMan::initPool(uint32_t priorities, int32_t count, int32_t dataSize, const std::string& name) {
  if (m_mem_pool) {
    std::fprintf(stderr, "Assertion failed: !m_mem_pool (mnMessagesMan)\n");
    // Stops the program in every build type: a second allocation would free the memory under
    // blocks that are already handed out.
    std::abort();
  }
  m_name = name;
  m_count = std::max(count, 0);
  m_priorities = std::min(priorities, MM_MAX_PRIORITIES);
  m_data_size = std::max(dataSize, 0);
  // Rounds up to a multiple of 8 so that each header in the array stays aligned: 100 gives 107 &
  // ~7 = 104, and with the 80-byte header a stride of 184.
  m_block_data_size = (m_data_size + 7) & ~7;
  m_stride = sizeof(MessageStruct) + static_cast<size_t>(m_block_data_size);
  // At least one byte is allocated, so the pointer is set even for a count of 0 and a second
  // initPool is still caught. The trailing parentheses zero the memory, which puts each block in
  // MS_FREE.
  m_mem_pool.reset(new std::byte[std::max<size_t>(m_stride * static_cast<size_t>(m_count), 1)]());

  TManLock lock(m_lock);
  for (int32_t i = 0; i < m_count; ++i) {
    MessageStruct* block = blockAt(i);
    // Closes the ring: with 4 blocks, block 0 has next 1 and prev 3, and block 3 has next 0. A
    // single block points to itself, as linkMessage would leave it.
    block->next = blockAt((i + 1) % m_count);
    block->prev = blockAt((i + m_count - 1) % m_count);
  }
  m_free_list = m_count > 0 ? blockAt(0) : nullptr;
  m_free_count = m_count;
  m_peak_used = 0;
}

TMessagePlug* TMessagesMan::addPlug(bool withSemaphore, const std::string& name) {
  auto* plug = new TMessagePlug(this, withSemaphore, name);
  TManLock lock(m_lock);
  m_plugs.push_back(plug);
  return plug;
}

void TMessagesMan::removePlug(TMessagePlug* plug) {
  TManLock lock(m_lock);
  auto it = std::find(m_plugs.begin(), m_plugs.end(), plug);
  if (it == m_plugs.end()) return;
  // Erased before the delete, so that checkReturnable, which may walk the list during the
  // destructor's flush, does not meet a plug that is being destroyed.
  m_plugs.erase(it);
  delete plug;  // its destructor flushes the queues under this (recursive) lock
}

TMessagePlug* TMessagesMan::findPlugById(uint32_t id) const {
  TManLock lock(m_lock);
  for (TMessagePlug* plug : m_plugs) {
    // The lock is dropped on return, so the pointer is good only until someone removes the plug.
    if (plug->plugId() == id) return plug;
  }
  return nullptr;
}

size_t TMessagesMan::plugCount() const {
  TManLock lock(m_lock);
  return m_plugs.size();
}

int32_t TMessagesMan::freeCount() const noexcept {
  TManLock lock(m_lock);
  return m_free_count;
}

int32_t TMessagesMan::peakUsed() const noexcept {
  TManLock lock(m_lock);
  return m_peak_used;
}

void TMessagesMan::LogDiagnostic(const char* text) const noexcept {
  if (TDebugEventLogger* logger = m_logger.load(std::memory_order_acquire))
    logger->LogChars(text, LogKind::ALL);
}

bool TMessagesMan::isPoolMessage(const MessageStruct* message) const noexcept {
  if (message == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(message);
  const auto base = reinterpret_cast<uintptr_t>(m_mem_pool.get());
  // The order of the tests matters: an unset pool would mean a modulo by a stride of 0, and an
  // address below the base would wrap in the subtraction. With a stride of 184, offset 368 is
  // block 2, while offset 200 leaves 16 and is refused.
  const bool inPool = m_mem_pool && m_count > 0 && address >= base && (address - base) % m_stride == 0 &&
                      (address - base) / m_stride < static_cast<size_t>(m_count);
  if (!inPool)
    LogDiagnostic(
        "MESSAGE_MAN: FATAL ERROR: Pool corrompido. Mensagem inv\xE1"
        "lida");
  return inPool;
}

MessageStruct* TMessagesMan::linkMessage(MessageStruct* head, MessageStruct* message) const noexcept {
  // A refused block leaves the head as it was, so callers can assign the result without losing
  // their list.
  if (!isPoolMessage(message) || (head != nullptr && !isPoolMessage(head))) return head;
  if (head == nullptr) {
    message->next = message;
    message->prev = message;
    return message;
  }
  // The head's prev is the tail, so appending needs no walk: adding C to A, B sets B's next and
  // A's prev to C, and A stays the head.
  MessageStruct* tail = head->prev;
  message->prev = tail;
  message->next = head;
  tail->next = message;
  head->prev = message;
  return head;
}

MessageStruct* TMessagesMan::unlinkMessage(MessageStruct* head, MessageStruct* message) const noexcept {
  if (head == nullptr || message == nullptr) return nullptr;
  if (!isPoolMessage(message) || !isPoolMessage(head)) return nullptr;
  if (message->prev == nullptr) {
    LogDiagnostic("MESSAGE_MAN: Link da fila de mensagens quebrado (Previous)");
    return nullptr;
  }
  if (message->next == nullptr) {
    LogDiagnostic("MESSAGE_MAN: Link da fila de mensagens quebrado (Next)");
    return nullptr;
  }
  MessageStruct* next = message->next;
  MessageStruct* newHead = head;
  // A block that is its own next is the only one in the list, so the list becomes empty.
  if (next == message) {
    newHead = nullptr;
  } else {
    message->prev->next = next;
    next->prev = message->prev;
    if (head == message) newHead = next;
  }
  // Null links mark the block as being in no list; checkReturnable refuses a block that still has
  // one.
  message->next = nullptr;
  message->prev = nullptr;
  return newHead;
}

MessageStruct* TMessagesMan::takeFromPool() noexcept {
  MessageStruct* message;
  {
    TManLock lock(m_lock);
    message = m_free_list;
    if (message == nullptr) return nullptr;
    m_free_list = unlinkMessage(m_free_list, message);
    --m_free_count;
    // With 100 blocks and 37 free after this take, 63 are in use; the peak only ever rises.
    m_peak_used = std::max(m_peak_used, m_count - m_free_count);
  }
  // In no list now: the block is the caller's alone.
  std::memset(static_cast<void*>(message), 0, sizeof(MessageStruct) + static_cast<size_t>(m_data_size));
  message->state = MS_HANDED_OUT;
  message->data_len = m_data_size;
  return message;
}

int32_t TMessagesMan::returnToPool(MessageStruct* message) noexcept {
  if (message == nullptr) {
    LogDiagnostic("MESSAGE_MAN: Mensagem nula retornada para o pool");
    return MM_NO_MESSAGE;
  }
  // The extended buffer is not freed on this path, and the next takeFromPool clears the pointer to
  // it; a block that has one must go through disposeMessage.
  TManLock lock(m_lock);
  return returnToPoolLocked(message);
}

int32_t TMessagesMan::disposeMessage(MessageStruct* message) noexcept {
  if (message == nullptr) return returnToPool(message);
  TManLock lock(m_lock);
  return disposeLocked(message);
}

int32_t TMessagesMan::disposeLocked(MessageStruct* message) noexcept {
  // Checked before the buffer is freed, so that a second release of the same block is refused with
  // nothing deleted.
  const int32_t check = checkReturnable(message);
  if (check != 0) return check;
  FreeExtBuffer(message->ext_buf);
  message->ext_buf = nullptr;
  message->ext_len = 0;
  return returnToPoolLocked(message);
}

int32_t TMessagesMan::returnToPoolLocked(MessageStruct* message) noexcept {
  const int32_t check = checkReturnable(message);
  if (check != 0) return check;
  message->state = MS_FREE;
  m_free_list = linkMessage(m_free_list, message);
  ++m_free_count;
  return 0;
}

int32_t TMessagesMan::checkReturnable(const MessageStruct* message) const noexcept {
  // Must come first, since the later tests read the block's fields.
  if (!isPoolMessage(message)) return MM_MANAGE_FAILED;
  if (m_free_count >= m_count) {
    LogDiagnostic("MESSAGE_MAN: Overflow no pool de mensagens livres");
    return MM_MANAGE_FAILED;
  }
  if (message->state == MS_FREE || message->next != nullptr || message->prev != nullptr) {
    const char* owner = "unknow";
    for (const TMessagePlug* plug : m_plugs) {
      if (plug->plugId() == message->plug_id) {
        // The name can be used without a copy because the caller's lock keeps the plug in the list
        // until the line is logged.
        owner = plug->name().c_str();
        break;
      }
    }
    char line[256];
    std::snprintf(line, sizeof line, "MESSAGE_MAN: Mensagem do plug %s, foi liberada no estado %d", owner,
                  message->state);
    LogDiagnostic(line);
    std::snprintf(line, sizeof line, "MESSAGE_MAN: next: %" PRIuPTR ", prev: %" PRIuPTR,
                  reinterpret_cast<uintptr_t>(message->next), reinterpret_cast<uintptr_t>(message->prev));
    LogDiagnostic(line);
    std::snprintf(line, sizeof line,
                  "MESSAGE_MAN: plug_id: %u, type: %u, ret_code: %d, sync_event: %" PRIuPTR
                  ", ext_len: %u, ext_buf: %" PRIuPTR,
                  message->plug_id, message->type, message->ret_code,
                  reinterpret_cast<uintptr_t>(message->sync_event), message->ext_len,
                  reinterpret_cast<uintptr_t>(message->ext_buf));
    LogDiagnostic(line);
    return MM_RELEASED_TWICE;
  }
  return 0;
}
