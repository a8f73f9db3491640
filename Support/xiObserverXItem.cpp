#include "Support/xiObserverXItem.h"

#include <vector>

#include "Support/xiItemRegistry.h"

TObserverXItem::TObserverXItem(std::string name, int32_t type, int32_t group)
    : TCustomXItem(std::move(name), type, group) {}

TObserverXItem::~TObserverXItem() {
  // The derived parts are gone by now: this reaches this class's own (empty) handler only.
  const TOEItemDeleted event;
  TObserverXItem::OnObservedEvent(Id(), event);
}

bool TObserverXItem::SetName(const std::string& name) {
  std::string oldName = Name();
  if (!TCustomXItem::SetName(name)) return false;
  Notify(TOEItemNameChanged(std::move(oldName)));
  return true;
}

void TObserverXItem::Notify(const TObsEventData& event) {
  std::set<uint32_t> ids;
  if (const auto it = m_observers.find(std::type_index(typeid(event))); it != m_observers.end())
    ids = it->second;
  if (const auto it = m_observers.find(std::type_index(typeid(TOEAllObservableEvents)));
      it != m_observers.end())
    ids.insert(it->second.begin(), it->second.end());
  // From here on only locals: an observer may destroy this item.
  const uint32_t senderId = Id();
  for (const uint32_t id : ids) {
    auto* observer = dynamic_cast<TObserverXItem*>(FindItemById(id));
    if (observer == nullptr) continue;
    try {
      observer->OnObservedEvent(senderId, event);
    } catch (...) {
      // An observer's failure is its own; the others still get the event.
    }
  }
}

void TObserverXItem::OnObservedEvent(uint32_t, const TObsEventData&) {}

void TObserverXItem::AddObserver(std::type_index eventClass, uint32_t observerId) {
  m_observers[eventClass].insert(observerId);
}

void TObserverXItem::RemoveObserver(std::type_index eventClass, uint32_t observerId) {
  const auto it = m_observers.find(eventClass);
  if (it == m_observers.end()) return;
  it->second.erase(observerId);
  if (it->second.empty()) m_observers.erase(it);
}
