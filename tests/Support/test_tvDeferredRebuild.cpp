// The deferred tree rebuild: one rebuild 100 ms after the first request, later requests refused.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/pfManualClock.h"
#include "Platform/pfMessageQueue.h"
#include "Support/tvDeferredRebuild.h"

namespace {

struct TRun {
  std::vector<uint32_t> roots;
  int32_t wantedType;
};

TEST(DeferredRebuildTest, FirstRequestWinsAndRunsOnceAfterTheDelay) {
  Platform::TManualClock clock;
  Platform::TScopedClock scoped(clock);
  std::vector<TRun> runs;
  TDeferredRebuild rebuild([&](const std::vector<uint32_t>& roots, int32_t type) {
    runs.push_back({roots, type});
  });

  std::vector<uint32_t> first{1, 2};
  const std::vector<uint32_t> second{3};
  EXPECT_EQ(rebuild.Request(&first, 100), 0);
  EXPECT_EQ(rebuild.Request(&second, 1000), TREE_UNDER_PROCESSING);
  EXPECT_TRUE(rebuild.Pending());
  first.push_back(4);  // held by address: the rebuild sees the list as it is when it runs

  clock.AdvanceMs(TDeferredRebuild::DELAY_MS - 1);
  (void)Platform::ProcessMessages();
  EXPECT_TRUE(runs.empty());
  clock.AdvanceMs(1);
  (void)Platform::ProcessMessages();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].roots, (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(runs[0].wantedType, 100);
  EXPECT_FALSE(rebuild.Pending());

  clock.AdvanceMs(10 * TDeferredRebuild::DELAY_MS);
  (void)Platform::ProcessMessages();
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(rebuild.Request(&second, 1000), 0);  // accepted again once the rebuild has run
}

TEST(DeferredRebuildTest, NothingRunsAfterItIsGone) {
  Platform::TManualClock clock;
  Platform::TScopedClock scoped(clock);
  int runs = 0;
  const std::vector<uint32_t> roots{1};
  {
    TDeferredRebuild rebuild([&](const std::vector<uint32_t>&, int32_t) { ++runs; });
    EXPECT_EQ(rebuild.Request(&roots, 0), 0);
  }
  clock.AdvanceMs(TDeferredRebuild::DELAY_MS);
  (void)Platform::ProcessMessages();
  EXPECT_EQ(runs, 0);
}

}  // namespace
