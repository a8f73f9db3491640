// Events, semaphores, waitable timers and the waits: lost wake-ups, consumption, lowest index first,
// the maximum count, timers that pile up, and signals taken by another thread between poll and take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/pfSync.h"

namespace Platform {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Waits (really) until cond() holds, at most 20 s; for results that other threads produce.
template <typename Cond>
bool Eventually(Cond cond) {
  const auto end = SteadyClock::now() + 20s;
  while (!cond()) {
    if (SteadyClock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

uint32_t Wait(std::initializer_list<TWaitableObject*> objects, uint32_t timeoutMs) {
  std::vector<TWaitableObject*> list(objects);
  return WaitForMultipleObjects(list, timeoutMs);
}

// --- Events

struct EventCase {
  bool manualReset;
  bool setBeforeWait;  // else initially set
  bool staysSetAfterWait;
};

class EventSetBeforeWait : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventSetBeforeWait, IsNotLostAndIsConsumedOnlyWhenAutoReset) {
  const EventCase c = GetParam();
  TEvent event(c.manualReset, !c.setBeforeWait);
  if (c.setBeforeWait) {
    event.Set();
    event.Set();  // a second Set of a set event changes nothing
  }
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(Readable(event.Fd()));
  EXPECT_EQ(event.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.IsSet(), c.staysSetAfterWait);
  EXPECT_EQ(Readable(event.Fd()), c.staysSetAfterWait);
  EXPECT_EQ(event.WaitFor(0), c.staysSetAfterWait ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(Readable(event.Fd()));
  EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventSetBeforeWait,
                         ::testing::Values(EventCase{false, true, false}, EventCase{false, false, false},
                                           EventCase{true, true, true}, EventCase{true, false, true}));

TEST(Event, AutoResetWakesExactlyOneOfTwoWaiters) {
  TEvent event(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      if (event.WaitFor(10000) == WAIT_OBJECT_0) woken.fetch_add(1);
    });
  std::this_thread::sleep_for(20ms);  // lets both block (the test holds either way)
  event.Set();
  ASSERT_TRUE(Eventually([&] { return woken.load() == 1; }));
  EXPECT_FALSE(event.IsSet());  // taken by one waiter; a second Set is left for the other
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  TEvent event(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (event.WaitFor(10000) == WAIT_OBJECT_0) woken.fetch_add(1);
    });
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  EXPECT_TRUE(event.IsSet());
}

TEST(Event, WaitTimesOutNoEarlierThanAsked) {
  TEvent event(false, false);
  const auto start = SteadyClock::now();
  EXPECT_EQ(event.WaitFor(40), WAIT_TIMEOUT);
  EXPECT_GE(SteadyClock::now() - start, 40ms);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
  TEvent event(false, false);
  int payload = 0;
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    payload = 42;
    event.Set();
  });
  EXPECT_EQ(event.WaitFor(10000), WAIT_OBJECT_0);
  EXPECT_EQ(payload, 42);  // the wait orders what the setter wrote before Set
  setter.join();
}

// --- Semaphores

struct ReleaseCase {
  int32_t initial, maximum, release;
  bool ok;
  int32_t countAfter;
};

class SemaphoreRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(SemaphoreRelease, EnforcesTheMaximumAndChangesNothingOnFailure) {
  const ReleaseCase c = GetParam();
  TSemaphore sem(c.initial, c.maximum);
  int32_t previous = -7;
  EXPECT_EQ(sem.Release(c.release, &previous), c.ok);
  EXPECT_EQ(previous, c.ok ? c.initial : -7);
  EXPECT_EQ(sem.Count(), c.countAfter);
  EXPECT_EQ(Readable(sem.Fd()), c.countAfter > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SemaphoreRelease,
                         ::testing::Values(ReleaseCase{0, 1, 1, true, 1},    // to the maximum
                                           ReleaseCase{1, 1, 1, false, 1},   // past it
                                           ReleaseCase{0, 5, 6, false, 0},   // one release past it
                                           ReleaseCase{2, 5, 3, true, 5},    //
                                           ReleaseCase{0, 5, 0, false, 0},   // nothing to add
                                           ReleaseCase{0, 5, -1, false, 0},  //
                                           ReleaseCase{0, 1'000'000, 1'000'000, true, 1'000'000},
                                           ReleaseCase{1, INT32_MAX, INT32_MAX, false, 1}));  // no overflow

TEST(Semaphore, EachWaitTakesOneCountAndDrainTakesTheRest) {
  TSemaphore sem(0, 100);
  ASSERT_TRUE(sem.Release(3));
  EXPECT_EQ(sem.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_EQ(sem.Count(), 2);
  EXPECT_EQ(sem.Drain(), 2);
  EXPECT_EQ(sem.Count(), 0);
  EXPECT_FALSE(Readable(sem.Fd()));
  EXPECT_EQ(sem.WaitFor(0), WAIT_TIMEOUT);
  EXPECT_EQ(sem.Drain(), 0);
  ASSERT_TRUE(sem.Release());  // usable again after a drain
  EXPECT_EQ(sem.WaitFor(0), WAIT_OBJECT_0);
}

// The wake of a release written after the releaser dropped its lock, raced by takes: the count is
// never lost, and a wake that lands after the count was taken leaves the descriptor readable only
// until the next wait, which takes nothing.
TEST(Semaphore, WakeWrittenAfterATakeIsNeitherLostNorLeftStanding) {
  TSemaphore sem(0, 10);
  bool wakeDue = false;
  ASSERT_TRUE(sem.ReleaseDeferringWake(1, wakeDue));
  EXPECT_TRUE(wakeDue);
  EXPECT_TRUE(sem.LooksSignalled());
  EXPECT_TRUE(sem.TryAcquire());  // taken before the wake was written
  sem.WakeWaiter();
  EXPECT_TRUE(Readable(sem.Fd()));
  EXPECT_EQ(sem.WaitFor(0), WAIT_TIMEOUT);
  EXPECT_FALSE(Readable(sem.Fd()));

  // A release while the wake of the one before is still on its way writes none of its own.
  ASSERT_TRUE(sem.ReleaseDeferringWake(1, wakeDue));
  ASSERT_TRUE(wakeDue);
  EXPECT_TRUE(sem.TryAcquire());
  bool secondDue = true;
  ASSERT_TRUE(sem.ReleaseDeferringWake(2, secondDue));
  EXPECT_FALSE(secondDue);
  sem.WakeWaiter();  // the first one's, late
  EXPECT_TRUE(Readable(sem.Fd()));
  EXPECT_EQ(sem.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_EQ(sem.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_FALSE(Readable(sem.Fd()));
  EXPECT_EQ(sem.WaitFor(0), WAIT_TIMEOUT);
}

TEST(Semaphore, ImpossibleCountsAreRejected) {
  EXPECT_THROW(TSemaphore(2, 1), std::invalid_argument);
  EXPECT_THROW(TSemaphore(-1, 1), std::invalid_argument);
  EXPECT_THROW(TSemaphore(0, 0), std::invalid_argument);
}

// Many waiters race for each count: every count is taken exactly once, none is invented.
TEST(Semaphore, WaitersRacingForCountsTakeEachExactlyOnce) {
  constexpr int kCounts = 4000;
  TSemaphore sem(0, kCounts);
  TEvent stop(true, false);
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i)
    waiters.emplace_back([&] {
      for (;;) {
        const uint32_t r = Wait({&sem, &stop}, 10000);
        if (r == WAIT_OBJECT_0) {
          taken.fetch_add(1);
        } else {
          EXPECT_EQ(r, WAIT_OBJECT_0 + 1);
          return;
        }
      }
    });
  std::thread releaser([&] {
    for (int i = 0; i < kCounts; ++i) EXPECT_TRUE(sem.Release());
  });
  releaser.join();
  EXPECT_TRUE(Eventually([&] { return taken.load() >= kCounts; }));
  stop.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(taken.load(), kCounts);
  EXPECT_EQ(sem.Count(), 0);
}

TEST(Event, AutoResetRacedByManyWaitersIsReportedOncePerSet) {
  constexpr int kSets = 300;
  TEvent event(false, false);
  TEvent stop(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      while (Wait({&stop, &event}, 10000) == WAIT_OBJECT_0 + 1) woken.fetch_add(1);
    });
  for (int i = 0; i < kSets; ++i) {
    event.Set();
    if (!Eventually([&] { return woken.load() >= i + 1; }) || woken.load() > i + 1) break;
  }
  stop.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), kSets);
}

