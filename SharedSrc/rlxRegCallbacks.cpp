// The callback registries of a transport.
#include "SharedSrc/rlxRegCallbacks.h"

#include <algorithm>
#include <new>

#include "SharedSrc/rlxPack.h"

bool IsCallbackSet(const RegCallbackFunction& closure) noexcept {
  return reinterpret_cast<uintptr_t>(closure.code) >= RLX_MIN_CALLBACK_ADDRESS;
}

// ---- TCustomRegCallback ----

TCustomRegCallback::~TCustomRegCallback() {
  Platform::TLock lock(m_mapLock);
  m_map.clear();
}

int32_t TCustomRegCallback::KeyOf(const MessageStruct* message) const noexcept {
  return PackOf(message)->command;
}

// KeyOf and Lookup are virtual, so this one body serves the map and the list tables. Lookup
// returns a copy of the closure and drops the lock before the call below, which lets a callback
// change the same table.
int32_t TCustomRegCallback::Dispatch(MessageStruct* message) noexcept {
  if (message == nullptr) return ERR_COMMAND_NOT_PROCESSED;
  const RegCallbackFunction closure = Lookup(KeyOf(message));
  if (!IsCallbackSet(closure)) return ERR_COMMAND_NOT_PROCESSED;
  return closure(message);
}

// Stores or overwrites the kind's closure; the time-out is ignored, as map entries do not age. The
// signed test accepts 0x10000 itself and every negative kind, and refuses 0x10001. Running out of
// memory gives the same code as a bad key.
int32_t TCustomRegCallback::Register(int32_t key, int32_t /*timeoutMs*/,
                                     RegCallbackFunction closure) noexcept {
  if (key > REG_MAX_KIND) return ERR_INVALID_PARAMETERS;
  try {
    Platform::TLock lock(m_mapLock);
    m_map[key] = closure;
  } catch (const std::bad_alloc&) {
    return ERR_INVALID_PARAMETERS;
  }
  return 0;
}

int32_t TCustomRegCallback::Unregister(int32_t key) noexcept {
  Platform::TLock lock(m_mapLock);
  return m_map.erase(key) > 0 ? 1 : 0;
}

RegCallbackFunction TCustomRegCallback::Lookup(int32_t key) noexcept {
  Platform::TLock lock(m_mapLock);
  const auto it = m_map.find(key);
  return it == m_map.end() ? RegCallbackFunction{} : it->second;
}

bool TCustomRegCallback::IsRegistered(RegCallbackFunction closure) noexcept {
  Platform::TLock lock(m_mapLock);
  return std::any_of(m_map.begin(), m_map.end(), [&](const auto& entry) { return entry.second == closure; });
}

// ---- TCustomRegCallbackList ----

TCustomRegCallbackList::~TCustomRegCallbackList() {
  Platform::TLock lock(m_listLock);
  for (CmdCallbackTableStruct* entry : m_list) delete entry;
  m_list.clear();
}

