// The main-window queue: FIFO under several posting threads, posts to destroyed windows, dropped
// messages, re-entrant dispatch, timers on a manual clock, the descriptor, WaitDispatching.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/pfManualClock.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfSync.h"

namespace Platform {
namespace {

using namespace std::chrono_literals;

// Posted messages, due timers and the quit request meet in ProcessMessages, which dispatches the
// messages first, then answers false if a quit is waiting and otherwise runs the timers.
// RunMessageLoop takes the quit and returns its code, and WaitDispatching dispatches until a
// condition holds or time runs out. Time comes from the clock in force. The queue and its
// descriptor are shared by the whole process, so each test has to leave them empty for the next.
struct TRecord {
  uint32_t msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const TRecord&) const = default;
};

// A window that records what it receives, or runs a handler; destroyed with the object.
class TTestWindow {
 public:
  explicit TTestWindow(std::function<void(uint32_t, WPARAM, LPARAM)> handler = {})
      : m_handler(std::move(handler)) {
    m_window = CreateMessageWindow([this](uint32_t msg, WPARAM w, LPARAM l) {
      // Recorded before the handler runs, so a handler that dispatches again leaves the records in
      // the order of delivery.
      received.push_back({msg, w, l});
      if (m_handler) m_handler(msg, w, l);
    });
  }
  ~TTestWindow() { DestroyMessageWindow(m_window); }
  // The registered function holds this and the destructor destroys the handle, so a copy would
  // share a window that either object could destroy.
  TTestWindow(const TTestWindow&) = delete;
  TTestWindow& operator=(const TTestWindow&) = delete;

  [[nodiscard]] HWND Handle() const { return m_window; }
  bool Post(uint32_t msg, WPARAM w = 0, LPARAM l = 0) const { return PostMessage(m_window, msg, w, l); }

  std::vector<TRecord> received;

 private:
  std::function<void(uint32_t, WPARAM, LPARAM)> m_handler;
  HWND m_window;
};

// Google Test appends the result to the test's name, so the name field has to be unique within its
// suite and made of letters, digits or underscores.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// A time-out of 0 makes poll look without waiting. It returns 0 on time-out and -1 on error, and
// both count as not readable.
bool FdReadable(int fd, int timeoutMs = 0) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1;
}

// CPU time stands still while the thread sleeps, which is what tells a sleeping wait from a
// spinning one. 1 s and 250,000,000 ns give 1250.
uint64_t ThreadCpuMs() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// Every test starts and ends with an empty queue, and on a manual clock unless it says otherwise.
class MessageQueue : public ::testing::Test {
 protected:
  // A false result would mean that an earlier test left a quit behind, and the test stops before
  // its body runs.
  void SetUp() override { ASSERT_TRUE(ProcessMessages()); }
  void TearDown() override {
    EXPECT_TRUE(ProcessMessages());
    EXPECT_FALSE(FdReadable(MessageQueueFd()));
  }
  // Declared before m_scope so that it is destroyed after it: the previous clock is back in force
  // before this one goes away.
  TManualClock m_clock;
  TScopedClock m_scope{m_clock};
};

// --- Posting

