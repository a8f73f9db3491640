#include "Support/pjProjectPages.h"

#include <cassert>
#include <utility>

#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"

std::string ItemPageCaption(int32_t type, uint32_t itemId) {
  std::string caption = ItemTypeName(type);
  if (const TCustomXItem* item = FindItemById(itemId)) caption += " [ " + item->Name() + " ]";
  return caption;
}

TItemDestroyWatch::TItemDestroyWatch(TDestroying onDestroying) : m_onDestroying(std::move(onDestroying)) {
  assert(m_onDestroying);
}

TItemDestroyWatch::~TItemDestroyWatch() {
  Clear();
  *m_self = nullptr;
}

void TItemDestroyWatch::Watch(TCustomXItem* item) {
  if (item == nullptr || IsWatched(item->Id())) return;
  const uint32_t id = item->Id();
  TWatched& watched = m_watched[id] = {item, std::move(item->OnDestroying)};
  // The former closure is called through the watch while it lives, and from the copy held here
  // once the watch is gone.
  std::weak_ptr<TItemDestroyWatch*> self = m_self;
  item->OnDestroying = [self, id, previous = watched.previous](TCustomXItem* parent, TCustomXItem* dying) {
    const std::shared_ptr<TItemDestroyWatch*> watch = self.lock();
    if (watch && *watch != nullptr) (*watch)->Destroying(id);
    if (previous) previous(parent, dying);
  };
}

void TItemDestroyWatch::Unwatch(uint32_t itemId) {
  const auto it = m_watched.find(itemId);
  if (it == m_watched.end()) return;
  Restore(it->second);
  m_watched.erase(it);
}

void TItemDestroyWatch::Clear() {
  for (auto& entry : m_watched) Restore(entry.second);
  m_watched.clear();
}

void TItemDestroyWatch::Restore(TWatched& watched) {
  // The item is alive: a destroyed one was forgotten by Destroying.
  watched.item->OnDestroying = std::move(watched.previous);
}

void TItemDestroyWatch::Destroying(uint32_t itemId) {
  if (m_watched.erase(itemId) == 0) return;
  m_onDestroying(itemId);
}
