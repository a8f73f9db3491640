#include "Platform/pfMessageQueue.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Platform/pfClock.h"
#include "Platform/pfSync.h"
#include "Platform/pfWakeFlag.h"

namespace Platform {

namespace {

struct TPosted {
  HWND window;
  uint32_t msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct TTimerSlot {
  std::function<void()>* onTimer = nullptr;  // the TTimer's OnTimer; the slot dies with the timer
  bool armed = false;                        // enabled with an interval above 0
  uint32_t interval = 0;
  uint64_t due = 0;  // on Clock()
  uint64_t firedInCall = 0;
  bool firing = false;  // its OnTimer is running (it does not re-enter)
};

int CheckedFd(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::system_category(), what);
  return fd;
}

class TMainQueue {
 public:
  // Never destroyed, so that a thread that still posts while the program exits finds a live queue.
  static TMainQueue& Get() {
    static TMainQueue* const queue = new TMainQueue;
    return *queue;
  }

  TMainQueue()
      : m_wakeFd(CheckedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")),
        m_timerFd(CheckedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create")),
        m_epollFd(CheckedFd(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
        m_wake(m_wakeFd, false) {
    for (int fd : {m_wakeFd, m_timerFd}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
    }
  }

  bool IsMainThread() noexcept {
    std::thread::id expected{};
    const std::thread::id self = std::this_thread::get_id();
    return m_mainThread.compare_exchange_strong(expected, self) || expected == self;
  }

  int Fd() const noexcept { return m_epollFd; }

  // --- Windows and posted messages (any thread unless noted)

  HWND CreateWindow(TWindowProc proc) {
    assert(IsMainThread());
    assert(proc);
    auto shared = std::make_shared<const TWindowProc>(std::move(proc));
    TMutexLock lock(m_lock);
    const HWND window = ++m_lastWindow;
    assert(window != NULL_HWND);  // 4 billion windows
    m_windows.emplace(window, std::move(shared));
    return window;
  }

  void DestroyWindow(HWND window) noexcept {
    assert(IsMainThread());
    std::shared_ptr<const TWindowProc> dying;  // released after the lock: its destructor may post
    {
      TMutexLock lock(m_lock);
      const auto it = m_windows.find(window);
      if (it == m_windows.end()) return;
      dying = std::move(it->second);
      m_windows.erase(it);
      // The wake-up stays raised: a spurious wake costs one empty ProcessMessages, a lost one a quit.
      std::erase_if(m_posted, [window](const TPosted& p) { return p.window == window; });
    }
  }

  bool Post(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) noexcept {
    bool raise = false;
    {
      TMutexLock lock(m_lock);
      if (!m_windows.contains(window)) return false;
      try {
        m_posted.push_back(TPosted{window, msg, wParam, lParam});
      } catch (...) {
        return false;
      }
      raise = m_wake.NeedsRaise();
    }
    // After the lock: the main thread that this wakes takes it first.
    if (raise) m_wake.Raise();
    return true;
  }

  void PostQuit(int exitCode) noexcept {
    bool raise = false;
    {
      TMutexLock lock(m_lock);
      m_quit = true;
      m_exitCode = exitCode;
      raise = m_wake.NeedsRaise();
    }
    if (raise) m_wake.Raise();
  }

  int TakeQuit() noexcept {
    TMutexLock lock(m_lock);
    m_quit = false;
    return m_exitCode;
  }

  // --- Dispatch (main thread)

  bool ProcessMessages() {
    assert(IsMainThread());
    const uint64_t call = ++m_lastCall;
    TNext next;
    for (;;) {
      next = DispatchOnePosted();
      if (next == TNext::Dispatched) continue;
      if (next == TNext::Quit || !FireOneDueTimer(call)) break;
    }
    ArmTimerFd();
    // A quit posted after the queue was last seen empty is reported by the next call (the
    // descriptor is readable again), so that what was posted before it is dispatched first.
    return next != TNext::Quit;
  }

  // Sleeps until the descriptor is readable or timeoutMs (INFINITE: no limit) passed in real time.
  void WaitOnQueue(uint32_t timeoutMs) noexcept {
    pollfd p{m_epollFd, POLLIN, 0};
    const int ms = timeoutMs == INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
    (void)::poll(&p, 1, ms);  // EINTR or readiness: the caller looks again either way
  }

  // --- Timers (main thread)

  uint64_t AddTimer(std::function<void()>* onTimer) {
    assert(IsMainThread());
    const uint64_t id = ++m_lastTimer;
    m_timers.emplace(id, TTimerSlot{.onTimer = onTimer});
    return id;
  }

  void RemoveTimer(uint64_t id) noexcept {
    assert(IsMainThread());
    m_timers.erase(id);
  }

  void UpdateTimer(uint64_t id, bool armed, uint32_t interval) {
    assert(IsMainThread());
    TTimerSlot& slot = m_timers.at(id);
    slot.armed = armed;
    slot.interval = interval;
    slot.due = Clock().TickMs() + interval;
    ArmTimerFd();  // an outside loop must wake for the new due time
  }

 private:
  void LowerWake() noexcept REQUIRES(m_lock) { m_wake.Lower(); }

  enum class TNext { Dispatched, Empty, Quit };

  // Quit is reported only when the queue is empty at the same moment: a message posted before the
  // quit is always dispatched first.
  TNext DispatchOnePosted() {
    TPosted message;
    std::shared_ptr<const TWindowProc> proc;
    {
      TMutexLock lock(m_lock);
      for (;;) {
        if (m_posted.empty()) {
          LowerWake();  // also takes the wake-up of a quit
          return m_quit ? TNext::Quit : TNext::Empty;
        }
        message = m_posted.front();
        m_posted.pop_front();
        const auto it = m_windows.find(message.window);
        if (it != m_windows.end()) {
          proc = it->second;
          break;
        }
      }
      // The wake-up stays raised until the queue is found empty: what is posted while this
      // dispatch runs is taken by the same ProcessMessages, and its poster writes no wake-up.
    }
    (*proc)(message.msg, message.wParam, message.lParam);
    return TNext::Dispatched;
  }

  // Fires the due timer of earliest due time that has not fired in this call.
  bool FireOneDueTimer(uint64_t call) {
    const uint64_t now = Clock().TickMs();
    uint64_t chosen = 0;
    TTimerSlot* slot = nullptr;
    for (auto& [id, candidate] : m_timers) {
      if (!candidate.armed || candidate.firing || candidate.firedInCall == call || candidate.due > now)
        continue;
      if (slot == nullptr || candidate.due < slot->due) {
        chosen = id;
        slot = &candidate;
      }
    }
    if (slot == nullptr) return false;
    slot->firedInCall = call;
    slot->due = now + slot->interval;  // counts from now: missed intervals fire once
    if (!*slot->onTimer) return true;
    // A copy, because OnTimer may destroy its own timer (and so the function it runs).
    const std::function<void()> onTimer = *slot->onTimer;
    slot->firing = true;
    struct TFiringEnd {
      TMainQueue& queue;
      uint64_t id;
      ~TFiringEnd() {
        const auto it = queue.m_timers.find(id);
        if (it != queue.m_timers.end()) it->second.firing = false;
      }
    } firingEnd{*this, chosen};
    onTimer();
    return true;
  }

  // Arms the timerfd for the earliest due timer that may fire, or disarms it, and takes an expiry.
  void ArmTimerFd() noexcept {
    // Read only once it can have expired: most calls come for posted messages, not for the timer.
    uint64_t expiries;
    const bool expired =
        m_timerArmed && MonotonicNs() >= m_armedExpiryNs &&
        ::read(m_timerFd, &expiries, sizeof expiries) == static_cast<ssize_t>(sizeof expiries);
    bool any = false;
    uint64_t next = 0;
    for (const auto& [id, slot] : m_timers) {
      if (!slot.armed || slot.firing) continue;
      if (!any || slot.due < next) next = slot.due;
      any = true;
    }
    if (!any) {
      if (m_timerArmed) {
        const itimerspec disarm{};
        (void)::timerfd_settime(m_timerFd, 0, &disarm, nullptr);
        m_timerArmed = false;
      }
      return;
    }
    if (m_timerArmed && !expired && next == m_armedDue) return;
    const uint64_t now = Clock().TickMs();
    const uint64_t delayMs = next > now ? next - now : 0;
    itimerspec spec{};
    if (delayMs == 0) {
      spec.it_value.tv_nsec = 1;
    } else {
      spec.it_value.tv_sec = static_cast<time_t>(delayMs / 1000);
      spec.it_value.tv_nsec = static_cast<long>(delayMs % 1000) * 1'000'000;
    }
    m_armedExpiryNs = MonotonicNs() + static_cast<int64_t>(delayMs) * 1'000'000;  // not after the real one
    (void)::timerfd_settime(m_timerFd, 0, &spec, nullptr);
    m_timerArmed = true;
    m_armedDue = next;
  }

  // Constant after construction.
  const int m_wakeFd;
  const int m_timerFd;
  const int m_epollFd;
  std::atomic<std::thread::id> m_mainThread{};

  TMutex m_lock;
  std::deque<TPosted> m_posted GUARDED_BY(m_lock);
  std::unordered_map<HWND, std::shared_ptr<const TWindowProc>> m_windows GUARDED_BY(m_lock);
  HWND m_lastWindow GUARDED_BY(m_lock) = NULL_HWND;
  // m_wakeFd is readable while messages or a quit wait (raised after m_lock is dropped, lowered
  // under it; see pfWakeFlag.h).
  TWakeFlag m_wake;
  bool m_quit GUARDED_BY(m_lock) = false;
  int m_exitCode GUARDED_BY(m_lock) = 0;

  // Main thread only.
  uint64_t m_lastCall = 0;
  uint64_t m_lastTimer = 0;
  std::map<uint64_t, TTimerSlot> m_timers;  // by id: ties in due time go to the older timer
  bool m_timerArmed = false;
  uint64_t m_armedDue = 0;
  int64_t m_armedExpiryNs = 0;  // CLOCK_MONOTONIC: the timerfd cannot have expired before
};

}  // namespace

HWND CreateMessageWindow(TWindowProc proc) {
  return TMainQueue::Get().CreateWindow(std::move(proc));
}

void DestroyMessageWindow(HWND window) noexcept {
  TMainQueue::Get().DestroyWindow(window);
}

bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) noexcept {
  if (window == NULL_HWND) return false;
  return TMainQueue::Get().Post(window, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) noexcept {
  TMainQueue::Get().PostQuit(exitCode);
}

bool ProcessMessages() {
  return TMainQueue::Get().ProcessMessages();
}

int RunMessageLoop() {
  TMainQueue& queue = TMainQueue::Get();
  while (queue.ProcessMessages()) queue.WaitOnQueue(INFINITE);
  return queue.TakeQuit();
}

bool WaitDispatching(const std::function<bool()>& done, uint32_t timeoutMs) {
  TMainQueue& queue = TMainQueue::Get();
  const uint64_t start = Clock().TickMs();
  if (done()) return true;
  for (;;) {
    (void)queue.ProcessMessages();
    if (done()) return true;
    uint32_t waitMs = INFINITE;
    if (timeoutMs != INFINITE) {
      const uint64_t elapsed = Clock().TickMs() - start;
      if (elapsed >= timeoutMs) return false;
      waitMs = static_cast<uint32_t>(timeoutMs - elapsed);
    }
    queue.WaitOnQueue(waitMs);
  }
}

int MessageQueueFd() noexcept {
  return TMainQueue::Get().Fd();
}

// --- TTimer

TTimer::TTimer() {
  m_id = TMainQueue::Get().AddTimer(&OnTimer);
  Restart();
}

TTimer::~TTimer() {
  TMainQueue::Get().RemoveTimer(m_id);
}

void TTimer::SetInterval(uint32_t ms) {
  if (ms == m_interval) return;
  m_interval = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  Restart();
}

void TTimer::Restart() {
  TMainQueue::Get().UpdateTimer(m_id, m_enabled && m_interval > 0, m_interval);
}

}  // namespace Platform
