/*
 * Runs a derived class's Execute on its own std::thread. Start launches Run, which records the
 * thread's id and name before it enters Execute; Terminate only sets a flag that Execute has to
 * poll, and WaitFor joins.
 */
#include "Platform/pfThread.h"

#include <pthread.h>
#include <unistd.h>

#include <utility>

namespace Platform {

namespace {
constexpr size_t kMaxThreadName = 15;  // the system keeps 16 bytes with the terminating zero
}

TThread::TThread(std::string name) : m_name(std::move(name)) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  std::lock_guard<std::mutex> lock(m_threadLock);
  if (m_started) return;
  m_thread = std::thread(&TThread::Run, this);
  m_started = true;
}

void TThread::Run() {
  // Stored before Execute runs, so that a WaitFor called from inside it recognises its own thread
  // instead of joining itself.
  m_id.store(std::this_thread::get_id());
  SetCurrentThreadName(m_name);
  Execute();
}

void TThread::Terminate() noexcept {
  m_terminated.store(true, std::memory_order_release);
}

void TThread::WaitFor() noexcept {
  // Checked before the lock: another thread may hold it, joining this one.
  if (IsOwnerThread()) return;
  std::lock_guard<std::mutex> lock(m_threadLock);
  // A second waiter gets the lock after the join and finds nothing joinable.
  if (m_thread.joinable()) m_thread.join();
}

void SetCurrentThreadName(const std::string& name) noexcept {
  char shortName[kMaxThreadName + 1] = {};
  // copy writes no terminating zero; the zero-filled array supplies it.
  name.copy(shortName, kMaxThreadName);
  (void)::pthread_setname_np(::pthread_self(), shortName);
}

std::string CurrentThreadName() {
  char name[kMaxThreadName + 1] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

uint32_t CurrentThreadId() noexcept {
  thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
  return id;
}

}  // namespace Platform
