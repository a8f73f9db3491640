// The system clock and the manual clock that tests put in force instead.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/pfClock.h"
#include "Platform/pfManualClock.h"

namespace Platform {
namespace {

// Two tests read the system clock through Clock(), GetTickCount64 and Sleep, and two put a
// TManualClock in force with a TScopedClock. steady_clock is the independent measure of how much
// real time passed. A TScopedClock takes effect when it is constructed and gives back the clock
// before it when it is destroyed, so scopes have to end in the reverse order of their creation.
TEST(SystemClock, IsInForceByDefaultAndMonotonic) {
  EXPECT_EQ(&Clock(), &SystemClock());
  const uint64_t before = GetTickCount64();
  const auto realBefore = std::chrono::steady_clock::now();
  Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - realBefore, std::chrono::milliseconds(30));
  EXPECT_GE(GetTickCount64() - before, 29u);  // whole milliseconds, truncated
}

TEST(SystemClock, LocalTimeIsInRange) {
  const TLocalTime now = Clock().LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  // The bound is 60 and not 59 because a leap second is a valid reading.
  EXPECT_TRUE(now.second >= 0 && now.second <= 60);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(ManualClock, MovesOnlyWhenToldAndSleepsWithoutWaiting) {
  TManualClock manual(5000);
  {
    TScopedClock scope(manual);
    EXPECT_EQ(&Clock(), &manual);
    EXPECT_EQ(GetTickCount64(), 5000u);
    // The standard library's sleep lets real time pass without going through the clock in force,
    // so the unchanged 5000 shows that the manual clock does not follow real time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(GetTickCount64(), 5000u);
    const auto realBefore = std::chrono::steady_clock::now();
    Sleep(3'600'000);  // an hour, at once
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::minutes(1));
    EXPECT_EQ(GetTickCount64(), 3'605'000u);
    manual.AdvanceMs(10);
    EXPECT_EQ(GetTickCount64(), 3'605'010u);
    // Setting is absolute and may go backwards, here from 3,605,010 to 7, while advancing adds to
    // the current value.
    manual.SetTickMs(7);
    EXPECT_EQ(GetTickCount64(), 7u);

    manual.SetLocalNow(TLocalTime{2031, 12, 31, 23, 59, 58, 999});
    const TLocalTime now = Clock().LocalNow();
    EXPECT_EQ(now.year, 2031);
    EXPECT_EQ(now.month, 12);
    EXPECT_EQ(now.millisecond, 999);
  }
  EXPECT_EQ(&Clock(), &SystemClock());
}

TEST(ManualClock, ScopesNestAndRestoreTheClockBefore) {
  TManualClock outer;
  TManualClock inner;
  TScopedClock outerScope(outer);
  {
    TScopedClock innerScope(inner);
    EXPECT_EQ(&Clock(), &inner);
  }
  EXPECT_EQ(&Clock(), &outer);
}

}  // namespace
}  // namespace Platform
