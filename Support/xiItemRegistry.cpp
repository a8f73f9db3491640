#include "Support/xiItemRegistry.h"

#include <array>
#include <cassert>
#include <unordered_map>

#include "Platform/pfSync.h"
#include "Platform/pfThreadAnnotations.h"

namespace {

class TRegistry {
 public:
  TRegistry() {
    Platform::TLock hold(m_lock);
    m_items.reserve(ITEM_REGISTRY_CAPACITY);
  }

  uint32_t Allocate(int32_t group) EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    return AllocateLocked(group);
  }

  void SetCounter(int32_t value, int32_t group) EXCLUDES(m_lock) {
    if (!IsValidItemGroup(group)) return;
    Platform::TLock hold(m_lock);
    m_counters[static_cast<size_t>(group)] = value;
  }

  TCustomXItem* Find(uint32_t id) EXCLUDES(m_lock) {
    if (id == 0) return nullptr;
    Platform::TLock hold(m_lock);
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
  }

  uint32_t EnterNew(TCustomXItem* item, int32_t group) EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    const uint32_t id = AllocateLocked(group);
    m_items.emplace(id, item);
    return id;
  }

  void Remove(uint32_t id, const TCustomXItem* item) EXCLUDES(m_lock) {
    if (id == 0) return;
    Platform::TLock hold(m_lock);
    RemoveLocked(id, item);
  }

  uint32_t MoveToGroup(TCustomXItem* item, int32_t oldGroup, uint32_t oldId, int32_t newGroup) EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    if (oldGroup != UNREGISTERED_ITEM_GROUP && IsValidItemGroup(oldGroup)) {
      int32_t& counter = m_counters[static_cast<size_t>(oldGroup)];
      if (counter == static_cast<int32_t>(ItemIdCounter(oldId))) --counter;
    }
    const uint32_t newId = AllocateLocked(newGroup);
    RemoveLocked(oldId, item);
    m_items.emplace(newId, item);
    return newId;
  }

  uint32_t ApplyStoredId(TCustomXItem* item, int32_t group, uint32_t currentId, uint32_t storedId,
                         bool& storedWasTaken) EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    if (IsValidItemGroup(group)) --m_counters[static_cast<size_t>(group)];
    RemoveLocked(currentId, item);
    storedWasTaken = m_items.find(storedId) != m_items.end();
    const uint32_t id = storedWasTaken ? AllocateLocked(group) : storedId;
    m_items.emplace(id, item);
    return id;
  }

 private:
  uint32_t AllocateLocked(int32_t group) REQUIRES(m_lock) {
    assert(IsValidItemGroup(group) && group != UNREGISTERED_ITEM_GROUP);
    int32_t& counter = m_counters[static_cast<size_t>(group)];
    for (;;) {
      // Kept within 1 .. 2^26 - 1: the id never spills into the group bits, and a counter that was
      // set or taken back below 1 never yields the low bits 0 (id 0 in group 0 means "none").
      counter = (counter < 1 || counter >= static_cast<int32_t>(ITEM_ID_COUNTER_MASK)) ? 1 : counter + 1;
      const uint32_t id = MakeItemId(group, static_cast<uint32_t>(counter));
      if (m_items.find(id) == m_items.end()) return id;
    }
  }

  void RemoveLocked(uint32_t id, const TCustomXItem* item) REQUIRES(m_lock) {
    const auto it = m_items.find(id);
    if (it != m_items.end() && it->second == item) m_items.erase(it);
  }

  Platform::TCriticalSection m_lock;
  std::unordered_map<uint32_t, TCustomXItem*> m_items GUARDED_BY(m_lock);
  std::array<int32_t, ITEM_ID_GROUPS> m_counters GUARDED_BY(m_lock){};
};

// Lives until the process ends, so that items destroyed late (static owners) still find it.
TRegistry& Registry() {
  static TRegistry* const registry = new TRegistry();
  return *registry;
}

}  // namespace

uint32_t AllocateItemId(int32_t group) { return Registry().Allocate(group); }

void SetIdCounter(int32_t value, int32_t group) { Registry().SetCounter(value, group); }

TCustomXItem* FindItemById(uint32_t id) { return Registry().Find(id); }

namespace ItemRegistry {

uint32_t EnterNew(TCustomXItem* item, int32_t group) { return Registry().EnterNew(item, group); }

void Remove(uint32_t id, const TCustomXItem* item) noexcept { Registry().Remove(id, item); }

uint32_t MoveToGroup(TCustomXItem* item, int32_t oldGroup, uint32_t oldId, int32_t newGroup) {
  return Registry().MoveToGroup(item, oldGroup, oldId, newGroup);
}

uint32_t ApplyStoredId(TCustomXItem* item, int32_t group, uint32_t currentId, uint32_t storedId,
                       bool& storedWasTaken) {
  return Registry().ApplyStoredId(item, group, currentId, storedId, storedWasTaken);
}

}  // namespace ItemRegistry
