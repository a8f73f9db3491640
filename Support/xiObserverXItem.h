// TObserverXItem: an item that raises typed events about itself to the items that observe it.
//
// Observers are named by item id, never by pointer, so a destroyed observer is simply not found.
// An observer is registered under the exact run-time class of an event, or under
// TOEAllObservableEvents to receive every event; registering under a base class of an event does
// not receive that event. Events are created on the stack by the raiser and valid only during the
// call. Main thread only, like every item.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <typeindex>

#include "Support/xiCustomXItem.h"

class TObserverXItem : public TCustomXItem {
 public:
  class TObsEventData {
   public:
    virtual ~TObsEventData() = default;
    virtual void Describe() const {}  // no behaviour; makes the class polymorphic
  };
  // Never raised: its class is the key under which an observer receives every event.
  class TOEAllObservableEvents : public TObsEventData {};
  // Raised by SetName after an accepted rename; carries the name before the change.
  class TOEItemNameChanged : public TObsEventData {
   public:
    explicit TOEItemNameChanged(std::string oldName) : m_oldName(std::move(oldName)) {}
    [[nodiscard]] const std::string& OldName() const noexcept { return m_oldName; }

   private:
    std::string m_oldName;
  };
  // Handed by the destructor to the item's own OnObservedEvent.
  class TOEItemDeleted : public TObsEventData {};

  // Orders event classes by the standard collation order of run-time type identities.
  struct TypeInfoComparator {
    bool operator()(const std::type_index& a, const std::type_index& b) const noexcept { return a < b; }
  };
  using TObserverMap = std::map<std::type_index, std::set<uint32_t>, TypeInfoComparator>;

  TObserverXItem(std::string name, int32_t type, int32_t group);
  ~TObserverXItem() override;

  // As TCustomXItem::SetName, then a TOEItemNameChanged with the old name when accepted.
  bool SetName(const std::string& name) override;

  // Delivers an event that this item raises: to every id registered under the event's exact class
  // or under TOEAllObservableEvents, each once, in ascending id order, when the id names a live
  // observer item. An exception thrown by an observer is caught and ignored. Observers may destroy
  // this item; nothing of it is touched after delivery started.
  virtual void Notify(const TObsEventData& event);
  // Called on an observer for each event of an item it observes; empty here.
  virtual void OnObservedEvent(uint32_t senderId, const TObsEventData& event);

  // The owner fills the map: observerId receives events of eventClass.
  void AddObserver(std::type_index eventClass, uint32_t observerId);
  void RemoveObserver(std::type_index eventClass, uint32_t observerId);
  [[nodiscard]] const TObserverMap& Observers() const noexcept { return m_observers; }

 private:
  TObserverMap m_observers;
};
