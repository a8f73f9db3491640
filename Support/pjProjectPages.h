// What the project view needs from the item library, without the toolkit: the caption of an item's
// property page, and a watch that learns synchronously when a shown item is being destroyed.
//
// The watch puts its own closure on an item's OnDestroying the first time it watches the item; the
// destructor calls it before the item leaves its parent and before its children go. The closure
// keeps calling the closure that the item had before, and it stays on the item for the item's life:
// it reports only while the watch lives and watches the item, so forgetting an item never touches
// the item, and closures that others put on it before or after are kept.
//
// Main thread only, like the items.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "Support/xiCustomXItem.h"

// The type's display name; when itemId names an item, followed by " [ ", its name and " ]".
[[nodiscard]] std::string ItemPageCaption(int32_t type, uint32_t itemId);

class TItemDestroyWatch {
 public:
  // Called from the watched item's destructor with its id; the item must not be used any more
  // (its own class's part is already gone, and its id no longer finds it). The item is forgotten
  // before the call.
  using TDestroying = std::function<void(uint32_t itemId)>;

  explicit TItemDestroyWatch(TDestroying onDestroying);
  ~TItemDestroyWatch();
  TItemDestroyWatch(const TItemDestroyWatch&) = delete;
  TItemDestroyWatch& operator=(const TItemDestroyWatch&) = delete;

  void Watch(TCustomXItem* item);  // null and an item already watched change nothing
  void Unwatch(uint32_t itemId) { m_watched.erase(itemId); }
  void Clear() { m_watched.clear(); }
  [[nodiscard]] bool IsWatched(uint32_t itemId) const { return m_watched.count(itemId) != 0; }

 private:
  void Destroying(uint32_t itemId);

  const TDestroying m_onDestroying;
  std::unordered_set<uint32_t> m_watched;
  std::unordered_set<uint32_t> m_closed;  // items that carry this watch's closure
  // Seen by the closures on the items; cleared when the watch goes, so that they fall silent.
  const std::shared_ptr<TItemDestroyWatch*> m_self = std::make_shared<TItemDestroyWatch*>(this);
};