TEST_F(MessageQueue, PostsFromSeveralThreadsKeepEachThreadsOrderAndLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 4000;
  TTestWindow window;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(window.Post(1000, static_cast<WPARAM>(t), i));
    });
  {
    // Nothing moves the manual clock here, so under it the time-out could not expire and a lost
    // message would hang the test.
    TScopedClock real(SystemClock());  // the time-out below is only a safety net
    EXPECT_TRUE(
        WaitDispatching([&] { return window.received.size() == size_t{kThreads} * kPerThread; }, 120'000));
  }
  for (auto& p : posters) p.join();
  // Holds the next number expected from each thread. Messages of different threads may mix freely,
  // but those of one thread have to arrive as 0, 1, 2 up to 3999.
  std::vector<LPARAM> next(kThreads, 0);
  for (const TRecord& r : window.received) {
    ASSERT_LT(r.wParam, static_cast<WPARAM>(kThreads));
    ASSERT_EQ(r.lParam, next[r.wParam]) << "thread " << r.wParam << " out of order";
    ++next[r.wParam];
  }
  EXPECT_EQ(window.received.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(MessageQueue, CarriesPointerSizedParametersInOrderAcrossWindows) {
  TTestWindow a;
  TTestWindow b;
  int payload = 0;
  const WPARAM pointer = reinterpret_cast<WPARAM>(&payload);
  ASSERT_TRUE(a.Post(1, pointer, -1));
  // The extreme values would change if a parameter were narrowed to 32 bits or lost its sign on
  // the way.
  ASSERT_TRUE(b.Post(2, UINTPTR_MAX, INTPTR_MIN));
  ASSERT_TRUE(a.Post(3, 0, INTPTR_MAX));
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(a.received, (std::vector<TRecord>{{1, pointer, -1}, {3, 0, INTPTR_MAX}}));
  EXPECT_EQ(b.received, (std::vector<TRecord>{{2, UINTPTR_MAX, INTPTR_MIN}}));
}

TEST_F(MessageQueue, PostToAWindowThatDoesNotExistFails) {
  EXPECT_FALSE(PostMessage(NULL_HWND, 1, 0, 0));
  HWND destroyed;
  {
    TTestWindow window;
    destroyed = window.Handle();
    EXPECT_NE(destroyed, NULL_HWND);
    // The post succeeds because the window still exists, and the message is dropped with the
    // window at the end of the block.
    EXPECT_TRUE(window.Post(1));
  }
  EXPECT_FALSE(PostMessage(destroyed, 1, 0, 0));
  EXPECT_FALSE(PostMessage(destroyed + 1000, 1, 0, 0));  // never created
  TTestWindow later;
  // With reused handles, a late post meant for the destroyed window would reach the new one.
  EXPECT_NE(later.Handle(), destroyed);  // handles are not reused
  EXPECT_FALSE(PostMessage(destroyed, 1, 0, 0));
}

TEST_F(MessageQueue, DestroyingAWindowDropsOnlyItsPendingMessages) {
  auto a = std::make_unique<TTestWindow>();
  TTestWindow b;
  ASSERT_TRUE(a->Post(1));
  ASSERT_TRUE(b.Post(2));
  ASSERT_TRUE(a->Post(3));
  ASSERT_TRUE(b.Post(4));
  a.reset();
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(b.received, (std::vector<TRecord>{{2, 0, 0}, {4, 0, 0}}));
}

TEST_F(MessageQueue, AWindowMayDestroyItselfInItsHandler) {
  HWND self = NULL_HWND;
  std::vector<uint32_t> seen;
  // The handler captures self by reference because the handle is only known once this call
  // returns, which is before anything is dispatched.
  self = CreateMessageWindow([&](uint32_t msg, WPARAM, LPARAM) {
    seen.push_back(msg);
    // The handler goes on using its captures after this call, so the function has to outlive the
    // window until it returns. Message 2 is still queued here and is dropped.
    DestroyMessageWindow(self);
    EXPECT_FALSE(PostMessage(self, 99, 0, 0));
  });
  ASSERT_TRUE(PostMessage(self, 1, 0, 0));
  ASSERT_TRUE(PostMessage(self, 2, 0, 0));
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(seen, std::vector<uint32_t>{1});
}

// --- Re-entrant dispatch

TEST_F(MessageQueue, HandlersMayPostAndDispatchReentrantly) {
  int depth = 0;
  std::vector<std::pair<uint32_t, int>> seen;  // message, nesting depth
  // The handler needs the window that is being constructed with it, so it goes through this
  // pointer, which is set before the first dispatch.
  TTestWindow* windowPtr = nullptr;
  TTestWindow window([&](uint32_t msg, WPARAM, LPARAM) {
    ++depth;
    seen.emplace_back(msg, depth);
    if (msg == 1) {
      EXPECT_TRUE(windowPtr->Post(2));
      EXPECT_TRUE(windowPtr->Post(3));
      EXPECT_TRUE(ProcessMessages());
    } else if (msg == 2) {
      EXPECT_TRUE(windowPtr->Post(4));
      EXPECT_TRUE(ProcessMessages());
    } else if (msg == 4) {
      EXPECT_TRUE(windowPtr->Post(5));  // no nested call: the running calls pick it up
    }
    --depth;
  });
  windowPtr = &window;
  ASSERT_TRUE(window.Post(1));
  EXPECT_TRUE(ProcessMessages());
  // Message 1 queues 2 and 3 and dispatches at depth 2. Message 2 queues 4 behind 3 and dispatches
  // again, so 3 and 4 run at depth 3. Message 4 queues 5, which the same innermost call picks up,
  // and the outer calls find nothing left.
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}}));
}

