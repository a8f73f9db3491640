// Named threads with a cooperative stop flag, in the manner of the form library's thread class.
//
// A TThread is started once with Start() and must be stopped and joined (Terminate(), then
// WaitFor()) by its owner before the members that Execute() uses are destroyed; the destructor
// sets the stop flag and joins as a last resort, but a derived class must not rely on it (by then
// the derived part is gone, and a thread that has not yet entered Execute() calls a pure virtual). Execute()
// must not throw: an escaping exception ends the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Platform {

class TThread {
 public:
  // name: at most 15 bytes are shown by the system (longer names are cut).
  explicit TThread(std::string name);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  void Start();               // any thread, once (later calls do nothing); throws std::system_error
  void Terminate() noexcept;  // any thread: sets the stop flag
  void WaitFor() noexcept;    // any thread: joins (no-op when not started, joined, or on its own thread)
  [[nodiscard]] bool Terminated() const noexcept { return m_terminated.load(std::memory_order_acquire); }
  [[nodiscard]] bool IsOwnerThread() const noexcept { return std::this_thread::get_id() == m_id.load(); }
  [[nodiscard]] const std::string& Name() const noexcept { return m_name; }

 protected:
  virtual void Execute() = 0;  // runs on the new thread

 private:
  void Run();

  const std::string m_name;
  std::atomic<bool> m_terminated{false};
  std::atomic<std::thread::id> m_id{};
  std::mutex m_threadLock;  // serialises Start and WaitFor on m_thread
  bool m_started = false;   // guarded by m_threadLock
  std::thread m_thread;     // guarded by m_threadLock
};

// Names the calling thread (at most 15 bytes are kept).
void SetCurrentThreadName(const std::string& name) noexcept;
// The calling thread's name as the system holds it (at most 15 bytes).
[[nodiscard]] std::string CurrentThreadName();
// A small process-unique number for the calling thread (for logs), never 0: the kernel's thread
// id, as tools such as top and gdb show it.
[[nodiscard]] uint32_t CurrentThreadId() noexcept;

}  // namespace Platform
