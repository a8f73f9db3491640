// What the project view needs from the item library, without the toolkit: the caption of an item's
// property page, and a watch that learns synchronously when a shown item is being destroyed.
//
// The watch uses the item's OnDestroying closure, which the destructor calls before the item
// leaves its parent and before its children go; a closure that was set before the watch keeps
// being called after the watch's own. When the watch forgets an item (Unwatch, Clear, destruction)
// an item that still lives gets its former closure back; a closure left on an item whose watch is
// gone does nothing but call that former closure.
//
// Main thread only, like the items.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Support/xiCustomXItem.h"

// The type's display name; when itemId names an item, followed by " [ ", its name and " ]".
[[nodiscard]] std::string ItemPageCaption(int32_t type, uint32_t itemId);

class TItemDestroyWatch {
 public:
  // Called from the watched item's destructor with its id; the item must not be used any more
  // (its own class's part is already gone). The item is forgotten before the call.
  using TDestroying = std::function<void(uint32_t itemId)>;

  explicit TItemDestroyWatch(TDestroying onDestroying);
  ~TItemDestroyWatch();
  TItemDestroyWatch(const TItemDestroyWatch&) = delete;
  TItemDestroyWatch& operator=(const TItemDestroyWatch&) = delete;

  void Watch(TCustomXItem* item);  // null and an item already watched change nothing
  void Unwatch(uint32_t itemId);   // an id not watched changes nothing
  void Clear();
  [[nodiscard]] bool IsWatched(uint32_t itemId) const { return m_watched.count(itemId) != 0; }

 private:
  struct TWatched {
    TCustomXItem* item;             // not owned; valid while watched
    TItemDestroyingEvent previous;  // the closure the item had before
  };
  void Restore(TWatched& watched);
  void Destroying(uint32_t itemId);

  const TDestroying m_onDestroying;
  std::unordered_map<uint32_t, TWatched> m_watched;
  // Seen by the closures on the items; reset when the watch goes, so a closure left behind is inert.
  const std::shared_ptr<TItemDestroyWatch*> m_self = std::make_shared<TItemDestroyWatch*>(this);
};