TEST_F(MessageQueue, AHandlerMayWaitForAnotherThreadsPost) {
  TScopedClock real(SystemClock());
  // A plain bool is enough because the worker only posts: the handler that sets it runs on the
  // thread that dispatches and waits.
  bool answered = false;
  TTestWindow answer([&](uint32_t, WPARAM, LPARAM) { answered = true; });
  std::thread worker;
  TTestWindow request([&](uint32_t, WPARAM, LPARAM) {
    worker = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(answer.Post(2));
    });
    // The wait runs inside the handler of one window and has to dispatch to another, or the answer
    // would not arrive until the time-out.
    EXPECT_TRUE(WaitDispatching([&] { return answered; }, 10000));
  });
  ASSERT_TRUE(request.Post(1));
  EXPECT_TRUE(ProcessMessages());
  EXPECT_TRUE(answered);
  worker.join();
}

// --- Timers on the manual clock

TEST_F(MessageQueue, TimerFiresOnceDueAndNeverPilesUp) {
  int fired = 0;
  TTimer timer;
  timer.OnTimer = [&] { ++fired; };
  timer.SetInterval(500);
  m_clock.AdvanceMs(499);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 0);
  m_clock.AdvanceMs(1);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 1);

  m_clock.AdvanceMs(10'000);  // a long block: twenty intervals missed
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 2);
  // The late firing came at 10,500 ms after the start, so the next one is due at 11,000: nothing
  // at 10,999 and a firing one millisecond later.
  m_clock.AdvanceMs(499);  // the next interval counts from the late firing
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 2);
  m_clock.AdvanceMs(1);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 3);
}

struct TimerChangeCase {
  const char* name;
  std::function<void(TTimer&)> change;  // made 600 ms into the first 1000 ms count
  std::array<int, 3> firedBy;           // firings counted at 1000, 1500 and 1600 ms
};

class TimerChange : public MessageQueue, public ::testing::WithParamInterface<TimerChangeCase> {};

TEST_P(TimerChange, RestartsTheCountOnlyWhenSomethingChanges) {
  int fired = 0;
  TTimer timer;
  timer.OnTimer = [&] { ++fired; };
  // A new timer is enabled with an interval of 1000 ms and counts from its construction, so the
  // 600 ms below are part of its first interval.
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_TRUE(timer.Enabled());
  m_clock.AdvanceMs(600);
  GetParam().change(timer);
  // Added to the 600 ms already gone, these steps reach 1000, 1500 and 1600 ms.
  const std::array<uint64_t, 3> steps{400, 500, 100};
  for (size_t i = 0; i < steps.size(); ++i) {
    m_clock.AdvanceMs(steps[i]);
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(fired, GetParam().firedBy[i]) << "at step " << i;
  }
}

