// The synchronous-reply slots: the 32-slot limit, signals by key, and the races between a reply,
// a duplicate reply and a waiter that times out, which must hand every reply block to exactly one
// party (the waiter, or back to the caller of SignalSyncSlot).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SharedSrc/rlxSyncMsgControl.h"
#include "Support/mnMessagesMan.h"

namespace {

MessageStruct* FakeBlock(uintptr_t n) {
  return reinterpret_cast<MessageStruct*>(n * 64);
}

TEST(SyncSlots, ThirtyTwoSlotsAtMostAndAGivenBackSlotIsReused) {
  TSyncMsgControl2 slots;
  MessageStruct* replies[SYNC_SLOT_COUNT + 1];
  std::vector<TSyncSlot*> busy;
  for (int i = 0; i < SYNC_SLOT_COUNT; ++i) {
    busy.push_back(slots.AcquireSyncSlot(-2 - i, &replies[i]));
    ASSERT_NE(busy.back(), nullptr);
  }
  EXPECT_EQ(slots.AcquireSyncSlot(-100, &replies[SYNC_SLOT_COUNT]), nullptr);
  EXPECT_EQ(slots.ReleaseSyncSlot(busy[5]), 20002);
  EXPECT_NE(slots.AcquireSyncSlot(-100, &replies[SYNC_SLOT_COUNT]), nullptr);
  EXPECT_EQ(slots.BusyCount(), SYNC_SLOT_COUNT);
}

TEST(SyncSlots, SignalsReachOnlyTheSlotOfTheirKey) {
  TSyncMsgControl2 slots;
  MessageStruct* a = nullptr;
  MessageStruct* b = nullptr;
  TSyncSlot* slotA = slots.AcquireSyncSlot(-2, &a);
  TSyncSlot* slotB = slots.AcquireSyncSlot(-3, &b);
  EXPECT_EQ(slots.SignalSyncSlot(-77, FakeBlock(1)), -1);
  EXPECT_EQ(slots.SignalSyncSlot(-77, nullptr), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(slots.SignalSyncSlot(-2, nullptr), 0);
  EXPECT_EQ(slots.SignalCount(slotA), 3);
  EXPECT_EQ(slots.SignalCount(slotB), 0);
  EXPECT_FALSE(slots.WaitSyncSlot(slotA, 0));  // progress does not wake the waiter
  EXPECT_EQ(slots.ReleaseSyncSlot(slotA), 20002);
  EXPECT_EQ(a, nullptr);

  EXPECT_EQ(slots.SignalSyncSlot(-3, FakeBlock(2)), 0);
  EXPECT_TRUE(slots.WaitSyncSlot(slotB, 0));
  EXPECT_EQ(slots.ReleaseSyncSlot(slotB), 0);
  EXPECT_EQ(b, FakeBlock(2));
}

// A loss ends the waits at once with its code, refuses their late replies, and ends at once every
// wait begun before the next connection opens them again; a reply already stored still wins.
TEST(SyncSlots, ALossEndsTheWaitsWithItsCodeUntilReopened) {
  TSyncMsgControl2 slots;
  MessageStruct* answered = nullptr;
  MessageStruct* waiting = nullptr;
  TSyncSlot* withReply = slots.AcquireSyncSlot(-2, &answered);
  TSyncSlot* withoutReply = slots.AcquireSyncSlot(-3, &waiting);
  EXPECT_EQ(slots.SignalSyncSlot(-2, FakeBlock(1)), 0);
  slots.AbortAll(20069);
  EXPECT_TRUE(slots.WaitSyncSlot(withoutReply, 0)) << "woken at once";
  EXPECT_EQ(slots.SignalSyncSlot(-3, FakeBlock(2)), -1) << "a late reply goes on";
  EXPECT_EQ(slots.ReleaseSyncSlot(withoutReply), 20069);
  EXPECT_EQ(waiting, nullptr);
  EXPECT_EQ(slots.ReleaseSyncSlot(withReply), 0);
  EXPECT_EQ(answered, FakeBlock(1));
  MessageStruct* later = nullptr;
  TSyncSlot* afterLoss = slots.AcquireSyncSlot(-4, &later);
  EXPECT_TRUE(slots.WaitSyncSlot(afterLoss, 0));
  EXPECT_EQ(slots.ReleaseSyncSlot(afterLoss), 20069);
  slots.Reopen();
  TSyncSlot* reopened = slots.AcquireSyncSlot(-5, &later);
  EXPECT_FALSE(slots.WaitSyncSlot(reopened, 0));
  EXPECT_EQ(slots.ReleaseSyncSlot(reopened), 20002);
}

TEST(SyncSlots, AReplyIsNeverOverwrittenAndALateSignalDoesNotWakeTheNextUser) {
  TSyncMsgControl2 slots;
  MessageStruct* reply = nullptr;
  TSyncSlot* slot = slots.AcquireSyncSlot(-5, &reply);
  EXPECT_EQ(slots.SignalSyncSlot(-5, FakeBlock(1)), 0);
  EXPECT_EQ(slots.SignalSyncSlot(-5, FakeBlock(2)), -1);  // the duplicate stays with its caller
  EXPECT_EQ(slots.ReleaseSyncSlot(slot), 0);
  EXPECT_EQ(reply, FakeBlock(1));
  EXPECT_EQ(slots.SignalSyncSlot(-5, FakeBlock(3)), -1);  // its waiter has gone

  // Every slot is reused once: none may wake from the old signal.
  std::vector<TSyncSlot*> again;
  MessageStruct* replies[SYNC_SLOT_COUNT];
  for (int i = 0; i < SYNC_SLOT_COUNT; ++i) again.push_back(slots.AcquireSyncSlot(-6, &replies[i]));
  for (TSyncSlot* s : again) {
    EXPECT_FALSE(slots.WaitSyncSlot(s, 0));
    EXPECT_EQ(slots.SignalCount(s), 0);
  }
}

TEST(SyncSlots, TwoWaitersOfOneKeyGetOneReplyEachOldestFirst) {
  TSyncMsgControl2 slots;
  MessageStruct* first = nullptr;
  MessageStruct* second = nullptr;
  TSyncSlot* s1 = slots.AcquireSyncSlot(-8, &first);
  TSyncSlot* s2 = slots.AcquireSyncSlot(-8, &second);
  EXPECT_EQ(slots.SignalSyncSlot(-8, FakeBlock(1)), 0);
  EXPECT_EQ(slots.SignalSyncSlot(-8, FakeBlock(2)), 0);
  EXPECT_EQ(slots.ReleaseSyncSlot(s2), 0);
  EXPECT_EQ(slots.ReleaseSyncSlot(s1), 0);
  EXPECT_EQ(first, FakeBlock(1));
  EXPECT_EQ(second, FakeBlock(2));
}

// Waiters with short time-outs against a thread that sends replies (some twice, some late). Each
// reply block is accounted for exactly once: taken by a waiter (answer 0) or refused to the
// signaller (-1). A waiter whose wait timed out but whose reply was stored before it gave the slot
// back reports the reply, not a time-out.
TEST(SyncSlots, RacingRepliesAndTimeOutsAccountForEveryBlockOnce) {
  constexpr int kWaiters = 24;
  constexpr int kRounds = 300;
  TSyncMsgControl2 slots;
  std::atomic<int> taken{0}, refused{0}, sent{0}, timeouts{0};
  std::atomic<int32_t> nextKey{-2};
  std::atomic<bool> stop{false};
  std::vector<int32_t> keys(kWaiters * kRounds);

  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        const int32_t key = nextKey.fetch_sub(1);
        MessageStruct* reply = nullptr;
        TSyncSlot* slot = slots.AcquireSyncSlot(key, &reply);
        ASSERT_NE(slot, nullptr);
        keys[static_cast<size_t>(w * kRounds + round)] = key;
        (void)slots.WaitSyncSlot(slot, static_cast<uint32_t>(round % 3));
        const int32_t answer = slots.ReleaseSyncSlot(slot);
        if (answer == 0) {
          EXPECT_NE(reply, nullptr);
          taken.fetch_add(1);
        } else {
          EXPECT_EQ(answer, 20002);
          EXPECT_EQ(reply, nullptr);
          timeouts.fetch_add(1);
        }
      }
    });
  }
  std::thread signaller([&] {
    uintptr_t n = 1;
    while (!stop.load()) {
      const int32_t newest = nextKey.load();
      for (int32_t key = newest + 1; key <= newest + 8 && key <= -2; ++key) {
        for (int copy = 0; copy < 2; ++copy) {  // every reply comes twice
          sent.fetch_add(1);
          if (slots.SignalSyncSlot(key, FakeBlock(n++)) != 0) refused.fetch_add(1);
          (void)slots.SignalSyncSlot(key, nullptr);
        }
      }
    }
  });
  for (auto& t : waiters) t.join();
  stop.store(true);
  signaller.join();
  EXPECT_EQ(taken.load() + refused.load(), sent.load());
  EXPECT_EQ(taken.load() + timeouts.load(), kWaiters * kRounds);
  EXPECT_EQ(slots.BusyCount(), 0);
  EXPECT_EQ(slots.FreeBlockCount(0), SYNC_SLOT_COUNT);
}

}  // namespace
