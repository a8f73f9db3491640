// Item ids, their int32 and text forms, the id counters, the registry and group changes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Support/xiItemId.h"
#include "Support/xiItemRegistry.h"
#include "itemTestKit.h"

using itemtest::ItemTest;
using itemtest::TTestItem;

namespace {

// One id in each of its forms. The group sits above the 26 counter bits, so group 5 with counter 2
// is 5 * 67108864 + 2 = 335544322, and the text is that value read as a signed decimal.
struct IdFormCase {
  int32_t group;
  uint32_t counter;
  int32_t asInt32;
  const char* text;
};

TEST(ItemIdForms, EveryFormComesBackAsTheSameId) {
  // The rows sit on the edges of the signed range: group 31 with a full counter is the largest
  // int32, and group 32 sets the top bit, so its ids turn negative. A full counter in group 63 has
  // all 32 bits set, which reads as -1.
  const IdFormCase cases[] = {
      {0, 1, 1, "1"},
      {5, 2, (5 << 26) | 2, "335544322"},
      {31, ITEM_ID_COUNTER_MASK, 0x7FFFFFFF, "2147483647"},
      {32, 0, INT32_MIN, "-2147483648"},
      {63, 1, -67108863, "-67108863"},  // 0xFC000001
      {63, ITEM_ID_COUNTER_MASK, -1, "-1"},
  };
  for (const IdFormCase& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t id = MakeItemId(c.group, c.counter);
    EXPECT_EQ(ItemIdGroup(id), c.group);
    EXPECT_EQ(ItemIdCounter(id), c.counter);
    EXPECT_EQ(ItemIdToInt32(id), c.asInt32);
    EXPECT_EQ(ItemIdFromInt32(c.asInt32), id);
    EXPECT_EQ(ItemIdToText(id), c.text);
    uint32_t parsed = 0;
    ASSERT_TRUE(ItemIdFromText(c.text, parsed));
    EXPECT_EQ(parsed, id);
    // The expected value is the sign-extended int32, so an id of group 63 is a negative LPARAM and
    // not a large positive one. The braces stop the build if LPARAM were too narrow for an int32.
    EXPECT_EQ(ItemIdToLParam(id), Platform::LPARAM{c.asInt32});
    EXPECT_EQ(ItemIdFromLParam(ItemIdToLParam(id)), id);
    EXPECT_EQ(ItemIdFromWParam(ItemIdToWParam(id)), id);
  }
}

TEST(ItemIdForms, TextOtherThanSignedDecimalInt32IsRefused) {
  // 4294967295 would fit an unsigned id, yet it is refused because that id is written as -1. The
  // two values next to it lie one step outside the int32 range at either end.
  for (const char* text : {"", "12x", " 1", "+1", "4294967295", "2147483648", "-2147483649", "0x10", "1.0"}) {
    SCOPED_TRACE(text);
    // 77 is a marker: it must still be there after a refusal, so callers can rely on their
    // variable staying as it was.
    uint32_t id = 77;
    EXPECT_FALSE(ItemIdFromText(text, id));
    EXPECT_EQ(id, 77u);
  }
}

class ItemRegistryTest : public ItemTest {};

TEST_F(ItemRegistryTest, CountersDrawOneIdAfterAnother) {
  // The counter comes first and the group second. The counter holds the last number drawn, so
  // after 0 the next item gets 1.
  SetIdCounter(0, 5);
  TTestItem a("a", itemtest::T_USER, 5);
  TTestItem b("b", itemtest::T_USER, 5);
  EXPECT_EQ(a.Id(), MakeItemId(5, 1));
  EXPECT_EQ(b.Id(), MakeItemId(5, 2));
  EXPECT_EQ(FindItemById(a.Id()), &a);
  EXPECT_EQ(FindItemById(b.Id()), &b);
}

TEST_F(ItemRegistryTest, SetIdCounterSkipsIdsInUse) {
  SetIdCounter(9, 0);
  TTestItem ten("ten", itemtest::T_USER, 0);
  EXPECT_EQ(ten.Id(), 10u);
  // The counter goes back to 9 while id 10 is still held by the first item, so the next draw has
  // to step over 10 and lands on 11.
  SetIdCounter(9, 0);
  TTestItem eleven("eleven", itemtest::T_USER, 0);
  EXPECT_EQ(eleven.Id(), 11u);
  SetIdCounter(5, 64);  // ignored
  SetIdCounter(5, -1);  // ignored
}

TEST_F(ItemRegistryTest, CountersStayWithinTheirBits) {
  struct Case {
    int32_t group;
    int32_t counter;
    uint32_t first, second;
  };
  // Each row sets a counter and names the next two draws. In the first row the draw after the full
  // counter would carry into the group bits if it were simply added, giving an id of group 8; it
  // has to start again at 1.
  const Case cases[] = {
      {7, static_cast<int32_t>(ITEM_ID_COUNTER_MASK) - 1, ITEM_ID_COUNTER_MASK,
       1},  // wraps to 1, not to group 8
      {6, INT32_MAX, 1, 2},
      {0, -5, 1, 2},  // never counter 0: id 0 in group 0 would mean "none"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    SetIdCounter(c.counter, c.group);
    // Two draws in a row show where the counter lands and also that it carries on normally from
    // there.
    const uint32_t first = AllocateItemId(c.group);
    const uint32_t second = AllocateItemId(c.group);
    EXPECT_EQ(first, MakeItemId(c.group, c.first));
    EXPECT_EQ(second, MakeItemId(c.group, c.second));
    EXPECT_EQ(ItemIdGroup(first), c.group);
  }
}

TEST_F(ItemRegistryTest, GroupsOutsideTheRangeAndTheUnregisteredGroup) {
  // The unregistered group is a legal choice for the constructor, but it gives id 0 and no table
  // entry. A lookup of 0 therefore finds nothing even while such an item is alive.
  TTestItem unregistered("u", itemtest::T_USER, UNREGISTERED_ITEM_GROUP);
  EXPECT_EQ(unregistered.Id(), 0u);
  EXPECT_EQ(FindItemById(0), nullptr);
  // 64 and -1 lie just outside the groups 0 to 63. The constructor does not fail on them but puts
  // the item into group 0, with an ordinary id from that group.
  for (int32_t group : {64, -1}) {
    TTestItem item("x", itemtest::T_USER, group);
    EXPECT_EQ(item.Group(), 0);
    EXPECT_EQ(ItemIdGroup(item.Id()), 0);
  }
}

TEST_F(ItemRegistryTest, DestroyingAnItemRemovesItsId) {
  auto item = std::make_unique<TTestItem>("gone", itemtest::T_USER, 4);
  // The id is copied first because the item cannot be asked for it once it has been destroyed.
  const uint32_t id = item->Id();
  ASSERT_EQ(FindItemById(id), item.get());
  item.reset();
  EXPECT_EQ(FindItemById(id), nullptr);
}

TEST_F(ItemRegistryTest, ChangeGroupMovesTheOnlyItemOfAGroup) {
  // Both counters start at 0 so that the ids are known beforehand: the item draws 1 in group 0
  // and, after the move, counter 1 in group 3.
  SetIdCounter(0, 0);
  SetIdCounter(0, 3);
  TTestItem item("only", itemtest::T_USER, 0);
  ASSERT_EQ(item.Id(), 1u);
  std::vector<uint32_t> oldIds;
  // The callback gets the item together with the id it had before the move, which is what a holder
  // of the old id needs to find and replace it. It must run exactly once here.
  EXPECT_EQ(item.ChangeGroup(3,
                             [&](TCustomXItem* changed, uint32_t oldId) {
                               EXPECT_EQ(changed, &item);
                               oldIds.push_back(oldId);
                             }),
            0);
  EXPECT_EQ(oldIds, std::vector<uint32_t>{1u});
  EXPECT_EQ(item.Group(), 3);
  EXPECT_EQ(item.Id(), MakeItemId(3, 1));
  EXPECT_EQ(FindItemById(1), nullptr);
  EXPECT_EQ(FindItemById(item.Id()), &item);
  // Had the counter stayed at 1, this item would have drawn 2. Getting 1 again shows both that the
  // id was released and that the counter stepped back.
  TTestItem next("next", itemtest::T_USER, 0);  // the group-0 counter went back to 0
  EXPECT_EQ(next.Id(), 1u);
}

TEST_F(ItemRegistryTest, ChangeGroupRefusesBadGroupsAndTheUnregisteredGroup) {
  TTestItem item("stay", itemtest::T_USER, 2);
  const uint32_t id = item.Id();
  bool called = false;
  // The constructor accepts the unregistered group, but ChangeGroup refuses it just like a group
  // out of range. A refusal must leave the id, the group and the table entry alone and must not
  // run the callback.
  for (int32_t group : {64, -1, UNREGISTERED_ITEM_GROUP}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(item.ChangeGroup(group, [&](TCustomXItem*, uint32_t) { called = true; }), XI_FAIL_NOT_CODIFIED);
    EXPECT_EQ(item.Id(), id);
    EXPECT_EQ(item.Group(), 2);
    EXPECT_EQ(FindItemById(id), &item);
  }
  EXPECT_FALSE(called);
}

TEST_F(ItemRegistryTest, ChangeGroupTreeMovesEveryDescendantInOrder) {
  auto root = std::make_unique<TTestItem>("root", itemtest::T_USERS, 1);
  auto* a = new TTestItem("a", itemtest::T_USER, 1);
  auto* b = new TTestItem("b", itemtest::T_USER, 1);
  // Created after b, so a1 has the later id although it comes before b in the tree. That lets the
  // test tell tree order from id order.
  auto* a1 = new TTestItem("a1", itemtest::T_USER, 1);
  // The parent takes over the child here: the children are never deleted by hand, and their ids
  // are gone once the root is destroyed.
  root->AddChild(a);
  root->AddChild(b);
  a->AddChild(a1);
  // Parent first, then its whole subtree, then the next sibling. The callbacks must report the old
  // ids in this same order.
  const std::vector<uint32_t> before = {root->Id(), a->Id(), a1->Id(), b->Id()};
  std::vector<uint32_t> seen;
  ASSERT_EQ(root->ChangeGroupTree(63, [&](TCustomXItem*, uint32_t oldId) { seen.push_back(oldId); }), 0);
  EXPECT_EQ(seen, before);
  for (const TCustomXItem* item : {static_cast<TCustomXItem*>(root.get()), static_cast<TCustomXItem*>(a),
                                   static_cast<TCustomXItem*>(a1), static_cast<TCustomXItem*>(b)}) {
    EXPECT_EQ(item->Group(), 63);
    EXPECT_EQ(ItemIdGroup(item->Id()), 63);
    // Group 63 has the top bit of the id set, so its signed form is below zero.
    EXPECT_LT(ItemIdToInt32(item->Id()), 0);
    EXPECT_EQ(FindItemById(item->Id()), item);
  }
  for (uint32_t old : before) EXPECT_EQ(FindItemById(old), nullptr);
  // Read while the tree still exists; the ids are needed after the reset to show that destroying
  // the root unregistered the descendants too.
  const std::vector<uint32_t> after = {root->Id(), a->Id(), a1->Id(), b->Id()};
  root.reset();
  for (uint32_t id : after) EXPECT_EQ(FindItemById(id), nullptr);
}

TEST_F(ItemRegistryTest, ApplyStoredIdTakesAFreeIdOrDrawsANewOne) {
  TTestItem holder("holder", itemtest::T_USER, 9);
  TTestItem loaded("loaded", itemtest::T_USER, 9);
  const uint32_t free = MakeItemId(9, 5000);
  // Starts as true so that the false expected below must have been written by the call.
  bool taken = true;
  // The arguments are the item, its group, the id it is registered under now, and the id wanted
  // from storage. The result is the id it is registered under afterwards.
  const uint32_t first = ItemRegistry::ApplyStoredId(&loaded, 9, loaded.Id(), free, taken);
  EXPECT_FALSE(taken);
  EXPECT_EQ(first, free);
  EXPECT_EQ(FindItemById(free), &loaded);
  EXPECT_EQ(FindItemById(loaded.Id()), nullptr);  // the old id left the table

  // The current id passed is the one from the first call, because loaded.Id() still returns the
  // older one. The wanted id belongs to holder, so holder keeps it and loaded gets a fresh id of
  // group 9.
  const uint32_t second = ItemRegistry::ApplyStoredId(&loaded, 9, free, holder.Id(), taken);
  EXPECT_TRUE(taken);
  EXPECT_NE(second, holder.Id());
  EXPECT_EQ(ItemIdGroup(second), 9);
  EXPECT_EQ(FindItemById(holder.Id()), &holder);
  EXPECT_EQ(FindItemById(second), &loaded);
  // The destructor cannot know about this id, so the entry is taken out by hand before the pointer
  // in it goes stale.
  ItemRegistry::Remove(second, &loaded);  // the item itself still believes in its constructor's id
}

TEST_F(ItemRegistryTest, ManyItemsGrowTheTableAndRemovalsKeepTheRestFindable) {
  // More than the table's first room, in two groups whose counters interleave in the table.
  std::vector<std::unique_ptr<TTestItem>> items;
  // Even and odd numbers alternate between groups 20 and 21, which gives 35000 items in each.
  for (int i = 0; i < 70000; ++i)
    items.push_back(std::make_unique<TTestItem>("i", itemtest::T_USER, 20 + i % 2));
  for (const auto& item : items) ASSERT_EQ(FindItemById(item->Id()), item.get());
  std::vector<uint32_t> removed;
  // Every third item goes, which hits both groups in turn: 0 is in group 20, 3 in group 21, 6 in
  // group 20 again.
  for (size_t i = 0; i < items.size(); i += 3) {
    removed.push_back(items[i]->Id());
    items[i].reset();
  }
  // The survivors are looked up after all removals are done, so an entry lost because a neighbour
  // was taken out would show here.
  for (const auto& item : items) {
    if (item) {
      ASSERT_EQ(FindItemById(item->Id()), item.get());
    }
  }
  for (uint32_t id : removed) ASSERT_EQ(FindItemById(id), nullptr);
}

// The listen thread resolves ids while the main thread creates and destroys items.
TEST_F(ItemRegistryTest, LookupsFromAnotherThreadSeeOnlyRegisteredItems) {
  // Created before the thread and destroyed after the join, so the reader has a right answer to
  // compare with for its whole life.
  TTestItem stable("stable", itemtest::T_USER, 11);
  const uint32_t stableId = stable.Id();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    // The first lookup has one correct result at all times. The second aims at the id that comes
    // and goes in the main thread; its result is dropped, since null and a pointer are both right
    // and the item may be gone before the pointer could be used.
    while (!stop.load()) {
      if (FindItemById(stableId) != &stable) ++wrong;
      (void)FindItemById(MakeItemId(12, 1));
    }
  });
  for (int round = 0; round < 2000; ++round) {
    // Resetting the counter makes each round reuse counter 1 of group 12, the id the reader keeps
    // asking for. The item dies at the end of the round and frees it again.
    SetIdCounter(0, 12);
    TTestItem churn("churn", itemtest::T_USER, 12);
    EXPECT_EQ(FindItemById(churn.Id()), &churn);
  }
  // Must come before the join, because the reader loops until it sees this flag.
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
