// TWakeFlag: the eventfd of an object that a sleeping thread watches (a semaphore's count, the
// main window's posted messages), raised with the write that wakes that thread after the object's
// own lock is dropped: the thread it wakes takes that lock at once instead of sleeping on it first.
//
// The object calls NeedsRaise under its lock when its condition becomes true and, when that says
// so, Raise once after it dropped the lock; it calls Lower under its lock whenever it finds the
// condition false. While the condition holds the descriptor is readable, or about to be: no wake-up
// is lost. A raise still on its way when the condition turns false lands afterwards: the
// descriptor is then readable once without cause, and the next Lower takes it back (the waiter
// finds nothing and sleeps on).
//
// Threads: NeedsRaise and Lower under the owner's lock only; Raise from any thread.
#pragma once

namespace Platform {

class TWakeFlag {
 public:
  // fd: a non-blocking eventfd (not owned), readable when raised is true.
  TWakeFlag(int fd, bool raised) noexcept : m_fd(fd), m_raised(raised) {}
  TWakeFlag(const TWakeFlag&) = delete;
  TWakeFlag& operator=(const TWakeFlag&) = delete;

  [[nodiscard]] bool NeedsRaise() noexcept {
    if (m_raised) return false;  // landed, or on its way
    m_raised = true;
    return true;
  }
  void Raise() const noexcept;
  void Lower() noexcept;

 private:
  const int m_fd;
  bool m_raised;  // under the owner's lock: a raise was decided and not yet taken back
};

}  // namespace Platform
