// Kernel objects on file descriptors: events, semaphores, waitable timers, and one wait for any of
// up to 64 of them. Critical sections are recursive mutexes.
//
// Every waitable object owns one file descriptor (non-blocking, close-on-exec) that polls readable
// while the object is signalled, so that a wait can watch events, semaphores, timers and sockets
// together (socket threads do). All methods may be called from any thread. Objects are neither
// copyable nor movable; an object must outlive every wait that watches it.
//
// The waits measure their time-outs on the real monotonic clock (not on the injectable Clock()):
// they sleep in the kernel. Before it sleeps, a wait for one object looks at it for a short while
// (WAIT_SPIN_US) without a system call: a partner thread that answers at once (a synchronous send,
// a reply) is then met without the cost of waking a sleeper. A constructor that cannot get its
// descriptor throws std::system_error; one given impossible counts throws std::invalid_argument.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "Platform/pfThreadAnnotations.h"
#include "Platform/pfWakeFlag.h"

namespace Platform {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr int MAXIMUM_WAIT_OBJECTS = 64;
// How long a wait looks at its objects before it sleeps, in microseconds.
inline constexpr uint32_t WAIT_SPIN_US = 50;

// A plain (non-recursive) mutex with the thread-safety annotations, for short sections that never
// wait, post or call out while held. Use TCriticalSection where the owner may re-enter.
class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;
  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

// Holds a TMutex for a scope.
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~TMutexLock() RELEASE() { m_mutex.Unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& m_mutex;
};

// Base of everything a wait can watch.
class TWaitableObject {
 public:
  TWaitableObject(const TWaitableObject&) = delete;
  TWaitableObject& operator=(const TWaitableObject&) = delete;
  virtual ~TWaitableObject();

  // The descriptor that polls readable while the object is signalled; owned by the object.
  [[nodiscard]] int Fd() const noexcept { return m_fd; }

  // Takes what a satisfied wait takes: one count of a semaphore, the signal of an auto-reset
  // object; nothing for a manual-reset event. Returns false when the object is no longer
  // signalled (another waiter took it first). Called by the waits; never blocks.
  [[nodiscard]] virtual bool TryAcquire() noexcept = 0;

  // Waits for this object alone: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  [[nodiscard]] uint32_t WaitFor(uint32_t timeoutMs) noexcept;

  // A look without a system call or a lock: true when the object seems signalled (TryAcquire
  // decides). Objects that cannot tell answer false.
  [[nodiscard]] virtual bool LooksSignalled() const noexcept { return false; }

 protected:
  explicit TWaitableObject(int fd) noexcept : m_fd(fd) {}

 private:
  const int m_fd;  // constant after construction
};

// A manual- or auto-reset event. An auto-reset event wakes one waiter and resets itself;
// a Set before the wait is never lost.
class TEvent final : public TWaitableObject {
 public:
  TEvent(bool manualReset, bool initiallySet);
  void Set() noexcept;
  void Reset() noexcept;
  [[nodiscard]] bool IsSet() const noexcept;
  [[nodiscard]] bool TryAcquire() noexcept override;
  [[nodiscard]] bool LooksSignalled() const noexcept override {
    return m_looksSignalled.load(std::memory_order_acquire);
  }

 private:
  const bool m_manualReset;
  mutable TMutex m_lock;
  bool m_signalled GUARDED_BY(m_lock);  // the descriptor is readable exactly while this is true
  std::atomic<bool> m_looksSignalled;   // m_signalled, for a look without the lock
};

// A counting semaphore with an initial and a maximum count (the maximum is enforced).
// Each satisfied wait takes one count. Requires 0 <= initialCount <= maximumCount, maximumCount >= 1.
class TSemaphore final : public TWaitableObject {
 public:
  TSemaphore(int32_t initialCount, int32_t maximumCount);
  // Adds count (>= 1). Fails, changing nothing, when count < 1 or the result would pass the maximum.
  // previousCount (optional) receives the count before the call, on success only.
  [[nodiscard]] bool Release(int32_t count = 1, int32_t* previousCount = nullptr) noexcept;
  // As Release, for a caller that holds a lock of its own which the woken waiter takes next: the
  // write that wakes a sleeping waiter is left to it. When wakeDue comes back true it calls
  // WakeWaiter once, after it dropped that lock.
  [[nodiscard]] bool ReleaseDeferringWake(int32_t count, bool& wakeDue) noexcept;
  void WakeWaiter() noexcept { m_flag.Raise(); }
  // Takes every pending count without waiting; returns how many were taken.
  int32_t Drain() noexcept;
  [[nodiscard]] int32_t Count() const noexcept;
  [[nodiscard]] bool TryAcquire() noexcept override;
  [[nodiscard]] bool LooksSignalled() const noexcept override {
    return m_looksSignalled.load(std::memory_order_acquire);
  }

