/*
 * Carves each pool's blocks out of one allocation and moves them between circular lists by
 * relinking their headers, so passing a record copies and allocates nothing. A block goes from the
 * free list to a user, optionally through the used list to another user, and back to the free
 * list. LinkBlock and UnlinkBlock do all the moves after setup, under the one lock that the pools
 * share. A pool must be set up before it can give blocks.
 */
#include "Support/csMultiFifos.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Only a programming error reaches this: the program stops.
[[noreturn]] void AssertionFailed(const char* expression) noexcept {
  std::fprintf(stderr, "Assertion failed: %s (csMultiFifos)\n", expression);
  std::abort();
}

// Unlike the standard assert, this check does not depend on NDEBUG. The do-while makes it a single
// statement, usable in an if without braces.
#define FIFO_ASSERT(condition, name)         \
  do {                                       \
    if (!(condition)) AssertionFailed(name); \
  } while (false)

// 13 gives 20 with the low three bits cleared, 16; 16 stays 16 and 0 stays 0.
constexpr int32_t RoundUp8(int32_t n) {
  return (n + 7) & ~7;
}

}  // namespace

// ---- TMultiFifos ----

TMultiFifos::TMultiFifos(uint32_t poolCount) : m_poolCount(std::min(poolCount, MAX_POOLS)) {}

TMultiFifos::~TMultiFifos() = default;

int32_t TMultiFifos::SetupPool(uint32_t pool, int32_t blockCount, int32_t payloadSize) {
  if (pool >= m_poolCount || m_blockCount[pool] != 0 || blockCount < 1 || payloadSize < 0) return -1;
  // With 64-bit pointers the header takes 24 bytes, so a payload of 13 gives a stride of 24 + 16 =
  // 40.
  const int32_t stride = static_cast<int32_t>(sizeof(TBlockHeader)) + RoundUp8(payloadSize);
  const size_t bytes = static_cast<size_t>(blockCount) * static_cast<size_t>(stride);
  // Allocated before any member changes, so a failure leaves the pool as not set up, which a block
  // count of 0 marks.
  std::unique_ptr<std::byte[]> memory(new (std::nothrow) std::byte[bytes]());
  if (!memory) return -1;

  Platform::TLock lock(m_lock);
  m_poolMemory[pool] = std::move(memory);
  m_blockCount[pool] = blockCount;
  m_blockSize[pool] = stride;
  m_payloadSize[pool] = payloadSize;
  RebuildFreeList(pool);
  return 0;
}

void TMultiFifos::RebuildFreeList(uint32_t pool) {
  std::byte* base = m_poolMemory[pool].get();
  const int32_t count = m_blockCount[pool];
  const int32_t stride = m_blockSize[pool];
  auto at = [&](int32_t i) {
    return reinterpret_cast<TBlockHeader*>(base + static_cast<size_t>(i) * stride);
  };
  for (int32_t i = 0; i < count; ++i) {
    TBlockHeader* block = at(i);
    block->next = at((i + 1) % count);
    // Adding count - 1 avoids a negative remainder: of 3 blocks, block 0 gets (0 + 2) % 3 = 2 as
    // its predecessor. A single block points to itself.
    block->prev = at((i + count - 1) % count);
    block->pool_index = pool;
  }
  m_freeList[pool] = at(0);
  m_freeCount[pool].store(count, std::memory_order_relaxed);
}

// Blocks still held by users become free too, so pointers to them must not be used afterwards.
void TMultiFifos::ResetPools() {
  Platform::TLock lock(m_lock);
  for (uint32_t pool = 0; pool < m_poolCount; ++pool) {
    if (m_blockCount[pool] != 0) RebuildFreeList(pool);
  }
}

int32_t TMultiFifos::FreeBlockCount(uint32_t pool) const noexcept {
  if (pool >= m_poolCount) return -1;
  return m_freeCount[pool].load(std::memory_order_relaxed);
}

void* TMultiFifos::TakeBlock(uint32_t pool, bool zero) noexcept {
  if (pool >= m_poolCount) return nullptr;
  Platform::TLock lock(m_lock);
  TBlockHeader* block = m_freeList[pool];
  if (block == nullptr) return nullptr;
  // The head is the block that has been free longest, because GiveBackBlock appends at the tail.
  m_freeList[pool] = UnlinkBlock(block, block);
  if (zero) {
    std::memset(PayloadOf(block), 0, static_cast<size_t>(m_payloadSize[pool]));
    block->pool_index = pool;
  }
  // A plain load and store suffice, as writers hold the lock; the atomic serves the reader without
  // it.
  const int32_t freeCount = m_freeCount[pool].load(std::memory_order_relaxed) - 1;
  m_freeCount[pool].store(freeCount, std::memory_order_relaxed);
  m_peakUsed[pool] = std::max(m_peakUsed[pool], m_blockCount[pool] - freeCount);
  return PayloadOf(block);
}

