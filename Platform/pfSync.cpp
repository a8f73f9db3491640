#include "Platform/pfSync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Platform/pfClock.h"

namespace Platform {

namespace {

int CheckedFd(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::system_category(), what);
  return fd;
}

int NewEventFd(uint32_t initial) {
  return CheckedFd(::eventfd(initial, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd");
}

// The descriptor of an eventfd used as a flag holds 0 or 1; these move it between the two.
void RaiseFlag(int fd) noexcept {
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// True when it took the 1 (false: the descriptor held 0).
bool LowerFlag(int fd) noexcept {
  uint64_t value;
  ssize_t n;
  while ((n = ::read(fd, &value, sizeof value)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof value);
}

constexpr short kReadyEvents = POLLIN | POLLERR | POLLHUP;

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// --- TWakeFlag

void TWakeFlag::Raise() const noexcept {
  RaiseFlag(m_fd);
}

void TWakeFlag::Lower() noexcept {
  // Nothing to read: the raise has not landed yet; the next Lower takes it.
  if (m_raised && LowerFlag(m_fd)) m_raised = false;
}

// --- TWaitableObject

TWaitableObject::~TWaitableObject() {
  ::close(m_fd);
}

uint32_t TWaitableObject::WaitFor(uint32_t timeoutMs) noexcept {
  TWaitableObject* const self = this;
  return WaitForMultipleObjects(std::span<TWaitableObject* const>(&self, 1), timeoutMs);
}

// --- TEvent

TEvent::TEvent(bool manualReset, bool initiallySet)
    : TWaitableObject(NewEventFd(initiallySet ? 1 : 0)),
      m_manualReset(manualReset),
      m_signalled(initiallySet),
      m_looksSignalled(initiallySet) {}

void TEvent::Set() noexcept {
  TMutexLock lock(m_lock);
  if (m_signalled) return;
  RaiseFlag(Fd());
  m_signalled = true;
  m_looksSignalled.store(true, std::memory_order_release);
}

void TEvent::Reset() noexcept {
  TMutexLock lock(m_lock);
  if (!m_signalled) return;
  LowerFlag(Fd());
  m_signalled = false;
  m_looksSignalled.store(false, std::memory_order_release);
}

bool TEvent::IsSet() const noexcept {
  TMutexLock lock(m_lock);
  return m_signalled;
}

bool TEvent::TryAcquire() noexcept {
  TMutexLock lock(m_lock);
  if (!m_signalled) return false;
  if (!m_manualReset) {
    LowerFlag(Fd());
    m_signalled = false;
    m_looksSignalled.store(false, std::memory_order_release);
  }
  return true;
}

// --- TSemaphore

namespace {
int32_t CheckedInitialCount(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
    throw std::invalid_argument("TSemaphore: counts out of range");
  return initialCount;
}
}  // namespace

TSemaphore::TSemaphore(int32_t initialCount, int32_t maximumCount)
    : TWaitableObject(NewEventFd(CheckedInitialCount(initialCount, maximumCount) > 0 ? 1 : 0)),
      m_maximum(maximumCount),
      m_count(initialCount),
      m_flag(Fd(), initialCount > 0),
      m_looksSignalled(initialCount > 0) {}

bool TSemaphore::Add(int32_t count, int32_t* previousCount, bool& wakeDue) noexcept {
  wakeDue = false;
  if (count < 1) return false;
  TMutexLock lock(m_lock);
  if (static_cast<int64_t>(m_count) + count > m_maximum) return false;
  if (previousCount != nullptr) *previousCount = m_count;
  if (m_count == 0) wakeDue = m_flag.NeedsRaise();
  m_count += count;
  m_looksSignalled.store(true, std::memory_order_release);
  return true;
}

bool TSemaphore::Release(int32_t count, int32_t* previousCount) noexcept {
  bool wakeDue = false;
  if (!Add(count, previousCount, wakeDue)) return false;
  if (wakeDue) WakeWaiter();  // after the lock: the waiter it wakes takes it next
  return true;
}

bool TSemaphore::ReleaseDeferringWake(int32_t count, bool& wakeDue) noexcept {
  return Add(count, nullptr, wakeDue);
}

int32_t TSemaphore::Drain() noexcept {
  TMutexLock lock(m_lock);
  const int32_t taken = m_count;
  m_flag.Lower();
  m_count = 0;
  m_looksSignalled.store(false, std::memory_order_release);
  return taken;
}

int32_t TSemaphore::Count() const noexcept {
  TMutexLock lock(m_lock);
  return m_count;
}

bool TSemaphore::TryAcquire() noexcept {
  TMutexLock lock(m_lock);
  if (m_count == 0) {
    m_flag.Lower();  // a raise that landed after the count was taken: the spurious wake ends here
    return false;
  }
  if (--m_count == 0) {
    m_flag.Lower();
    m_looksSignalled.store(false, std::memory_order_release);
  }
  return true;
}

// --- TWaitableTimer

TWaitableTimer::TWaitableTimer()
    : TWaitableObject(
          CheckedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create")) {}

bool TWaitableTimer::Set(uint32_t dueMs, uint32_t periodMs) noexcept {
  itimerspec spec{};
  if (dueMs == 0) {
    spec.it_value.tv_nsec = 1;  // an all-zero value would disarm the timer
  } else {
    spec.it_value.tv_sec = dueMs / 1000;
    spec.it_value.tv_nsec = static_cast<long>(dueMs % 1000) * 1'000'000;
  }
  spec.it_interval.tv_sec = periodMs / 1000;
  spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1'000'000;
  TMutexLock lock(m_lock);
  // Setting the time also clears the count of expiries not yet read.
  return ::timerfd_settime(Fd(), 0, &spec, nullptr) == 0;
}

void TWaitableTimer::Cancel() noexcept {
  const itimerspec disarm{};
  TMutexLock lock(m_lock);
  (void)::timerfd_settime(Fd(), 0, &disarm, nullptr);
}

bool TWaitableTimer::TryAcquire() noexcept {
  TMutexLock lock(m_lock);
  uint64_t expiries;  // any number of missed periods counts as one firing
  for (;;) {
    if (::read(Fd(), &expiries, sizeof expiries) == static_cast<ssize_t>(sizeof expiries)) return true;
    if (errno != EINTR) return false;
  }
}

// --- The waits

uint32_t WaitForObjectsAndDescriptors(std::span<TWaitableObject* const> objects,
                                      std::span<TPollDescriptor> descriptors, uint32_t timeoutMs) noexcept {
  if (objects.size() > static_cast<size_t>(MAXIMUM_WAIT_OBJECTS)) return WAIT_FAILED;
  for (TWaitableObject* object : objects)
    if (object == nullptr) return WAIT_FAILED;

  constexpr size_t kOnStack = size_t{2} * MAXIMUM_WAIT_OBJECTS;
  const size_t total = objects.size() + descriptors.size();
  pollfd onStack[kOnStack];
  std::vector<pollfd> onHeap;
  pollfd* fds = onStack;
  if (total > kOnStack) {
    try {
      onHeap.resize(total);
    } catch (...) {
      return WAIT_FAILED;
    }
    fds = onHeap.data();
  }
  for (size_t i = 0; i < objects.size(); ++i) fds[i] = pollfd{objects[i]->Fd(), POLLIN, 0};
  for (size_t i = 0; i < descriptors.size(); ++i)
    fds[objects.size() + i] = pollfd{descriptors[i].fd, descriptors[i].events, 0};

  // A wait for one object (an answer, a reply) looks at it for a short while first: a partner that
  // answers at once is met without waking a sleeper. Waits for several objects (a thread's main
  // loop) sleep at once, so that work piles up between their wakes and is taken in batches.
  if (timeoutMs != 0 && descriptors.empty() && objects.size() == 1) {
    const int64_t spinUntil = MonotonicNs() + static_cast<int64_t>(WAIT_SPIN_US) * 1000;
    for (uint32_t round = 0;; ++round) {
      for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->LooksSignalled() && objects[i]->TryAcquire())
          return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
      if ((round & 63) == 63 && MonotonicNs() >= spinUntil) break;
      CpuRelax();
    }
  }
  const bool infinite = timeoutMs == INFINITE;
  const int64_t deadline = infinite ? 0 : MonotonicNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
  for (;;) {
    timespec remaining{};
    if (!infinite) {
      const int64_t left = deadline - MonotonicNs();
      if (left > 0) {
        remaining.tv_sec = static_cast<time_t>(left / 1'000'000'000);
        remaining.tv_nsec = static_cast<long>(left % 1'000'000'000);
      }
    }
    for (size_t i = 0; i < total; ++i) fds[i].revents = 0;
    const int ready = ::ppoll(fds, total, infinite ? nullptr : &remaining, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WAIT_FAILED;
    }
    if (ready > 0) {
      for (size_t i = 0; i < objects.size(); ++i) {
        if ((fds[i].revents & POLLNVAL) != 0) return WAIT_FAILED;
        if ((fds[i].revents & kReadyEvents) != 0 && objects[i]->TryAcquire())
          return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
      }
      bool descriptorReady = false;
      for (size_t i = 0; i < descriptors.size(); ++i) {
        descriptors[i].revents = fds[objects.size() + i].revents;
        descriptorReady = descriptorReady || descriptors[i].revents != 0;
      }
      if (descriptorReady) return WAIT_OBJECT_0 + static_cast<uint32_t>(objects.size());
      // Every ready object was taken by another thread first: wait on for the rest of the time.
    }
    if (!infinite && deadline - MonotonicNs() <= 0) return WAIT_TIMEOUT;
  }
}

uint32_t WaitForMultipleObjects(std::span<TWaitableObject* const> objects, uint32_t timeoutMs) noexcept {
  if (objects.empty()) return WAIT_FAILED;
  return WaitForObjectsAndDescriptors(objects, {}, timeoutMs);
}

}  // namespace Platform