 private:
  [[nodiscard]] bool Add(int32_t count, int32_t* previousCount, bool& wakeDue) noexcept;

  const int32_t m_maximum;
  mutable TMutex m_lock;
  // The count is kept here; the descriptor is an eventfd that is readable while the count is above
  // 0, so that a release to a non-zero count and a drain cost no more than one system call. It is
  // raised after m_lock is dropped (pfWakeFlag.h): a take that raced the raise may leave it readable
  // once more without a count, and the next take or wait lowers it.
  int32_t m_count GUARDED_BY(m_lock);
  TWakeFlag m_flag;                    // raised outside m_lock, the rest under it
  std::atomic<bool> m_looksSignalled;  // m_count > 0, for a look without the lock
};

// A waitable timer (synchronisation timer): signalled when due, reset by the wait that takes it;
// a periodic timer does not pile up (missed periods fire once).
class TWaitableTimer final : public TWaitableObject {
 public:
  TWaitableTimer();
  // Arms the timer: first due after dueMs (0 fires at once), then every periodMs (0 = one shot).
  // Re-arming or cancelling also drops an expiry that no wait has taken yet.
  [[nodiscard]] bool Set(uint32_t dueMs, uint32_t periodMs) noexcept;
  void Cancel() noexcept;
  [[nodiscard]] bool TryAcquire() noexcept override;

 private:
  TMutex m_lock;  // orders Set/Cancel against the waits that take an expiry
};

// Waits until one of the objects (1 to MAXIMUM_WAIT_OBJECTS, none null) is signalled or the
// time-out (ms, or INFINITE) passes. Returns WAIT_OBJECT_0 + i for the signalled object of lowest
// index i, after taking what that object gives; WAIT_TIMEOUT; or WAIT_FAILED for a bad argument.
// An object whose signal another thread took first is never reported: the wait goes on for the
// rest of the time-out. A time-out of 0 only tests.
[[nodiscard]] uint32_t WaitForMultipleObjects(std::span<TWaitableObject* const> objects,
                                              uint32_t timeoutMs) noexcept;

// Like WaitForMultipleObjects, but also watches raw descriptors (sockets) for the given poll
// events. Returns WAIT_OBJECT_0 + i for object i, WAIT_OBJECT_0 + objects.size() when only
// descriptors are ready (their revents are filled in), WAIT_TIMEOUT or WAIT_FAILED. Objects come
// first: when an object is reported, the descriptors' revents may be stale and are to be ignored.
// objects may be empty here (0 to MAXIMUM_WAIT_OBJECTS); descriptors have no limit, and a
// descriptor of -1 is ignored.
struct TPollDescriptor {
  int fd = -1;
  short events = 0;
  short revents = 0;
};
[[nodiscard]] uint32_t WaitForObjectsAndDescriptors(std::span<TWaitableObject* const> objects,
                                                    std::span<TPollDescriptor> descriptors,
                                                    uint32_t timeoutMs) noexcept;

// A recursive critical section with the thread-safety annotations.
class CAPABILITY("mutex") TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;
  void Enter() ACQUIRE() { m_mutex.lock(); }
  void Leave() RELEASE() { m_mutex.unlock(); }
  [[nodiscard]] bool TryEnter() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Holds a critical section for a scope.
class SCOPED_CAPABILITY TLock {
 public:
  explicit TLock(TCriticalSection& cs) ACQUIRE(cs) : m_cs(cs) { m_cs.Enter(); }
  ~TLock() RELEASE() { m_cs.Leave(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TCriticalSection& m_cs;
};

}  // namespace Platform