// The block must come from this pool and be on no list, since LinkBlock overwrites its links. A
// pool not set up gives FIFO_UNDERFLOW, as 0 free of 0 blocks counts as full.
int32_t TMultiFifos::GiveBackBlock(uint32_t pool, void* block) noexcept {
  FIFO_ASSERT(block != nullptr, "pack");
  if (pool >= m_poolCount) return FIFO_NO_PACKAGES;
  Platform::TLock lock(m_lock);
  const int32_t freeCount = m_freeCount[pool].load(std::memory_order_relaxed);
  if (freeCount >= m_blockCount[pool]) return FIFO_UNDERFLOW;
  m_freeList[pool] = LinkBlock(m_freeList[pool], HeaderOf(block));
  m_freeCount[pool].store(freeCount + 1, std::memory_order_relaxed);
  return 0;
}

int32_t TMultiFifos::BlockCount(uint32_t pool) const noexcept {
  return pool < m_poolCount ? m_blockCount[pool] : -1;
}

int32_t TMultiFifos::PeakUsed(uint32_t pool) const noexcept {
  if (pool >= m_poolCount) return -1;
  Platform::TLock lock(m_lock);
  return m_peakUsed[pool];
}

int32_t TMultiFifos::PayloadSize(uint32_t pool) const noexcept {
  return pool < m_poolCount ? m_payloadSize[pool] : -1;
}

TMultiFifos::TBlockHeader* TMultiFifos::LinkBlock(TBlockHeader* head, TBlockHeader* block) noexcept {
  FIFO_ASSERT(block != nullptr, "pack");
  if (head == nullptr) {
    block->next = block;
    block->prev = block;
    return block;
  }
  // Read before head->prev changes. With one block in the list, tail and head are the same and the
  // four assignments still close the ring.
  TBlockHeader* tail = head->prev;
  block->prev = tail;
  block->next = head;
  tail->next = block;
  head->prev = block;
  return head;
}

TMultiFifos::TBlockHeader* TMultiFifos::UnlinkBlock(TBlockHeader* head, TBlockHeader* block) noexcept {
  FIFO_ASSERT(block != nullptr, "pack");
  FIFO_ASSERT(block->prev != nullptr, "previous_pack");
  TBlockHeader* next = block->next;
  TBlockHeader* newHead = head;
  if (next == block) {
    newHead = nullptr;
  } else {
    block->prev->next = next;
    next->prev = block->prev;
    if (head == block) newHead = next;
  }
  // Null links mark the block as being in no list; the "previous_pack" assertion relies on this.
  block->next = nullptr;
  block->prev = nullptr;
  return newHead;
}

void TDualMultiFifos::StartUsedWalk(uint32_t pool) {
  TBlockHeader* head = pool < m_poolCount ? m_usedList[pool] : nullptr;
  m_walkNext = head;
  m_walkFirst = head;
}

void* TDualMultiFifos::NextUsed() {
  TBlockHeader* block = m_walkNext;
  if (block == nullptr) return nullptr;
  // The walk ends where the ring returns to its first block, so that block must stay on the list
  // until then.
  m_walkNext = block->next == m_walkFirst ? nullptr : block->next;
  return PayloadOf(block);
}

// ---- TDualMultiFifos ----

TDualMultiFifos::TDualMultiFifos(uint32_t poolCount) : TMultiFifos(poolCount) {}

void TDualMultiFifos::ResetPools() {
  Platform::TLock lock(m_lock);
  for (uint32_t pool = 0; pool < m_poolCount; ++pool) {
    m_usedCount[pool] = 0;
    m_usedList[pool] = nullptr;
  }
  m_walkNext = nullptr;
  m_walkFirst = nullptr;
  // Takes m_lock again while it is held here, so the lock must allow its holder to re-enter.
  TMultiFifos::ResetPools();
}

int32_t TDualMultiFifos::QueueBlock(uint32_t pool, void* block) noexcept {
  FIFO_ASSERT(block != nullptr, "pack");
  if (pool >= m_poolCount) return FIFO_NO_PACKAGES;
  Platform::TLock lock(m_lock);
  m_usedList[pool] = LinkBlock(m_usedList[pool], HeaderOf(block));
  // The free count stays as it is: a queued block still counts as taken.
  ++m_usedCount[pool];
  return 0;
}

void* TDualMultiFifos::DequeueBlock(uint32_t pool, void* block) noexcept {
  if (pool >= m_poolCount) return block;
  Platform::TLock lock(m_lock);
  // The removed block is not free yet: the caller holds it and returns it with GiveBackBlock.
  TBlockHeader* header = block != nullptr ? HeaderOf(block) : m_usedList[pool];
  if (header == nullptr) return nullptr;
  m_usedList[pool] = UnlinkBlock(m_usedList[pool], header);
  --m_usedCount[pool];
  return PayloadOf(header);
}

int32_t TDualMultiFifos::UsedCount(uint32_t pool) const noexcept {
  if (pool >= m_poolCount) return -1;
  Platform::TLock lock(m_lock);
  return m_usedCount[pool];
}

// ---- TDataBlockPool ----

TDataBlockPool::TDataBlockPool(int32_t blockCount, int32_t payloadSize) : TDualMultiFifos(1) {
  (void)SetupPool(0, blockCount, payloadSize);
}