// The counts are running totals. Setting the same interval changes nothing, so the timer fires at
// 1000 and not again before 2000. An interval of 900 counts anew from 600 and fires at 1500. An
// interval of 0 stops the timer although it stays enabled by the other setting.
INSTANTIATE_TEST_SUITE_P(
    Changes, TimerChange,
    ::testing::Values(
        TimerChangeCase{"SameInterval", [](TTimer& timer) { timer.SetInterval(1000); }, {1, 1, 1}},
        TimerChangeCase{"EnableWhenEnabled", [](TTimer& timer) { timer.SetEnabled(true); }, {1, 1, 1}},
        TimerChangeCase{"OtherInterval", [](TTimer& timer) { timer.SetInterval(900); }, {0, 1, 1}},
        TimerChangeCase{"DisableAndEnable",
                        [](TTimer& timer) {
                          // Disabling throws away the 600 ms already counted, so enabling starts a
                          // full interval that ends at 1600.
                          timer.SetEnabled(false);
                          timer.SetEnabled(true);
                        },
                        {0, 0, 1}},
        TimerChangeCase{"Disable", [](TTimer& timer) { timer.SetEnabled(false); }, {0, 0, 0}},
        TimerChangeCase{"IntervalZero", [](TTimer& timer) { timer.SetInterval(0); }, {0, 0, 0}}),
    CaseName<TimerChangeCase>);

TEST_F(MessageQueue, TimersFireOnlyAfterThePostedMessages) {
  std::vector<std::string> order;
  TTestWindow* windowPtr = nullptr;
  TTestWindow window([&](uint32_t msg, WPARAM, LPARAM) { order.push_back("msg" + std::to_string(msg)); });
  windowPtr = &window;
  TTimer first;
  TTimer second;
  first.SetInterval(100);
  second.SetInterval(200);
  first.OnTimer = [&] {
    order.push_back("first");
    EXPECT_TRUE(windowPtr->Post(2));  // dispatched before the next timer
  };
  second.OnTimer = [&] { order.push_back("second"); };
  // Both timers are due, at 100 and at 200 ms, and the earlier due time goes first. The queue is
  // looked at again between the two, so msg2 comes before second.
  m_clock.AdvanceMs(300);
  ASSERT_TRUE(window.Post(1));
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(order, (std::vector<std::string>{"msg1", "first", "msg2", "second"}));
}

struct StopOtherCase {
  const char* name;
  bool destroy;  // else disable
};

class TimerStoppedByAnother : public MessageQueue, public ::testing::WithParamInterface<StopOtherCase> {};

TEST_P(TimerStoppedByAnother, DoesNotFireInTheSamePass) {
  int secondFired = 0;
  auto second = std::make_unique<TTimer>();
  second->SetInterval(200);
  second->OnTimer = [&] { ++secondFired; };
  TTimer first;
  first.SetInterval(100);
  first.OnTimer = [&] {
    // The first timer fires again in the second pass, where resetting the empty pointer or
    // disabling once more has no effect.
    if (GetParam().destroy)
      second.reset();
    else
      second->SetEnabled(false);
  };
  m_clock.AdvanceMs(1000);  // both due; the earlier one runs first
  EXPECT_TRUE(ProcessMessages());
  // Another full second shows that the second timer was stopped and not just put off to the next
  // pass.
  m_clock.AdvanceMs(1000);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(secondFired, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, TimerStoppedByAnother,
                         ::testing::Values(StopOtherCase{"Destroyed", true},
                                           StopOtherCase{"Disabled", false}),
                         CaseName<StopOtherCase>);

TEST_F(MessageQueue, ATimerMayDestroyItselfInItsHandler) {
  int fired = 0;
  auto timer = std::make_unique<TTimer>();
  timer->SetInterval(10);
  timer->OnTimer = [&, captured = std::make_shared<int>(7)] {
    timer.reset();  // destroys the function that is running
    // The captured value is read after the timer is gone, so the dispatcher has to keep the
    // function alive until it returns. Otherwise this would read a destroyed capture instead of
    // the 7.
    fired += *captured;
  };
  m_clock.AdvanceMs(10);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 7);
  EXPECT_EQ(timer, nullptr);
}

TEST_F(MessageQueue, ATimerNeverReentersItsOwnHandler) {
  int fired = 0;
  int firedSeenInside = -1;
  TTimer timer;
  timer.SetInterval(100);
  timer.OnTimer = [&] {
    ++fired;
    m_clock.AdvanceMs(1000);  // due again while its handler runs
    // The nested call finds the timer due but its handler still running, and passes it over. After
    // the handler returns, the outer call does not fire it a second time either.
    EXPECT_TRUE(ProcessMessages());
    firedSeenInside = fired;
  };
  m_clock.AdvanceMs(100);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(firedSeenInside, 1);
  EXPECT_EQ(fired, 1);  // and once per call
}

