// Kernel objects on file descriptors: events, semaphores, waitable timers, and one wait for any of
// up to 64 of them. Critical sections are recursive mutexes.
//
// Every waitable object owns one file descriptor that polls readable while the object is signalled,
// so that a wait can watch events, semaphores, timers and sockets together (socket threads do).
// All methods may be called from any thread. Objects are neither copyable nor movable.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "Platform/pfThreadAnnotations.h"

namespace Platform {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr int MAXIMUM_WAIT_OBJECTS = 64;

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

 private:
  const bool m_manualReset;
};

// A counting semaphore with an initial and a maximum count (the maximum is enforced).
class TSemaphore final : public TWaitableObject {
 public:
  TSemaphore(int32_t initialCount, int32_t maximumCount);
  // Adds count (>= 1). Fails, changing nothing, when the result would pass the maximum.
  [[nodiscard]] bool Release(int32_t count = 1, int32_t* previousCount = nullptr) noexcept;
  // Takes every pending count without waiting; returns how many were taken.
  int32_t Drain() noexcept;
  [[nodiscard]] int32_t Count() const noexcept;
  [[nodiscard]] bool TryAcquire() noexcept override;

 private:
  const int32_t m_maximum;
  mutable std::mutex m_lock;
  int32_t m_count;  // guarded by m_lock; mirrors the descriptor's counter
};

// A waitable timer (synchronisation timer): signalled when due, reset by the wait that takes it;
// a periodic timer does not pile up (missed periods fire once).
class TWaitableTimer final : public TWaitableObject {
 public:
  TWaitableTimer();
  // Arms the timer: first due after dueMs (0 fires at once), then every periodMs (0 = one shot).
  [[nodiscard]] bool Set(uint32_t dueMs, uint32_t periodMs) noexcept;
  void Cancel() noexcept;
  [[nodiscard]] bool TryAcquire() noexcept override;
};

// Waits until one of the objects (at most MAXIMUM_WAIT_OBJECTS, none null) is signalled or the
// time-out passes. Returns WAIT_OBJECT_0 + i for the signalled object of lowest index i, after
// taking what that object gives; WAIT_TIMEOUT; or WAIT_FAILED for a bad argument.
[[nodiscard]] uint32_t WaitForMultipleObjects(std::span<TWaitableObject* const> objects,
                                              uint32_t timeoutMs) noexcept;

// Like WaitForMultipleObjects, but also watches raw descriptors (sockets) for the given poll
// events. Returns WAIT_OBJECT_0 + i for object i, WAIT_OBJECT_0 + objects.size() when only
// descriptors are ready (their revents are filled in), WAIT_TIMEOUT or WAIT_FAILED.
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
