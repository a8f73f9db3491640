/*
 * Keeps one process-wide factory pointer and forwards both requests to it, so every answer depends
 * on what was last installed.
 */
#include "Support/xiItemFactory.h"

#include <atomic>

namespace {
std::atomic<IItemFactory*> g_factory{nullptr};
}  // namespace

void SetItemFactory(IItemFactory* factory) noexcept {
  // Pairs with the acquire loads below: a thread that sees the pointer also sees the factory's
  // earlier setup.
  g_factory.store(factory, std::memory_order_release);
}

TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group) {
  IItemFactory* factory = g_factory.load(std::memory_order_acquire);
  return factory == nullptr ? nullptr : factory->CreateItemOfType(type, name, group);
}

bool IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) {
  createdByDefault = false;
  IItemFactory* factory = g_factory.load(std::memory_order_acquire);
  return factory != nullptr && factory->IsAllowedChildType(parentType, childType, createdByDefault);
}
