// Named threads with a cooperative stop flag, in the manner of the form library's thread class.
//
// A TThread is started once with Start() and must be stopped and joined (Terminate(), then
// WaitFor()) by its owner before the members that Execute() uses are destroyed; the destructor
// joins as a last resort but a derived class must not rely on it.
#pragma once

#include <atomic>
#include <cstdint>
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

  void Start();                  // any thread, once
  void Terminate() noexcept;     // any thread: sets the stop flag
  void WaitFor() noexcept;       // any thread but its own: joins (no-op when not started)
  [[nodiscard]] bool Terminated() const noexcept { return m_terminated.load(std::memory_order_acquire); }
  [[nodiscard]] bool IsOwnerThread() const noexcept { return std::this_thread::get_id() == m_id.load(); }
  [[nodiscard]] const std::string& Name() const noexcept { return m_name; }

 protected:
  virtual void Execute() = 0;  // runs on the new thread

 private:
  const std::string m_name;
  std::atomic<bool> m_terminated{false};
  std::atomic<std::thread::id> m_id{};
  std::thread m_thread;
};

// Names the calling thread (at most 15 bytes are kept).
void SetCurrentThreadName(const std::string& name) noexcept;
// A small process-unique number for the calling thread (for logs), never 0.
[[nodiscard]] uint32_t CurrentThreadId() noexcept;

}  // namespace Platform
