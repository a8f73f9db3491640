// Block pools: exhaustion and peaks, the result codes, FIFO order of the used list, set-up and
// reset, zeroing, the used-list walk, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Support/csMultiFifos.h"

namespace {

// Exposes the used-list walk that the synchronous-reply slots build on.
class TWalkablePool : public TDataBlockPool {
 public:
  TWalkablePool(int32_t count, int32_t size) : TDataBlockPool(count, size) {}
  std::vector<void*> WalkUsed() {
    // The walk keeps its position inside the pool, so the lock is held from the start until the
    // last block. Otherwise another thread could change the list or restart the walk halfway.
    Platform::TLock lock(m_lock);
    std::vector<void*> blocks;
    StartUsedWalk(0);
    while (void* block = NextUsed()) blocks.push_back(block);
    return blocks;
  }
};

TEST(BlockPools, HandsOutEveryBlockOnceThenNullAndCountsThePeak) {
  TDataBlockPool pool(3, 16);
  std::set<void*> taken;
  for (int i = 0; i < 3; ++i) {
    void* block = pool.AllocBlock();
    ASSERT_NE(block, nullptr);
    // Blocks must start at a multiple of 8, so that callers can store any ordinary 8-byte type in
    // them.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    taken.insert(block);
  }
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_EQ(pool.AllocBlock(), nullptr);
  EXPECT_EQ(pool.PeakUsed(0), 3);
  EXPECT_EQ(pool.FreeBlockCount(0), 0);

  EXPECT_EQ(pool.FreeBlock(*taken.begin()), 0);
  EXPECT_EQ(pool.FreeBlockCount(0), 1);
  void* again = pool.AllocBlock();
  // With one block free, the next request has to return that very block.
  EXPECT_EQ(again, *taken.begin());
  // The peak is the largest number out at the same time, not the number of requests: four blocks
  // were handed out in total, but never more than three at once.
  EXPECT_EQ(pool.PeakUsed(0), 3);
}

TEST(BlockPools, ResultCodesForAFullFreeListAndBadPoolIndexes) {
  TDataBlockPool pool(3, 16);
  void* block = pool.AllocBlock();
  ASSERT_EQ(pool.FreeBlock(block), 0);
  // All three blocks are free already, so a second return of the same block is refused and the
  // count stays 3.
  EXPECT_EQ(pool.GiveBackBlock(0, block), FIFO_UNDERFLOW);
  EXPECT_EQ(pool.FreeBlockCount(0), 3);

  // Two kinds of bad index are tried: 1 lies within the array but beyond this object's single
  // pool, while MAX_POOLS lies beyond the array itself.
  struct Case {
    const char* what;
    uint32_t pool;
  } cases[] = {{"the first index past a one-pool object", 1}, {"past the array", TMultiFifos::MAX_POOLS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row uses a real block, so the refusals come from the index alone. The block goes back
    // at the end of the row, through the valid pool.
    block = pool.AllocBlock();
    EXPECT_EQ(pool.TakeBlock(c.pool, true), nullptr);
    EXPECT_EQ(pool.GiveBackBlock(c.pool, block), FIFO_NO_PACKAGES);
    EXPECT_EQ(pool.QueueBlock(c.pool, block), FIFO_NO_PACKAGES);
    EXPECT_EQ(pool.DequeueBlock(c.pool, block), block);  // given back untouched
    EXPECT_EQ(pool.FreeBlockCount(c.pool), -1);
    EXPECT_EQ(pool.FreeBlock(block), 0);
  }
}

TEST(BlockPools, UsedListIsFirstInFirstOutAndGivesUpABlockFromTheMiddle) {
  TDataBlockPool pool(4, 8);
  void* b1 = pool.AllocBlock();
  void* b2 = pool.AllocBlock();
  void* b3 = pool.AllocBlock();

  for (void* b : {b1, b2, b3}) ASSERT_EQ(pool.PutBlock(b), 0);
  EXPECT_EQ(pool.UsedCount(0), 3);
  EXPECT_EQ(pool.GetBlock(), b1);
  EXPECT_EQ(pool.GetBlock(), b2);
  EXPECT_EQ(pool.GetBlock(), b3);
  EXPECT_EQ(pool.GetBlock(), nullptr);

  for (void* b : {b1, b2, b3}) ASSERT_EQ(pool.PutBlock(b), 0);
  // Taking b2 out of the middle must join b1 to b3, which the next reads confirm.
  EXPECT_EQ(pool.DequeueBlock(0, b2), b2);
  EXPECT_EQ(pool.GetBlock(), b1);
  EXPECT_EQ(pool.GetBlock(), b3);
  EXPECT_EQ(pool.GetBlock(), nullptr);
  EXPECT_EQ(pool.UsedCount(0), 0);
}

TEST(BlockPools, SecondSetupIsRefusedAndKeepsTheFirstPool) {
  TMultiFifos fifos(2);
  EXPECT_EQ(fifos.SetupPool(0, 2, 24), 0);
  // The refused set-up asks for other sizes on purpose, so the checks below would show if it had
  // changed anything.
  EXPECT_EQ(fifos.SetupPool(0, 50, 100), -1);
  // An object with two pools has the indexes 0 and 1, so 2 is refused.
  EXPECT_EQ(fifos.SetupPool(2, 1, 8), -1);
  EXPECT_EQ(fifos.BlockCount(0), 2);
  EXPECT_EQ(fifos.PayloadSize(0), 24);
  EXPECT_EQ(fifos.FreeBlockCount(0), 2);
  // The second pool is independent of the first.
  EXPECT_EQ(fifos.FreeBlockCount(1), 0);
  EXPECT_EQ(fifos.TakeBlock(1, false), nullptr);
  EXPECT_EQ(fifos.SetupPool(1, 1, 4), 0);
  void* a = fifos.TakeBlock(0, true);
  void* b = fifos.TakeBlock(1, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fifos.GiveBackBlock(1, b), 0);
  EXPECT_EQ(fifos.GiveBackBlock(0, a), 0);
}

TEST(BlockPools, ResetMakesEveryBlockFreeAgainAndKeepsThePeak) {
  TDataBlockPool pool(5, 32);
  std::vector<void*> held;
  for (int i = 0; i < 4; ++i) held.push_back(pool.AllocBlock());
  ASSERT_EQ(pool.PutBlock(held[0]), 0);
  ASSERT_EQ(pool.PutBlock(held[1]), 0);
  // At this point two blocks are queued, two are still in the caller's hands and one is free. The
  // reset takes back all five, so the pointers in held must not be used afterwards.
  pool.ResetPools();
  EXPECT_EQ(pool.FreeBlockCount(0), 5);
  EXPECT_EQ(pool.UsedCount(0), 0);
  EXPECT_EQ(pool.GetBlock(), nullptr);
  EXPECT_EQ(pool.PeakUsed(0), 4);
  std::set<void*> all;
  // Five different non-null blocks prove that the free list holds each block exactly once.
  for (int i = 0; i < 5; ++i) all.insert(pool.AllocBlock());
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all.count(nullptr), 0u);
}

TEST(BlockPools, ZeroedBlockHasAnAllZeroPayloadAndPayloadsDoNotOverlap) {
  constexpr int32_t kSize = 13;  // not a multiple of 8
  TDataBlockPool pool(3, kSize);
  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 3; ++i) {
    auto* block = static_cast<unsigned char*>(pool.AllocBlock());
    // Each block gets its own pattern, 0xA0 to 0xA2. They are compared only after all three are
    // written, so a payload reaching into its neighbour would spoil a pattern.
    std::memset(block, 0xA0 + i, kSize);
    blocks.push_back(block);
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < kSize; ++j) ASSERT_EQ(blocks[i][j], 0xA0 + i);
  }
  for (unsigned char* block : blocks) ASSERT_EQ(pool.FreeBlock(block), 0);

  // A pool of one block must hand out the same block again, so the zeros come from the request and
  // not from memory that was never used.
  TDataBlockPool single(1, kSize);
  auto* block = static_cast<unsigned char*>(single.AllocBlock());
  std::memset(block, 0xFF, kSize);
  ASSERT_EQ(single.FreeBlock(block), 0);
  block = static_cast<unsigned char*>(single.AllocBlock(true));
  for (int j = 0; j < kSize; ++j) EXPECT_EQ(block[j], 0) << j;
}

