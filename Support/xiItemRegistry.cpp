#include "Support/xiItemRegistry.h"

#include <array>
#include <cassert>
#include <vector>

#include "Platform/pfSync.h"
#include "Platform/pfThreadAnnotations.h"

namespace {

// An open-addressing table from id to item (linear probing, backward-shift removal): a lookup
// reads a few adjacent slots of one array and never allocates; the table doubles when it would be
// more than 80 % full, so that 50,000 items fit in 65,536 slots (1 MiB). Id 0 marks a free slot
// (no registered item has id 0). Not thread-safe: the registry's lock guards it.
class TItemIdTable {
 public:
  explicit TItemIdTable(size_t minimumItems) {
    size_t capacity = 16;
    while (capacity * 4 < minimumItems * 5) capacity *= 2;  // at most 80 % full
    m_slots.resize(capacity);
  }

  [[nodiscard]] TCustomXItem* Find(uint32_t id) const noexcept {
    for (size_t i = Home(id);; i = Next(i)) {
      const TSlot& slot = m_slots[i];
      if (slot.id == id) return slot.item;
      if (slot.id == 0) return nullptr;
    }
  }

  [[nodiscard]] bool Contains(uint32_t id) const noexcept { return Find(id) != nullptr; }

  // Precondition: id is not 0 and not in the table.
  void Insert(uint32_t id, TCustomXItem* item) {
    assert(id != 0 && !Contains(id));
    if ((m_count + 1) * 5 > m_slots.size() * 4) Grow();
    Place(id, item);
    ++m_count;
  }

  // Removes id when it maps to item.
  void Erase(uint32_t id, const TCustomXItem* item) noexcept {
    if (id == 0) return;
    size_t i = Home(id);
    for (;; i = Next(i)) {
      if (m_slots[i].id == 0) return;
      if (m_slots[i].id == id) break;
    }
    if (m_slots[i].item != item) return;
    // Shift back the entries after the hole whose home lies at or before it.
    for (size_t j = Next(i);; j = Next(j)) {
      const uint32_t moved = m_slots[j].id;
      if (moved == 0) break;
      const size_t home = Home(moved);
      const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!stays) {
        m_slots[i] = m_slots[j];
        i = j;
      }
    }
    m_slots[i] = TSlot{};
    --m_count;
  }

 private:
  struct TSlot {
    uint32_t id = 0;
    TCustomXItem* item = nullptr;
  };

  [[nodiscard]] size_t Home(uint32_t id) const noexcept {
    // Fibonacci hashing spreads the consecutive counters of one group over the whole table.
    return static_cast<size_t>((uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
  }
  [[nodiscard]] size_t Next(size_t i) const noexcept { return (i + 1) & (m_slots.size() - 1); }

  void Place(uint32_t id, TCustomXItem* item) noexcept {
    size_t i = Home(id);
    while (m_slots[i].id != 0) i = Next(i);
    m_slots[i] = TSlot{id, item};
  }

  void Grow() {
    std::vector<TSlot> old(m_slots.size() * 2);
    old.swap(m_slots);
    for (const TSlot& slot : old)
      if (slot.id != 0) Place(slot.id, slot.item);
  }

  std::vector<TSlot> m_slots;  // a power of two in size
  size_t m_count = 0;
};

class TRegistry {
 public:
  TRegistry() = default;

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
    return m_items.Find(id);
  }

  uint32_t EnterNew(TCustomXItem* item, int32_t group) EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    const uint32_t id = AllocateLocked(group);
    m_items.Insert(id, item);
    return id;
  }

  void Remove(uint32_t id, const TCustomXItem* item) EXCLUDES(m_lock) {
    if (id == 0) return;
    Platform::TLock hold(m_lock);
    RemoveLocked(id, item);
  }

  uint32_t MoveToGroup(TCustomXItem* item, int32_t oldGroup, uint32_t oldId, int32_t newGroup)
      EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    if (oldGroup != UNREGISTERED_ITEM_GROUP && IsValidItemGroup(oldGroup)) {
      int32_t& counter = m_counters[static_cast<size_t>(oldGroup)];
      if (counter == static_cast<int32_t>(ItemIdCounter(oldId))) --counter;
    }
    const uint32_t newId = AllocateLocked(newGroup);
    RemoveLocked(oldId, item);
    m_items.Insert(newId, item);
    return newId;
  }

  uint32_t ApplyStoredId(TCustomXItem* item, int32_t group, uint32_t currentId, uint32_t storedId,
                         bool& storedWasTaken) EXCLUDES(m_lock) {
    Platform::TLock hold(m_lock);
    if (IsValidItemGroup(group)) --m_counters[static_cast<size_t>(group)];
    RemoveLocked(currentId, item);
    storedWasTaken = m_items.Contains(storedId);
    const uint32_t id = storedWasTaken ? AllocateLocked(group) : storedId;
    m_items.Insert(id, item);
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
      if (!m_items.Contains(id)) return id;
    }
  }

  void RemoveLocked(uint32_t id, const TCustomXItem* item) REQUIRES(m_lock) { m_items.Erase(id, item); }

  Platform::TCriticalSection m_lock;
  TItemIdTable m_items GUARDED_BY(m_lock){ITEM_REGISTRY_CAPACITY};
  std::array<int32_t, ITEM_ID_GROUPS> m_counters GUARDED_BY(m_lock){};
};

// Lives until the process ends, so that items destroyed late (static owners) still find it.
TRegistry& Registry() {
  static TRegistry* const registry = new TRegistry();
  return *registry;
}

}  // namespace

uint32_t AllocateItemId(int32_t group) {
  return Registry().Allocate(group);
}

void SetIdCounter(int32_t value, int32_t group) {
  Registry().SetCounter(value, group);
}

TCustomXItem* FindItemById(uint32_t id) {
  return Registry().Find(id);
}

namespace ItemRegistry {

uint32_t EnterNew(TCustomXItem* item, int32_t group) {
  return Registry().EnterNew(item, group);
}

void Remove(uint32_t id, const TCustomXItem* item) noexcept {
  Registry().Remove(id, item);
}

uint32_t MoveToGroup(TCustomXItem* item, int32_t oldGroup, uint32_t oldId, int32_t newGroup) {
  return Registry().MoveToGroup(item, oldGroup, oldId, newGroup);
}

uint32_t ApplyStoredId(TCustomXItem* item, int32_t group, uint32_t currentId, uint32_t storedId,
                       bool& storedWasTaken) {
  return Registry().ApplyStoredId(item, group, currentId, storedId, storedWasTaken);
}

}  // namespace ItemRegistry
