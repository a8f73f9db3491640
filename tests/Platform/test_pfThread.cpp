// Named threads: names cut to what the system keeps, start once, stop flag, joins from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/pfThread.h"

namespace Platform {
namespace {

// Runs body on the thread; body sees the thread object.
class TBodyThread final : public TThread {
 public:
  TBodyThread(std::string name, std::function<void(TBodyThread&)> body)
      : TThread(std::move(name)), m_body(std::move(body)) {}
  ~TBodyThread() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override { m_body(*this); }

 private:
  std::function<void(TBodyThread&)> m_body;
};

struct NameCase {
  const char* given;
  const char* shown;
};

class ThreadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadName, IsSetOnTheNewThreadAndCutTo15Bytes) {
  std::string seen;
  bool owner = false;
  TBodyThread thread(GetParam().given, [&](TBodyThread& self) {
    seen = CurrentThreadName();
    owner = self.IsOwnerThread();
  });
  EXPECT_FALSE(thread.IsOwnerThread());
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(seen, GetParam().shown);
  EXPECT_TRUE(owner);
  EXPECT_FALSE(thread.IsOwnerThread());
  EXPECT_EQ(thread.Name(), GetParam().given);  // the object keeps the full name
}

INSTANTIATE_TEST_SUITE_P(Names, ThreadName,
                         ::testing::Values(NameCase{"Logger", "Logger"},
                                           NameCase{"ExactlyFifteen!", "ExactlyFifteen!"},
                                           NameCase{"SixteenBytesLong", "SixteenBytesLon"},
                                           NameCase{"A much longer thread name", "A much longer t"}));

TEST(Thread, StartsOnceAndStopsOnTerminate) {
  std::atomic<int> runs{0};
  std::atomic<int> loops{0};
  TBodyThread thread("Worker", [&](TBodyThread& self) {
    runs.fetch_add(1);
    while (!self.Terminated()) {
      loops.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  thread.WaitFor();  // not started: returns at once
  thread.Start();
  thread.Start();
  while (loops.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(thread.Terminated());
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  thread.WaitFor();
  thread.WaitFor();  // joined: returns at once
  EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, WaitForOnItsOwnThreadAndFromSeveralThreadsReturns) {
  TBodyThread thread("SelfJoin", [](TBodyThread& self) {
    while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    self.WaitFor();  // on its own thread: does nothing, even while others are joining it
  });
  thread.Start();
  std::vector<std::thread> joiners;
  for (int i = 0; i < 3; ++i) joiners.emplace_back([&] { thread.WaitFor(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  thread.Terminate();
  for (auto& j : joiners) j.join();
}

// The base destructor stops and joins a thread whose owner forgot to.
// (It can only do so once Execute runs: before that, the derived part is already gone.)
class TForgottenThread final : public TThread {
 public:
  explicit TForgottenThread(std::atomic<bool>& running) : TThread("Forgotten"), m_running(running) {}

 protected:
  void Execute() override {
    std::atomic<bool>& running = m_running;  // Execute touches no member once started
    running = true;
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running = false;
  }

 private:
  std::atomic<bool>& m_running;
};

TEST(Thread, DestructorStopsAndJoinsAsLastResort) {
  std::atomic<bool> running{false};
  auto thread = std::make_unique<TForgottenThread>(running);
  thread->Start();
  while (!running.load()) std::this_thread::yield();
  thread.reset();  // returns only once the thread has ended
  EXPECT_FALSE(running.load());
}

TEST(Thread, CurrentThreadIdIsNonZeroStableAndDistinct) {
  const uint32_t mine = CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(CurrentThreadId(), mine);
  uint32_t other = 0;
  std::thread t([&] { other = CurrentThreadId(); });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Thread, SetCurrentThreadNameNamesTheCaller) {
  std::string seen;
  std::thread t([&] {
    SetCurrentThreadName("Named by hand, and long");
    seen = CurrentThreadName();
  });
  t.join();
  EXPECT_EQ(seen, "Named by hand, ");
}

}  // namespace
}  // namespace Platform