TEST(BlockPools, UsedListWalkVisitsQueuedBlocksOldestFirst) {
  TWalkablePool pool(4, 16);
  EXPECT_TRUE(pool.WalkUsed().empty());
  void* b1 = pool.AllocBlock();
  void* b2 = pool.AllocBlock();
  void* b3 = pool.AllocBlock();
  for (void* b : {b1, b2, b3}) ASSERT_EQ(pool.PutBlock(b), 0);
  EXPECT_EQ(pool.WalkUsed(), (std::vector<void*>{b1, b2, b3}));
  EXPECT_EQ(pool.DequeueBlock(0, b1), b1);
  // The earlier walk removed nothing: b2 and b3 are still queued in their old order.
  EXPECT_EQ(pool.WalkUsed(), (std::vector<void*>{b2, b3}));
}

// Six threads share 64 blocks. In even rounds a thread frees its block at once; in odd rounds it
// queues the block and then frees the oldest queued one, which may be another thread's.
TEST(BlockPools, ConcurrentTakeQueueDequeueAndGiveBackLoseNoBlock) {
  constexpr int kBlocks = 64;
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  TDataBlockPool pool(kBlocks, 24);
  std::atomic<int> corrupt{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &corrupt, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto* block = static_cast<int*>(pool.AllocBlock(false));
        // An empty pool is no error here; the round is just skipped.
        if (block == nullptr) continue;
        block[0] = t;
        block[1] = i;
        if (i % 2 == 0) {
          if (pool.FreeBlock(block) != 0) corrupt++;
          continue;
        }
        if (pool.PutBlock(block) != 0) corrupt++;
        // Take back the oldest queued block, whoever queued it.
        if (auto* oldest = static_cast<int*>(pool.GetBlock())) {
          // The first number must still be a thread number from 0 to 5, which shows that the
          // content survived the hand-over between threads.
          if (oldest[0] < 0 || oldest[0] >= kThreads) corrupt++;
          if (pool.FreeBlock(oldest) != 0) corrupt++;
        }
      }
    });
  }
  // All threads must have ended before the rest of the queue is drained, or the final counts would
  // still be moving.
  for (std::thread& thread : threads) thread.join();
  while (void* block = pool.GetBlock()) ASSERT_EQ(pool.FreeBlock(block), 0);
  EXPECT_EQ(corrupt.load(), 0);
  // A lost block would leave fewer than 64 free.
  EXPECT_EQ(pool.FreeBlockCount(0), kBlocks);
  EXPECT_LE(pool.PeakUsed(0), kBlocks);
}

}  // namespace
