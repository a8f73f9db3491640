// The main-window message queue: how every other thread reaches the main thread.
//
// One queue per module (the program and the transport library each have their own), run by the
// main thread. Windows are numbered handles (HWND) that are never reused; PostMessage works from
// any thread, never blocks, keeps FIFO order (one order for all windows and posting threads) and
// returns false when the window does not exist (never created, or destroyed): the poster then frees
// what it handed over. The queue exposes one descriptor that polls readable while messages or due
// timers wait, so that an outside event loop (Qt) can watch it; without one, RunMessageLoop polls
// it itself.
//
// Dispatch (ProcessMessages, RunMessageLoop, WaitDispatching) happens on the main thread only,
// one message at a time, without holding the queue lock while a handler runs; handlers may
// dispatch re-entrantly, to any depth. Timers fire only when no posted message is pending and never
// pile up. The main thread is the first thread that calls a main-thread function (checked by
// assertions in debug builds).
//
// Ownership of payloads: the queue never frees or looks at what wParam/lParam point to. Messages
// still pending when their window is destroyed, or when the loop has ended, are dropped without
// being dispatched, and nobody frees their payloads: a poster must hand over only what the window's
// handler frees, and must not rely on a post that was accepted being dispatched after the window
// was destroyed.
//
// WM_TIMER is not generated: a TTimer calls its OnTimer directly on the main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace Platform {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using HWND = uint32_t;  // 0 is no window
inline constexpr HWND NULL_HWND = 0;

inline constexpr uint32_t WM_CLOSE = 16;
inline constexpr uint32_t WM_QUIT = 18;
inline constexpr uint32_t WM_TIMER = 275;

// Called on the main thread for each message of the window.
using TWindowProc = std::function<void(uint32_t msg, WPARAM wParam, LPARAM lParam)>;

// Main thread only. proc must not be empty. The handle is never 0 and never handed out again.
[[nodiscard]] HWND CreateMessageWindow(TWindowProc proc);
// Pending messages of the window are dropped (their payloads are not freed, see above). May be
// called from the window's own handler; unknown or destroyed handles are ignored.
void DestroyMessageWindow(HWND window) noexcept;

// Any thread. False when the window does not exist (or, in theory, when memory ran out).
[[nodiscard]] bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) noexcept;
// Any thread. Asks RunMessageLoop to end with exitCode once the posted messages are dispatched;
// from then on timers no longer fire and ProcessMessages returns false, until RunMessageLoop
// returns (which takes the quit).
void PostQuitMessage(int exitCode) noexcept;

// Main thread only.
// Dispatches every pending message, including those posted by the handlers it runs, then the due
// timers (each at most once per call; after each timer the messages it caused to be posted are
// dispatched first). Returns false once a quit was posted. Exceptions of handlers pass through.
bool ProcessMessages();
// Runs the loop until PostQuitMessage; returns the exit code.
int RunMessageLoop();
// Dispatches until done() is true (returns true) or timeoutMs passed on Clock() (returns false),
// sleeping on the queue's descriptor in between (no spinning). done() is checked first, and after
// every ProcessMessages. timeoutMs == 0xFFFFFFFF (INFINITE) waits without limit. Under a manual
// clock (pfManualClock.h) the time-out passes only when something advances that clock.
bool WaitDispatching(const std::function<bool()>& done, uint32_t timeoutMs);
// The descriptor to watch from an outside loop: an epoll descriptor holding an eventfd (readable
// while posted messages or a quit wait) and a timerfd (readable once the next timer is due). It is
// level-triggered and stays readable until ProcessMessages has run, so a Qt loop puts it on a
// QSocketNotifier (Read) and calls ProcessMessages when it fires; ProcessMessages re-arms the
// timerfd for the next due timer. Owned by the queue; never close it.
[[nodiscard]] int MessageQueueFd() noexcept;

// A main-thread timer in the manner of the form library's: Interval, Enabled, OnTimer.
// A new timer is enabled with an interval of 1000 ms and counts from its construction. Setting the
// same interval again, or enabling an enabled timer, changes nothing; a different interval, or
// enabling a disabled timer, restarts the count; an interval of 0 never fires. Due times are on
// Clock(), so a manual clock drives them. A timer fires from ProcessMessages (also when nested in a
// handler or a modal loop) but never re-enters its own OnTimer; after a long block it fires once
// and counts its next interval from then. A timer disabled or destroyed by another handler does not
// fire afterwards; OnTimer may destroy its own timer. Main thread only.
class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  void SetInterval(uint32_t ms);
  [[nodiscard]] uint32_t Interval() const noexcept { return m_interval; }
  void SetEnabled(bool enabled);
  [[nodiscard]] bool Enabled() const noexcept { return m_enabled; }
  std::function<void()> OnTimer;

 private:
  void Restart();
  uint32_t m_interval = 1000;
  bool m_enabled = true;
  uint64_t m_id = 0;
};

}  // namespace Platform
