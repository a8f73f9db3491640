// The main-window message queue: how every other thread reaches the main thread.
//
// One queue per program, run by the main thread. Windows are numbered handles (HWND) that are never
// reused; PostMessage works from any thread, never blocks, keeps FIFO order and returns false when
// the window no longer exists (the poster then frees what it handed over). The queue exposes one
// descriptor that polls readable while messages or due timers wait, so that an outside event loop
// (Qt) can watch it; without one, RunMessageLoop polls it itself.
//
// Dispatch (ProcessMessages, RunMessageLoop, WaitDispatching) happens on the main thread only,
// one message at a time, without holding the queue lock while a handler runs; handlers may
// dispatch re-entrantly. Timers fire only when no posted message is pending and never pile up.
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

// Main thread only.
[[nodiscard]] HWND CreateMessageWindow(TWindowProc proc);
void DestroyMessageWindow(HWND window) noexcept;  // pending messages of the window are dropped

// Any thread.
[[nodiscard]] bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) noexcept;
void PostQuitMessage(int exitCode) noexcept;

// Main thread only.
// Dispatches every pending message, including those posted by the handlers it runs, then the due
// timers. Returns false once a quit was posted.
bool ProcessMessages();
// Runs the loop until PostQuitMessage; returns the exit code.
int RunMessageLoop();
// Dispatches until done() is true (true) or timeoutMs passed (false), sleeping on the queue.
bool WaitDispatching(const std::function<bool()>& done, uint32_t timeoutMs);
// The descriptor to watch from an outside loop: readable while something waits to be dispatched.
[[nodiscard]] int MessageQueueFd() noexcept;

// A main-thread timer in the manner of the form library's: Interval, Enabled, OnTimer.
// Setting the same interval again, or enabling an enabled timer, changes nothing; a different
// interval restarts the count. Main thread only.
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
