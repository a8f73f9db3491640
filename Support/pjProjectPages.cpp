/*
 * Builds page captions and reports the destruction of watched items through a closure chained onto
 * each item, with m_watched deciding what is reported and m_closed preventing a second closure.
 */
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
  *m_self = nullptr;
}

void TItemDestroyWatch::Watch(TCustomXItem* item) {
  if (item == nullptr) return;
  const uint32_t id = item->Id();
  m_watched.insert(id);
  // After Unwatch or Clear the closure is still on the item, so watching again only needs the id
  // back in m_watched.
  if (!m_closed.insert(id).second) return;
  std::weak_ptr<TItemDestroyWatch*> self = m_self;
  item->OnDestroying = [self, id, previous = std::move(item->OnDestroying)](TCustomXItem* parent,
                                                                            TCustomXItem* dying) {
    if (const std::shared_ptr<TItemDestroyWatch*> watch = self.lock(); watch && *watch != nullptr)
      (*watch)->Destroying(id);
    if (previous) previous(parent, dying);
  };
}

void TItemDestroyWatch::Destroying(uint32_t itemId) {
  // The closure dies with the item, so a later item with the same id must get its own.
  m_closed.erase(itemId);
  if (m_watched.erase(itemId) != 0) m_onDestroying(itemId);
}
