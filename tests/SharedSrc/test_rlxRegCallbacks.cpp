// The callback registries: replace and append rules, the key limit, dispatch outside the lock, and
// the ageing thresholds of the timed tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SharedSrc/rlxPack.h"
#include "SharedSrc/rlxRegCallbacks.h"

namespace {

// A message block on the stack, holding a zeroed pack.
struct TestBlock {
  // Room for the message header and one pack in a single aligned buffer, which PackOf relies on.
  // All fields except the two set by the constructor stay 0.
  alignas(8) std::byte bytes[sizeof(MessageStruct) + sizeof(DataPack)] = {};
  MessageStruct* msg() { return reinterpret_cast<MessageStruct*>(bytes); }
  TestBlock(int32_t command, int32_t transactionId) {
    PackOf(msg())->command = command;
    PackOf(msg())->transaction_id = transactionId;
  }
};

// Callbacks get a Recorder as their context: CallA notes 1 and CallB notes 2, so a test sees which
// ran and in what order. The answer is what the callback returns, and so what Dispatch should pass
// back.
struct Recorder {
  std::vector<int> calls;
  int32_t answer = 0;
};
int32_t CallA(void* ctx, MessageStruct*) {
  auto* r = static_cast<Recorder*>(ctx);
  r->calls.push_back(1);
  return r->answer;
}
int32_t CallB(void* ctx, MessageStruct*) {
  auto* r = static_cast<Recorder*>(ctx);
  r->calls.push_back(2);
  return r->answer;
}

TEST(RegCallback, KindTablesRefuseKindsAboveTheLimitAndAcceptTheLimitAndNegatives) {
  Recorder r;
  TCustomRegCallback map;
  TCustomRegCallbackList list;
  // The cast gives both elements the same pointer type, without which the type of the braced list
  // could not be deduced.
  for (TCustomRegCallback* table : {&map, static_cast<TCustomRegCallback*>(&list)}) {
    EXPECT_EQ(table->Register(0x10001, 0, {CallA, &r}), 20006);
    EXPECT_FALSE(IsCallbackSet(table->Lookup(0x10001)));
    EXPECT_EQ(table->Register(0x10000, 0, {CallA, &r}), 0);
    // The limit works only upwards: a negative kind such as -5 is accepted.
    EXPECT_EQ(table->Register(-5, 0, {CallA, &r}), 0);
    EXPECT_TRUE(IsCallbackSet(table->Lookup(0x10000)));
    EXPECT_TRUE(table->IsRegistered({CallA, &r}));
  }
}

TEST(RegCallback, MapReplacesButListAppendsLookingUpTheLastAndRemovingTheFirst) {
  Recorder r1, r2;
  TCustomRegCallback map;
  ASSERT_EQ(map.Register(0x4000, 0, {CallA, &r1}), 0);
  ASSERT_EQ(map.Register(0x4000, 0, {CallB, &r2}), 0);
  EXPECT_EQ(map.Lookup(0x4000), (RegCallbackFunction{CallB, &r2}));
  // The second registration took the place of the first, so one removal empties the kind and the
  // next finds nothing and returns 0.
  EXPECT_EQ(map.Unregister(0x4000), 1);
  EXPECT_EQ(map.Unregister(0x4000), 0);

  TCustomRegCallbackList list;
  ASSERT_EQ(list.Register(0x4000, 0, {CallA, &r1}), 0);
  ASSERT_EQ(list.Register(0x4000, 0, {CallB, &r2}), 0);
  EXPECT_EQ(list.Lookup(0x4000), (RegCallbackFunction{CallB, &r2}));
  EXPECT_EQ(list.Unregister(0x4000), 1);  // the first one goes
  EXPECT_EQ(list.Lookup(0x4000), (RegCallbackFunction{CallB, &r2}));
  EXPECT_EQ(list.Count(), 1u);
}

TEST(RegCallback, DispatchCallsByKindAndPassesOnWithoutCallback) {
  Recorder r;
  // 7 differs from both 0 and 20004, so getting it back proves that the callback's own result was
  // passed through.
  r.answer = 7;
  TCustomRegCallback map;
  TestBlock remote(0x4000, -2), other(0x1003, -2), nullCb(0x3001, -2);
  ASSERT_EQ(map.Register(0x4000, 0, {CallA, &r}), 0);
  // Register takes this made-up address without complaint; it is Dispatch that must refuse it,
  // since calling it would crash the test.
  ASSERT_EQ(map.Register(0x3001, 0, {reinterpret_cast<TransportCallback>(0x1234), &r}), 0);
  EXPECT_EQ(map.Dispatch(remote.msg()), 7);
  EXPECT_EQ(map.Dispatch(other.msg()), 20004);
  EXPECT_EQ(map.Dispatch(nullCb.msg()), 20004);  // an address below 0x10000 is no callback
  EXPECT_EQ(r.calls, std::vector<int>{1});
}

int32_t UnregisterSelf(void* ctx, MessageStruct* m) {
  auto* table = static_cast<TCustomRegCallbackTransactionId*>(ctx);
  // The expected 1 shows that the entry is still in the table while its callback runs. Dispatch
  // must not hold a plain lock during the call, or this Unregister would wait for itself.
  EXPECT_EQ(table->Unregister(PackOf(m)->transaction_id), 1);
  return 0;
}

TEST(RegCallback, ACallbackMayChangeItsOwnTableWhileItRuns) {
  TCustomRegCallbackTransactionId table;
  ASSERT_EQ(table.Register(-9, 1000, {UnregisterSelf, &table}), 0);
  TestBlock reply(0x4000, -9);
  EXPECT_EQ(table.Dispatch(reply.msg()), 0);
  EXPECT_EQ(table.Count(), 0u);
}

TEST(RegCallback, TransactionTableRemovesTheEntryThatRanNotAnotherWithTheSameId) {
  Recorder r1, r2;
  TCustomRegCallbackTransactionId table;
  // Of two entries with the same id the newer one answers first: the first dispatch runs CallB,
  // and once that entry is removed, the second runs CallA. Removal goes by the entry's address
  // because the id -4 alone could not tell them apart.
  const CmdCallbackTableStruct* first = table.RegisterEntry(-4, 1000, {CallA, &r1});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(table.RegisterEntry(-4, 1000, {CallB, &r2}), nullptr);
  TestBlock reply(0x4000, -4);
  const CmdCallbackTableStruct* called = nullptr;
  EXPECT_EQ(table.DispatchEntry(reply.msg(), &called), 0);
  ASSERT_NE(called, nullptr);
  EXPECT_EQ(table.UnregisterEntry(called), 1);
  // The entry that ran is gone; the other one answers the next reply.
  EXPECT_EQ(table.DispatchEntry(reply.msg(), &called), 0);
  EXPECT_EQ(called, first);
  EXPECT_EQ(r2.calls.size(), 1u);
  EXPECT_EQ(r1.calls.size(), 1u);
}

// Ageing by the 2000 ms tick: an entry lives while its remaining time is 0 or more, a route only
// while it is above 0.
struct AgeingCase {
  int32_t timeoutMs;
  int ticksAliveCallback;  // ticks survived by a timed callback entry
  int ticksAliveRoute;     // ticks survived by a reply route
};
class Ageing : public testing::TestWithParam<AgeingCase> {};

TEST_P(Ageing, EntriesExpireAfterTheirTicks) {
  const AgeingCase c = GetParam();
  Recorder r;
  TCustomRegCallbackTransactionId entries;
  TCustomRegMsgPlug routes;
  ASSERT_EQ(entries.Register(-3, c.timeoutMs, {CallA, &r}), 0);
  ASSERT_EQ(routes.Register(-3, 5, c.timeoutMs, 42), 0);
  // Twenty ticks go past the longest life in the table, 15, so every case also shows that an
  // expired entry stays gone.
  for (int tick = 1; tick <= 20; ++tick) {
    // Ageing comes before the purge. The other way round, a route with 2000 ms would still be
    // counted after tick 1 instead of being gone.
    entries.AgeEntries(2000);
    (void)entries.PurgeExpired();
    routes.AgeEntries(2000);
    (void)routes.PurgeExpired();
    EXPECT_EQ(entries.Count() == 1, tick <= c.ticksAliveCallback) << "tick " << tick;
    EXPECT_EQ(routes.Contains(-3), tick <= c.ticksAliveRoute) << "tick " << tick;
  }
}

// With 2000 ms, one tick leaves exactly 0: the callback entry lives on and the route goes. With
// 30000 ms, 0 is reached at tick 15, so the route survives only 14. With 2001 ms, 1 ms is left
// after the first tick and both live; the second takes both.
INSTANTIATE_TEST_SUITE_P(Ticks, Ageing,
                         testing::Values(AgeingCase{2000, 1, 0}, AgeingCase{30000, 15, 14},
                                         AgeingCase{1, 0, 0}, AgeingCase{2001, 1, 1}));

TEST(RegMsgPlug, TakeHandsARouteOutOnceAndAPurgeRemovesEveryExpiredRoute) {
  TCustomRegMsgPlug routes;
  ASSERT_EQ(routes.Register(-2, 7, 30000, 300), 0);
  ASSERT_EQ(routes.Register(-2, 8, 30000, 301), 0);  // replaces
  Msg2MsgPlugTableStruct copy{};
  // Lookup fills the caller's copy and leaves the route in the table, so the Take below still
  // finds it.
  ASSERT_TRUE(routes.Lookup(-2, &copy));
  EXPECT_EQ(copy.reply_plug_id, 8);
  // Take removes the route and passes its ownership to the caller, who has to delete it.
  Msg2MsgPlugTableStruct* route = routes.Take(-2);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->caller_value, 301);
  delete route;
  EXPECT_EQ(routes.Take(-2), nullptr);
  EXPECT_EQ(routes.Unregister(-2), 0);

  // One tick brings these three routes to exactly 0, which is expired for a route, while -13 has
  // 28000 ms left. A purge that stopped after its first hit would return 1 instead of 3.
  for (int32_t id : {-10, -11, -12}) ASSERT_EQ(routes.Register(id, 1, 2000, 0), 0);
  ASSERT_EQ(routes.Register(-13, 1, 30000, 0), 0);
  routes.AgeEntries(2000);
  EXPECT_EQ(routes.PurgeExpired(), 3);
  EXPECT_EQ(routes.Count(), 1u);
}

}  // namespace