TEST_F(MessageQueue, TimersFireInsideAHandlersNestedDispatch) {
  int fired = 0;
  int firedSeenInside = -1;
  TTimer timer;
  timer.SetInterval(100);
  timer.OnTimer = [&] { ++fired; };
  TTestWindow window([&](uint32_t, WPARAM, LPARAM) {
    m_clock.AdvanceMs(100);
    EXPECT_TRUE(ProcessMessages());  // as a modal loop would
    firedSeenInside = fired;
  });
  ASSERT_TRUE(window.Post(1));
  EXPECT_TRUE(ProcessMessages());
  // The timer fires in the nested call, and its new interval starts there, so the outer call finds
  // it no longer due.
  EXPECT_EQ(firedSeenInside, 1);
  EXPECT_EQ(fired, 1);
}

TEST_F(MessageQueue, QuitEndsTheLoopAfterThePostedMessagesAndStopsTimers) {
  int fired = 0;
  TTimer timer;
  timer.SetInterval(10);
  timer.OnTimer = [&] { ++fired; };
  TTestWindow window;
  ASSERT_TRUE(window.Post(1));
  PostQuitMessage(7);
  // Posted after the quit and still delivered, since the quit waits until the queue is empty.
  ASSERT_TRUE(window.Post(2));
  m_clock.AdvanceMs(10);
  EXPECT_FALSE(ProcessMessages());
  EXPECT_EQ(window.received.size(), 2u);
  // The timer is due but held back while the quit waits. It gets its one firing after
  // RunMessageLoop has taken the quit.
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(ProcessMessages());  // the quit stays until the loop takes it
  EXPECT_EQ(RunMessageLoop(), 7);
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(fired, 1);
}

// Every message posted before the quit is dispatched before the loop ends, however the quit
// races with the loop's look at an empty queue.
TEST_F(MessageQueue, RunMessageLoopDispatchesEverythingPostedBeforeTheQuit) {
  constexpr int kRounds = 100;
  constexpr int kPerRound = 20;
  TScopedClock real(SystemClock());
  TTestWindow window;
  for (int round = 0; round < kRounds; ++round) {
    std::thread poster([&] {
      for (int i = 0; i < kPerRound; ++i) {
        EXPECT_TRUE(window.Post(1, 0, i));
        // The pauses move with the round, after messages 0, 5, 10 and 15 in round 0 and after 1,
        // 6, 11 and 16 in round 1, so the loop meets an empty queue at varying points.
        if (i % 5 == round % 5) std::this_thread::yield();
      }
      // The round number as exit code ties the loop's result to this round's quit.
      PostQuitMessage(round);
    });
    EXPECT_EQ(RunMessageLoop(), round);
    poster.join();
    // The window lives through all rounds, so the count adds up: after round 2 it is 3 * 20 = 60.
    ASSERT_EQ(window.received.size(), static_cast<size_t>((round + 1) * kPerRound)) << "round " << round;
    EXPECT_EQ(window.received.back().lParam, kPerRound - 1);
  }
}

TEST_F(MessageQueue, AQuitStaysVisibleToAnOutsideLoopWhenAWindowIsDestroyed) {
  auto window = std::make_unique<TTestWindow>();
  ASSERT_TRUE(window->Post(1));
  PostQuitMessage(5);
  window.reset();  // drops the message, not the quit's wake-up
  // An outside loop that sleeps on the descriptor would otherwise not learn of the quit.
  EXPECT_TRUE(FdReadable(MessageQueueFd()));
  EXPECT_FALSE(ProcessMessages());
  EXPECT_EQ(RunMessageLoop(), 5);
}

// --- WaitDispatching and the descriptor