// --- Waits on several objects

TEST(WaitForMultipleObjects, ReportsLowestIndexFirstAndConsumesPerKind) {
  TEvent manual(true, true);
  TEvent autoEvent(false, true);
  TSemaphore sem(2, 10);
  TWaitableTimer timer;
  ASSERT_TRUE(timer.Set(0, 0));
  ASSERT_TRUE(Eventually([&] { return Readable(timer.Fd()); }));

  // The auto-reset event, the semaphore's two counts and the timer are each reported once, in order.
  EXPECT_EQ(Wait({&autoEvent, &sem, &timer}, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Wait({&autoEvent, &sem, &timer}, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(Wait({&autoEvent, &sem, &timer}, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(Wait({&autoEvent, &sem, &timer}, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(Wait({&autoEvent, &sem, &timer}, 0), WAIT_TIMEOUT);

  // A set manual-reset event of lower index wins every time and stays set.
  ASSERT_TRUE(sem.Release());
  EXPECT_EQ(Wait({&manual, &sem}, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Wait({&manual, &sem}, 0), WAIT_OBJECT_0);
  EXPECT_EQ(sem.Count(), 1);
  EXPECT_EQ(Wait({&sem, &manual}, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Wait({&sem, &manual}, 0), WAIT_OBJECT_0 + 1);
}

TEST(WaitForMultipleObjects, RejectsBadArguments) {
  TEvent event(true, true);
  EXPECT_EQ(WaitForMultipleObjects({}, 0), WAIT_FAILED);
  EXPECT_EQ(Wait({&event, nullptr}, 0), WAIT_FAILED);
  std::vector<TWaitableObject*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &event);
  EXPECT_EQ(WaitForMultipleObjects(tooMany, 0), WAIT_FAILED);
  tooMany.pop_back();
  EXPECT_EQ(WaitForMultipleObjects(tooMany, 0), WAIT_OBJECT_0);
}

TEST(WaitForObjectsAndDescriptors, ReportsObjectsBeforeDescriptors) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
  TEvent event(false, false);
  std::array<TWaitableObject*, 1> objects{&event};
  std::array<TPollDescriptor, 2> descriptors{TPollDescriptor{-1, POLLIN, 0},
                                             TPollDescriptor{pair[0], POLLIN, 0}};

  EXPECT_EQ(WaitForObjectsAndDescriptors(objects, descriptors, 0), WAIT_TIMEOUT);
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  EXPECT_EQ(WaitForObjectsAndDescriptors(objects, descriptors, 10000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(descriptors[0].revents, 0);
  EXPECT_NE(descriptors[1].revents & POLLIN, 0);

  event.Set();
  EXPECT_EQ(WaitForObjectsAndDescriptors(objects, descriptors, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(WaitForObjectsAndDescriptors({}, descriptors, 0), WAIT_OBJECT_0);  // descriptors alone

  ::close(pair[1]);  // a hang-up is reported as well
  char buffer[4];
  ASSERT_EQ(::read(pair[0], buffer, sizeof buffer), 1);
  EXPECT_EQ(WaitForObjectsAndDescriptors(objects, descriptors, 10000), WAIT_OBJECT_0 + 1);
  EXPECT_NE(descriptors[1].revents & (POLLIN | POLLHUP), 0);
  ::close(pair[0]);
}

// A signal that interrupts the wait neither ends it nor loses the event.
TEST(WaitForMultipleObjects, SurvivesInterruptingSignals) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the poll does return EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  TEvent event(false, false);
  std::atomic<bool> waiting{false};
  std::atomic<uint32_t> result{WAIT_FAILED - 1};
  std::thread waiter([&] {
    waiting = true;
    result = event.WaitFor(INFINITE);
  });
  ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(5ms);
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
  }
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(result.load(), WAIT_FAILED - 1);  // still waiting
  event.Set();
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

// --- Waitable timers

TEST(WaitableTimer, DueTimeZeroFiresAtOnceAndOneShotFiresOnce) {
  TWaitableTimer timer;
  EXPECT_EQ(timer.WaitFor(0), WAIT_TIMEOUT);  // not armed
  ASSERT_TRUE(timer.Set(0, 0));
  EXPECT_EQ(timer.WaitFor(5000), WAIT_OBJECT_0);
  EXPECT_EQ(timer.WaitFor(30), WAIT_TIMEOUT);
}

// Several periods pass untaken; then one take gets them all and a second take gets nothing. The
// second take is judged only when no expiry can have fallen between the two takes: expiries come
// at arm time + 1 ms + k periods, and the arm time is known to lie between two clock readings.
TEST(WaitableTimer, PeriodicTimerDoesNotPileUp) {
  constexpr auto kPeriod = 40ms;
  TWaitableTimer timer;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const auto armedAfter = SteadyClock::now();
    ASSERT_TRUE(timer.Set(1, static_cast<uint32_t>(kPeriod.count())));
    const auto armedBefore = SteadyClock::now();
    std::this_thread::sleep_for(kPeriod * 6);  // lets several periods pass untaken
    const auto start = SteadyClock::now();
    const bool first = timer.TryAcquire();
    const bool second = timer.TryAcquire();
    const auto end = SteadyClock::now();
    // The first expiry that could come at or after start: does it come before end?
    const auto earliest = armedAfter + 1ms;
    const auto latest = armedBefore + 1ms;
    const auto periods = (start - latest + kPeriod - 1ns) / kPeriod;  // rounded up, may be negative
    const auto boundaryFrom = earliest + std::max<int64_t>(periods, 0) * kPeriod;
    if (boundaryFrom <= end) continue;  // an expiry may lie between the takes: inconclusive
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(timer.WaitFor(5000), WAIT_OBJECT_0);  // and the next period still comes
    return;
  }
  FAIL() << "no attempt had its two takes between two expiries";
}

TEST(WaitableTimer, RearmingOrCancellingDropsAnUntakenExpiry) {
  TWaitableTimer timer;
  ASSERT_TRUE(timer.Set(0, 0));
  ASSERT_TRUE(Eventually([&] { return Readable(timer.Fd()); }));
  ASSERT_TRUE(timer.Set(60'000, 0));
  EXPECT_EQ(timer.WaitFor(0), WAIT_TIMEOUT);

  ASSERT_TRUE(timer.Set(0, 0));
  ASSERT_TRUE(Eventually([&] { return Readable(timer.Fd()); }));
  timer.Cancel();
  EXPECT_EQ(timer.WaitFor(0), WAIT_TIMEOUT);
}

TEST(WaitableObjects, DescriptorsAreNonBlockingAndCloseOnExec) {
  std::vector<std::unique_ptr<TWaitableObject>> objects;
  objects.push_back(std::make_unique<TEvent>(false, false));
  objects.push_back(std::make_unique<TEvent>(true, true));
  objects.push_back(std::make_unique<TSemaphore>(0, 1));
  objects.push_back(std::make_unique<TWaitableTimer>());
  for (const auto& object : objects) {
    EXPECT_NE(::fcntl(object->Fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(object->Fd(), F_GETFL) & O_NONBLOCK, 0);
  }
}

// --- Critical sections

// The analysis cannot follow re-entry or a try-enter in a lambda; these helpers own up to it.
bool TryEnterAndLeave(TCriticalSection& cs) NO_THREAD_SAFETY_ANALYSIS {
  if (!cs.TryEnter()) return false;
  cs.Leave();
  return true;
}

bool EnterTwiceThenAskAnotherThread(TCriticalSection& cs) NO_THREAD_SAFETY_ANALYSIS {
  cs.Enter();
  cs.Enter();
  const bool again = TryEnterAndLeave(cs);
  cs.Leave();
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = TryEnterAndLeave(cs); });
  other.join();
  cs.Leave();
  return again && !otherGotIt;
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  TCriticalSection cs;
  EXPECT_TRUE(EnterTwiceThenAskAnotherThread(cs));
  EXPECT_TRUE(EnterTwiceThenAskAnotherThread(cs));  // left as often as entered
}

}  // namespace
}  // namespace Platform
