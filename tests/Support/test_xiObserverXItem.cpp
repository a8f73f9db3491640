// Observer items: delivery by exact event class, exactly once, in id order, past dead and failing
// observers.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "itemTestKit.h"

using namespace itemtest;

namespace {

using TObs = TObserverXItem;

// What one observer was told, held as ids and copies and without pointers, so an entry can still
// be checked after the sender or the observer has been destroyed.
struct TDelivery {
  uint32_t observer;
  uint32_t sender;
  std::type_index event;
  std::string oldName;
};

class TTestObserver : public TObserverXItem {
 public:
  TTestObserver(std::string name, std::vector<TDelivery>& log)
      : TObserverXItem(std::move(name), T_USER, 3), m_log(log) {}
  void ResetData(int) override {}
  void OnObservedEvent(uint32_t senderId, const TObsEventData& event) override {
    // Only a name change carries an old name; for other events the cast gives null and an empty
    // string is recorded.
    const auto* renamed = dynamic_cast<const TOEItemNameChanged*>(&event);
    // Logged before the hook and the throw, so a delivery counts even if the observer then fails
    // or destroys the sender.
    m_log.push_back({Id(), senderId, typeid(event), renamed ? renamed->OldName() : std::string()});
    if (onEvent) onEvent();
    if (fail) throw std::runtime_error("observer failed");
  }
  std::function<void()> onEvent;
  bool fail = false;

 private:
  std::vector<TDelivery>& m_log;
};

class ObserverTest : public ItemTest {
 protected:
  // Declared before the observers and the subject because they keep a reference to it; members are
  // destroyed in reverse order, so it outlives them.
  std::vector<TDelivery> log;
  // The fixture keeps ownership and the caller gets a plain pointer. It stays valid when the
  // vector grows, since only the unique_ptrs move.
  TTestObserver* NewObserver(const char* name) {
    observers.push_back(std::make_unique<TTestObserver>(name, log));
    return observers.back().get();
  }
  std::vector<std::unique_ptr<TTestObserver>> observers;
  std::unique_ptr<TTestObserver> subject = std::make_unique<TTestObserver>("subject", log);
};

TEST_F(ObserverTest, EachObserverGetsARenameExactlyOnceInIdOrder) {
  TTestObserver* both = NewObserver("both");        // all events and name changes
  TTestObserver* named = NewObserver("named");      // name changes only
  TTestObserver* base = NewObserver("base");        // the base class: receives nothing
  TTestObserver* deleted = NewObserver("deleted");  // another class: receives nothing
  // "named" is added before "both" although its id is the higher one, so the order checked below
  // can come only from the ids.
  subject->AddObserver(typeid(TObs::TOEItemNameChanged), named->Id());
  subject->AddObserver(typeid(TObs::TOEAllObservableEvents), both->Id());
  // The second entry for the same observer, under another event class. A rename matches both
  // entries, yet it must arrive once.
  subject->AddObserver(typeid(TObs::TOEItemNameChanged), both->Id());
  subject->AddObserver(typeid(TObs::TObsEventData), base->Id());
  subject->AddObserver(typeid(TObs::TOEItemDeleted), deleted->Id());

  ASSERT_TRUE(subject->SetName("renamed"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].observer, both->Id());
  EXPECT_EQ(log[1].observer, named->Id());
  for (const TDelivery& d : log) {
    EXPECT_EQ(d.sender, subject->Id());
    EXPECT_EQ(d.event, std::type_index(typeid(TObs::TOEItemNameChanged)));
    EXPECT_EQ(d.oldName, "subject");
  }
}

TEST_F(ObserverTest, RefusedRenamesRaiseNothing) {
  TTestObserver* all = NewObserver("all");
  subject->AddObserver(typeid(TObs::TOEAllObservableEvents), all->Id());
  // This hook would let "bad name" through, so that refusal comes from the check of the name
  // itself; "vetoed" is turned down by the hook.
  subject->OnRenaming = [](const std::string& name, bool& allow) { allow = name != "vetoed"; };
  EXPECT_FALSE(subject->SetName("bad name"));
  EXPECT_FALSE(subject->SetName("vetoed"));
  // Renaming to the current name changes nothing, so it must not raise an event either.
  subject->Rename("subject");  // the current name
  EXPECT_TRUE(log.empty());
}

TEST_F(ObserverTest, DeadFailingAndForeignObserversDoNotStopDelivery) {
  TTestObserver* failing = NewObserver("failing");
  failing->fail = true;
  TTestObserver* doomed = NewObserver("doomed");
  TTestItem plain("plain");  // not an observer item
  TTestObserver* last = NewObserver("last");
  const uint32_t doomedId = doomed->Id();
  for (uint32_t id : {failing->Id(), doomedId, plain.Id(), last->Id()})
    subject->AddObserver(typeid(TObs::TOEAllObservableEvents), id);
  // Destroys the second observer made, while its id is still in the subject's list.
  observers[1].reset();  // doomed

  // The rename succeeds although one observer throws, one id finds no item and one finds an item
  // of another kind. The observer after all of these still gets its event.
  ASSERT_TRUE(subject->SetName("again"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].observer, failing->Id());
  EXPECT_EQ(log[1].observer, last->Id());
  EXPECT_EQ(subject->Observers().at(typeid(TObs::TOEAllObservableEvents)).count(doomedId), 1u);  // stays
}

TEST_F(ObserverTest, AnObserverMayDestroyTheSender) {
  TTestObserver* killer = NewObserver("killer");
  TTestObserver* after = NewObserver("after");
  const uint32_t senderId = subject->Id();
  subject->AddObserver(typeid(TObs::TOEItemNameChanged), killer->Id());
  subject->AddObserver(typeid(TObs::TOEItemNameChanged), after->Id());
  // Destroys the sender in the middle of its own Notify. After this call Notify may not touch its
  // members any more, so it needs its own copies of the sender's id and the list of observers.
  killer->onEvent = [&] { subject.reset(); };
  TObserverXItem* raw = subject.get();
  raw->Notify(TObs::TOEItemNameChanged("old"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].observer, after->Id());
  EXPECT_EQ(log[1].sender, senderId);
  EXPECT_EQ(subject, nullptr);
}

TEST_F(ObserverTest, RemovedObserversGetNothing) {
  TTestObserver* one = NewObserver("one");
  subject->AddObserver(typeid(TObs::TOEItemNameChanged), one->Id());
  subject->RemoveObserver(typeid(TObs::TOEItemNameChanged), one->Id());
  // Removing an id that was not added for that event has to pass quietly.
  subject->RemoveObserver(typeid(TObs::TOEItemDeleted), one->Id());  // never there
  ASSERT_TRUE(subject->SetName("x"));
  EXPECT_TRUE(log.empty());
  // The entry for the event class goes with its last observer, so the map ends up empty and does
  // not keep an empty set.
  EXPECT_TRUE(subject->Observers().empty());
}

}  // namespace