CmdCallbackTableStruct* TCustomRegCallbackList::Append(int32_t key, int32_t remaining,
                                                       RegCallbackFunction closure) noexcept {
  try {
    auto* entry = new CmdCallbackTableStruct{key, closure, remaining};
    Platform::TLock lock(m_listLock);
    // Growing the vector can fail after the entry exists. The inner handler frees it so that it
    // does not leak; the outer one covers the entry's own allocation. Either way the list is
    // unchanged and the caller gets null.
    try {
      m_list.push_back(entry);
    } catch (const std::bad_alloc&) {
      delete entry;
      return nullptr;
    }
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t TCustomRegCallbackList::Register(int32_t key, int32_t /*timeoutMs*/,
                                         RegCallbackFunction closure) noexcept {
  if (key > REG_MAX_KIND) return ERR_INVALID_PARAMETERS;
  return Append(key, 0, closure) != nullptr ? 0 : ERR_INVALID_PARAMETERS;
}

int32_t TCustomRegCallbackList::Unregister(int32_t key) noexcept {
  Platform::TLock lock(m_listLock);
  // Searches from the front while Lookup searches from the back. With kind 5 registered as A and
  // then B, Lookup gives B; one Unregister(5) removes A and B stays in force; a second one removes
  // B.
  const auto it = std::find_if(m_list.begin(), m_list.end(), [key](const auto* e) { return e->key == key; });
  if (it == m_list.end()) return 0;
  delete *it;
  m_list.erase(it);
  return 1;
}

RegCallbackFunction TCustomRegCallbackList::Lookup(int32_t key) noexcept {
  Platform::TLock lock(m_listLock);
  for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) {
    if ((*it)->key == key) return (*it)->closure;
  }
  return RegCallbackFunction{};
}

bool TCustomRegCallbackList::IsRegistered(RegCallbackFunction closure) noexcept {
  Platform::TLock lock(m_listLock);
  return std::any_of(m_list.begin(), m_list.end(), [&](const auto* e) { return e->closure == closure; });
}

size_t TCustomRegCallbackList::Count() noexcept {
  Platform::TLock lock(m_listLock);
  return m_list.size();
}

// ---- TCustomRegCallbackTransactionId ----

int32_t TCustomRegCallbackTransactionId::KeyOf(const MessageStruct* message) const noexcept {
  return PackOf(message)->transaction_id;
}

int32_t TCustomRegCallbackTransactionId::Register(int32_t transactionId, int32_t timeoutMs,
                                                  RegCallbackFunction closure) noexcept {
  return RegisterEntry(transactionId, timeoutMs, closure) != nullptr ? 0 : ERR_INVALID_PARAMETERS;
}

// Does not look for an existing entry, so one id may be listed several times; the returned pointer
// is what tells such entries apart for UnregisterEntry.
CmdCallbackTableStruct* TCustomRegCallbackTransactionId::RegisterEntry(int32_t transactionId,
                                                                       int32_t timeoutMs,
                                                                       RegCallbackFunction closure) noexcept {
  return Append(transactionId, timeoutMs, closure);
}

int32_t TCustomRegCallbackTransactionId::UnregisterEntry(const CmdCallbackTableStruct* entry) noexcept {
  Platform::TLock lock(m_listLock);
  const auto it = std::find(m_list.begin(), m_list.end(), entry);
  if (it == m_list.end()) return 0;
  delete *it;
  m_list.erase(it);
  return 1;
}

int32_t TCustomRegCallbackTransactionId::DispatchEntry(MessageStruct* message,
                                                       const CmdCallbackTableStruct** called) noexcept {
  *called = nullptr;
  if (message == nullptr) return ERR_COMMAND_NOT_PROCESSED;
  const int32_t key = KeyOf(message);
  RegCallbackFunction closure;
  {
    Platform::TLock lock(m_listLock);
    for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) {
      if ((*it)->key == key) {
        closure = (*it)->closure;
        *called = *it;
        break;
      }
    }
  }
  // Covers both no match and a match whose callback is unset; in the second case the entry pointer
  // set above must be cleared, since nothing ran.
  if (!IsCallbackSet(closure)) {
    *called = nullptr;
    return ERR_COMMAND_NOT_PROCESSED;
  }
  return closure(message);
}

void TCustomRegCallbackTransactionId::AgeEntries(int32_t ms) noexcept {
  Platform::TLock lock(m_listLock);
  for (CmdCallbackTableStruct* entry : m_list) entry->remaining -= ms;
}

int32_t TCustomRegCallbackTransactionId::PurgeExpired() noexcept {
  Platform::TLock lock(m_listLock);
  // remove_if applies the predicate exactly once to each element, so freeing inside it deletes
  // every expired entry once. The slots left from firstRemoved on hold stale pointers and are only
  // erased, not deleted.
  const auto expired = [](CmdCallbackTableStruct* e) {
    // An entry at exactly 0 stays. With a time-out of 1000 aged by 500 per call, it holds 0 after
    // two calls and survives a purge; after the third it holds -500 and goes.
    if (e->remaining >= 0) return false;
    delete e;
    return true;
  };
  const auto firstRemoved = std::remove_if(m_list.begin(), m_list.end(), expired);
  const auto removed = static_cast<int32_t>(m_list.end() - firstRemoved);
  m_list.erase(firstRemoved, m_list.end());
  return removed;
}

