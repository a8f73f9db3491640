// Fixed-size block pools under one lock: threads pass records to each other without allocating.
//
// TMultiFifos keeps up to MAX_POOLS pools, each a circular free list of equal blocks carved out of
// one zeroed allocation. TDualMultiFifos adds to each pool a used list, a first-in first-out queue
// on which taken blocks can be put in order. TDataBlockPool is a TDualMultiFifos with exactly one
// pool, set up by its constructor (the logger's entry queue).
//
// Users see only a block's payload: every operation hands out and takes back payload pointers,
// 8-byte aligned; the list links live in a header just before the payload.
//
// Threads: any thread may take, give back, queue and dequeue. SetupPool, ResetPools and the
// destructor belong to the owner and run while no other thread uses the object. FreeBlockCount
// reads one counter without the lock: its answer is a snapshot.
//
// Programming errors (a null block; a block that is in no list where one is required) stop the
// program with the assertions "pack" and "previous_pack". Bad pool indexes are no programming
// error: they give the result codes below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/pfSync.h"

// A pool index not below the number of pools (GiveBackBlock, QueueBlock).
inline constexpr int32_t FIFO_NO_PACKAGES = 15410;
// GiveBackBlock while the pool's free list already holds all its blocks.
inline constexpr int32_t FIFO_UNDERFLOW = 15412;

class TMultiFifos {
 public:
  static constexpr uint32_t MAX_POOLS = 10;

  // poolCount: at most MAX_POOLS (a limit that the constructing class respects).
  explicit TMultiFifos(uint32_t poolCount);
  TMultiFifos(const TMultiFifos&) = delete;
  TMultiFifos& operator=(const TMultiFifos&) = delete;
  virtual ~TMultiFifos();

  // Allocates the pool's blocks, all free. -1 for a pool index not below the number of pools, a
  // pool already set up, a count below 1, a negative payload size or no memory; nothing changes.
  [[nodiscard]] virtual int32_t SetupPool(uint32_t pool, int32_t blockCount, int32_t payloadSize);
  // Every block of every set-up pool goes back to its free list in address order; peaks are kept.
  virtual void ResetPools();

  // Free blocks of the pool (a snapshot), -1 for a bad pool index.
  [[nodiscard]] int32_t FreeBlockCount(uint32_t pool) const noexcept;
  // A block of the pool, its payload zeroed when zero is set; null for a bad index or an empty pool.
  [[nodiscard]] void* TakeBlock(uint32_t pool, bool zero) noexcept;
  // 0, FIFO_NO_PACKAGES for a bad index, FIFO_UNDERFLOW when all blocks are already free (the block
  // is not taken back).
  [[nodiscard]] int32_t GiveBackBlock(uint32_t pool, void* block) noexcept;

  // Observers (snapshots, for statistics and tests).
  [[nodiscard]] int32_t BlockCount(uint32_t pool) const noexcept;
  [[nodiscard]] int32_t PeakUsed(uint32_t pool) const noexcept;
  [[nodiscard]] int32_t PayloadSize(uint32_t pool) const noexcept;
  [[nodiscard]] uint32_t PoolCount() const noexcept { return m_poolCount; }

 protected:
  // The header in front of every payload. Blocks lie back to back, block_size apart.
  struct TBlockHeader {
    TBlockHeader* next;  // circular list links; null while a user holds the block
    TBlockHeader* prev;
    uint32_t pool_index;
    uint32_t spare;
  };
  static_assert(sizeof(TBlockHeader) % 8 == 0, "payloads must stay 8-byte aligned");

  static TBlockHeader* HeaderOf(void* payload) noexcept {
    return reinterpret_cast<TBlockHeader*>(static_cast<std::byte*>(payload) - sizeof(TBlockHeader));
  }
  static void* PayloadOf(TBlockHeader* block) noexcept {
    return reinterpret_cast<std::byte*>(block) + sizeof(TBlockHeader);
  }

  // Circular lists: append at the tail (the head's prev); remove gives the new head, or null when
  // the block was the only one. Removing a block that is in no list asserts "previous_pack".
  static TBlockHeader* LinkBlock(TBlockHeader* head, TBlockHeader* block) noexcept;
  static TBlockHeader* UnlinkBlock(TBlockHeader* head, TBlockHeader* block) noexcept;

  std::unique_ptr<std::byte[]> m_poolMemory[MAX_POOLS];   // owner only (SetupPool, destructor)
  TBlockHeader* m_walkNext GUARDED_BY(m_lock) = nullptr;  // cursor of the used-list walk
  TBlockHeader* m_walkFirst GUARDED_BY(m_lock) = nullptr;
  mutable Platform::TCriticalSection m_lock;
  // Constant once the pool is set up.
  int32_t m_blockCount[MAX_POOLS] = {};
  int32_t m_blockSize[MAX_POOLS] = {};  // stride: header + payload rounded up to 8
  int32_t m_payloadSize[MAX_POOLS] = {};
  // Written under the lock; read without it by FreeBlockCount.
  std::atomic<int32_t> m_freeCount[MAX_POOLS] = {};
  int32_t m_peakUsed[MAX_POOLS] GUARDED_BY(m_lock) = {};
  const uint32_t m_poolCount;
  TBlockHeader* m_freeList[MAX_POOLS] GUARDED_BY(m_lock) = {};

 private:
  void RebuildFreeList(uint32_t pool) REQUIRES(m_lock);
};

class TDualMultiFifos : public TMultiFifos {
 public:
  explicit TDualMultiFifos(uint32_t poolCount);

  void ResetPools() override;

  // Appends the block (taken from this pool) to the tail of the pool's used list: 0, or
  // FIFO_NO_PACKAGES for a bad index.
  [[nodiscard]] int32_t QueueBlock(uint32_t pool, void* block) noexcept;
  // With a null block, removes the head of the used list (the oldest queued block); with a given
  // block, which must be on the used list, removes it from wherever it stands. Gives the removed
  // block, null when the used list was empty; for a bad index the block argument, untouched.
  [[nodiscard]] void* DequeueBlock(uint32_t pool, void* block) noexcept;

  [[nodiscard]] int32_t UsedCount(uint32_t pool) const noexcept;

 protected:
  // The walk over a pool's used list (the synchronous-reply slots use it): StartUsedWalk sets the
  // cursor to the head of the used list (none for a bad index); NextUsed gives the block at the
  // cursor and moves it on, null when the walk is over. The cursor lives in the object: callers
  // hold the lock throughout.
  void StartUsedWalk(uint32_t pool) REQUIRES(m_lock);
  [[nodiscard]] void* NextUsed() REQUIRES(m_lock);

  int32_t m_usedCount[MAX_POOLS] GUARDED_BY(m_lock) = {};
  TBlockHeader* m_usedList[MAX_POOLS] GUARDED_BY(m_lock) = {};
};

// One pool of blockCount blocks of payloadSize bytes, with a first-in first-out used list.
class TDataBlockPool : public TDualMultiFifos {
 public:
  TDataBlockPool(int32_t blockCount, int32_t payloadSize);

  [[nodiscard]] void* AllocBlock(bool zero = true) noexcept { return TakeBlock(0, zero); }
  [[nodiscard]] int32_t FreeBlock(void* block) noexcept { return GiveBackBlock(0, block); }
  [[nodiscard]] int32_t PutBlock(void* block) noexcept { return QueueBlock(0, block); }
  // The oldest queued block, or null.
  [[nodiscard]] void* GetBlock() noexcept { return DequeueBlock(0, nullptr); }
};
