// THeldShare: the blocks of a connection that another party holds (the received packs it handed
// on and that have not come back), and whether the connection may take a block for the next one.
//
// The connection's thread asks MayTake before each pack takes its block; once the share is held it
// says no and notes that the reading stopped, so that the return which makes room says to wake the
// reading up. Any thread counts a block handed on (Took) and one that came back (Returned). No
// locks: atomics, and the pause noted before the count is looked at again, so that no wake-up is lost.
#pragma once

#include <atomic>
#include <cstdint>

class THeldShare {
 public:
  explicit THeldShare(int32_t share) noexcept : m_share(share) {}

  void Took() noexcept { m_held.fetch_add(1); }
  // True when the reading stopped for the share and may go on now: the caller wakes it up.
  [[nodiscard]] bool Returned() noexcept {
    return m_held.fetch_sub(1) - 1 < m_share && m_paused.exchange(false);
  }
  [[nodiscard]] bool MayTake() noexcept {
    if (m_held.load() < m_share) return true;
    m_paused.store(true);
    if (m_held.load() < m_share) {
      m_paused.store(false);
      return true;
    }
    return false;
  }
  [[nodiscard]] int32_t Held() const noexcept { return m_held.load(); }

 private:
  const int32_t m_share;
  std::atomic<int32_t> m_held{0};
  std::atomic<bool> m_paused{false};
};