// ---- TCustomRegMsgPlug ----

TCustomRegMsgPlug::~TCustomRegMsgPlug() {
  Platform::TLock lock(m_lock);
  for (auto& [id, route] : m_map) delete route;
  m_map.clear();
}

int32_t TCustomRegMsgPlug::Register(int32_t transactionId, int32_t replyPlugId, int32_t timeoutMs,
                                    int32_t callerValue) noexcept {
  try {
    auto* route = new Msg2MsgPlugTableStruct{transactionId, replyPlugId, callerValue, timeoutMs};
    Platform::TLock lock(m_lock);
    auto [it, inserted] = m_map.try_emplace(transactionId, route);
    // When the id is already present, try_emplace leaves the map as it was; the old route is freed
    // and the new one takes its place, so reply plug, caller value and remaining time all start
    // afresh.
    if (!inserted) {
      delete it->second;
      it->second = route;
    }
  } catch (const std::bad_alloc&) {
    return ERR_INVALID_PARAMETERS;
  }
  return 0;
}

int32_t TCustomRegMsgPlug::Unregister(int32_t transactionId) noexcept {
  Platform::TLock lock(m_lock);
  const auto it = m_map.find(transactionId);
  if (it == m_map.end()) return 0;
  delete it->second;
  m_map.erase(it);
  return 1;
}

bool TCustomRegMsgPlug::Lookup(int32_t transactionId, Msg2MsgPlugTableStruct* route) noexcept {
  Platform::TLock lock(m_lock);
  const auto it = m_map.find(transactionId);
  if (it == m_map.end()) return false;
  if (route != nullptr) *route = *it->second;
  return true;
}

Msg2MsgPlugTableStruct* TCustomRegMsgPlug::Take(int32_t transactionId) noexcept {
  Platform::TLock lock(m_lock);
  const auto it = m_map.find(transactionId);
  if (it == m_map.end()) return nullptr;
  Msg2MsgPlugTableStruct* route = it->second;
  // Erasing drops only the map's pointer; the route itself lives on and now belongs to the caller.
  // Find and erase share one lock hold, so of two threads taking the same id just one gets the
  // route.
  m_map.erase(it);
  return route;
}

bool TCustomRegMsgPlug::Contains(int32_t transactionId) noexcept {
  Platform::TLock lock(m_lock);
  return m_map.contains(transactionId);
}

void TCustomRegMsgPlug::AgeEntries(int32_t ms) noexcept {
  Platform::TLock lock(m_lock);
  for (auto& [id, route] : m_map) route->remaining -= ms;
}

int32_t TCustomRegMsgPlug::PurgeExpired() noexcept {
  Platform::TLock lock(m_lock);
  // The expired ids first, so that the map is not changed while it is walked.
  std::vector<int32_t> expired;
  try {
    for (const auto& [id, route] : m_map) {
      // Unlike the transaction id table, 0 already counts as expired: a route of 1000 ms aged by
      // 500 twice is removed at the next purge.
      if (route->remaining <= 0) expired.push_back(id);
    }
  } catch (const std::bad_alloc&) {
    return 0;  // tried again at the next tick
  }
  for (const int32_t id : expired) {
    // The lock has been held since the ids were collected, so each is still present and the result
    // needs no check against end().
    const auto it = m_map.find(id);
    delete it->second;
    m_map.erase(it);
  }
  return static_cast<int32_t>(expired.size());
}

size_t TCustomRegMsgPlug::Count() noexcept {
  Platform::TLock lock(m_lock);
  return m_map.size();
}