TEST_F(MessageQueue, WaitDispatchingTimesOutOnTheRealClock) {
  TScopedClock real(SystemClock());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitDispatching([] { return false; }, 50));
  // A wait that starts at 10.9 ms reads 10 and ends when the clock reads 60, after only 49.1 real
  // milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 49ms);  // whole milliseconds of Clock()
  // The condition is tested before the time-out, so even a time-out of 0 succeeds when it already
  // holds.
  EXPECT_TRUE(WaitDispatching([] { return true; }, 0));
}

TEST_F(MessageQueue, WaitDispatchingTimesOutOnTheManualClock) {
  int dispatched = 0;
  TTestWindow window([&](uint32_t, WPARAM, LPARAM) {
    ++dispatched;
    // This is the only thing that moves the clock, so the wait has to look at the time again after
    // dispatching, and it then finds its 3000 ms used up.
    m_clock.AdvanceMs(3000);  // what a long synchronous call inside a handler would do
  });
  ASSERT_TRUE(window.Post(1));
  EXPECT_FALSE(WaitDispatching([] { return false; }, 3000));
  EXPECT_EQ(dispatched, 1);
}

// A timer whose handler waits while dispatching stays due for the whole wait; the wait must sleep.
TEST_F(MessageQueue, WaitDispatchingInsideADueTimerDoesNotSpin) {
  TScopedClock real(SystemClock());
  uint64_t cpuMs = 0;
  bool ran = false;
  TTimer timer;
  timer.SetInterval(5);
  timer.OnTimer = [&] {
    // The timer comes due every 5 ms and may fire again before the outer wait sees ran, which
    // would start a second long wait.
    if (ran) return;
    const uint64_t before = ThreadCpuMs();
    EXPECT_FALSE(WaitDispatching([] { return false; }, 300));
    cpuMs = ThreadCpuMs() - before;
    ran = true;
  };
  EXPECT_TRUE(WaitDispatching([&] { return ran; }, 10000));
  // A spinning wait would use close to 300 ms of CPU time. Half of that leaves room for a slow
  // machine.
  EXPECT_LT(cpuMs, 150u) << "the wait spun";
}

TEST_F(MessageQueue, DescriptorIsReadableWhileSomethingWaits) {
  const int fd = MessageQueueFd();
  // The descriptor stays the same between calls, so an outside loop can register it once.
  EXPECT_EQ(fd, MessageQueueFd());
  EXPECT_FALSE(FdReadable(fd));
  TTestWindow window;
  std::thread poster([&] {
    // The delay gives the main thread time to be inside poll before the post comes.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(window.Post(1));
  });
  EXPECT_TRUE(FdReadable(fd, 60'000));  // a post from another thread wakes a sleeping loop
  poster.join();
  EXPECT_TRUE(ProcessMessages());
  EXPECT_FALSE(FdReadable(fd));

  PostQuitMessage(0);
  EXPECT_TRUE(FdReadable(fd));
  EXPECT_FALSE(ProcessMessages());
  // The call that returned false ends the readiness but not the quit, which RunMessageLoop still
  // takes below.
  EXPECT_FALSE(FdReadable(fd));  // a loop that ignores the quit does not spin
  EXPECT_EQ(RunMessageLoop(), 0);

  {  // a due timer makes it readable on the real clock
    TScopedClock real(SystemClock());
    int fired = 0;
    TTimer timer;
    // The timer is made and set under the system clock, so its due time is on the same scale as
    // the clock that is in force when it is checked.
    timer.SetInterval(20);
    timer.OnTimer = [&] { ++fired; };
    // Nobody calls ProcessMessages during this wait, so the descriptor has to become readable by
    // itself when the timer is due.
    EXPECT_TRUE(FdReadable(fd, 60'000));
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(fired, 1);
    timer.SetEnabled(false);
    // Another 20 ms may have passed before the timer was disabled, and this call clears what that
    // left on the descriptor.
    EXPECT_TRUE(ProcessMessages());
  }
  EXPECT_FALSE(FdReadable(fd));
}

}  // namespace
}  // namespace Platform
