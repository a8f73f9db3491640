// The process-wide item registry: every registered item by id, and the 64 per-group id counters.
//
// Any thread may call these functions: items are created, changed and destroyed on the main thread,
// and the local-client listen thread also looks items up. One lock guards the table and the
// counters; it is never held while an item's virtual operations or callbacks run. The registry does
// not own the items. A pointer returned by FindItemById stays valid only as long as the main thread
// keeps the item alive; threads other than the main thread must not keep it.
#pragma once

#include <cstdint>

#include "Support/xiItemId.h"

class TCustomXItem;

// The table's initial room: lookups cost constant time and never allocate up to this many items.
inline constexpr uint32_t ITEM_REGISTRY_CAPACITY = 50000;

// Draws the next free id of the group: adds 1 to the group's counter (wrapping from 2^26 - 1, or
// from a value outside 1..2^26 - 2, to 1, so that an id never reaches the group bits and counter 0
// is never drawn) until the id is not registered; the counter ends on the id returned.
// Precondition: IsValidItemGroup(group) and group is not UNREGISTERED_ITEM_GROUP.
[[nodiscard]] uint32_t AllocateItemId(int32_t group);

// Sets the counter of a group; a group outside 0-63 is ignored.
void SetIdCounter(int32_t value, int32_t group);

// The registered item with that id, or null (id 0 always gives null).
[[nodiscard]] TCustomXItem* FindItemById(uint32_t id);

// Registration, for the item classes and the item-loading code only.
namespace ItemRegistry {

// Draws an id in the group (as AllocateItemId) and enters the item under it, under one lock.
[[nodiscard]] uint32_t EnterNew(TCustomXItem* item, int32_t group);

// Removes id when it names this item; anything else is left alone.
void Remove(uint32_t id, const TCustomXItem* item) noexcept;

// Moves an item from oldId to a new id of newGroup, under one lock: when the old id was the last
// one drawn in its group (the counter equals its low 26 bits) the counter of oldGroup goes back by
// 1; a new id is drawn in newGroup; the old id leaves the table and the new id enters it.
// oldGroup may be UNREGISTERED_ITEM_GROUP (oldId 0): then only the new id is drawn and entered.
// Precondition: newGroup valid and not UNREGISTERED_ITEM_GROUP. Returns the new id.
[[nodiscard]] uint32_t MoveToGroup(TCustomXItem* item, int32_t oldGroup, uint32_t oldId, int32_t newGroup);

// Applies an id stored in an item file to an item that holds currentId (both not 0, and different),
// under one lock: the counter of the item's group goes back by 1; currentId leaves the table; when
// another item holds storedId, a new id is drawn in the group and storedWasTaken is set; the item
// enters the table under the id returned (storedId unless it was taken).
[[nodiscard]] uint32_t ApplyStoredId(TCustomXItem* item, int32_t group, uint32_t currentId, uint32_t storedId,
                                     bool& storedWasTaken);

}  // namespace ItemRegistry
