// A tree rebuild that runs at once or 100 ms later, so that a burst of changes costs one rebuild.
//
// Request starts the delay and remembers the root list and the wanted type; while a request is
// pending, further requests are refused with TREE_UNDER_PROCESSING and change nothing (the first
// request wins). When the delay has passed (a main-thread timer, Platform/pfMessageQueue.h), the
// rebuild runs once with the remembered list, and the pending window messages are dispatched.
//
// The root list is held by address: the caller keeps it alive until the rebuild has run or this
// object is gone; it may change in between, and the rebuild sees it as it is then.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/pfMessageQueue.h"

inline constexpr int TREE_UNDER_PROCESSING = 15430;  // "Under processing" (INW)

class TDeferredRebuild {
 public:
  static constexpr uint32_t DELAY_MS = 100;
  using TRebuild = std::function<void(const std::vector<uint32_t>& rootIds, int32_t wantedType)>;

  explicit TDeferredRebuild(TRebuild rebuild);
  TDeferredRebuild(const TDeferredRebuild&) = delete;
  TDeferredRebuild& operator=(const TDeferredRebuild&) = delete;

  // 0, or TREE_UNDER_PROCESSING when a request is already pending. rootIds must not be null.
  [[nodiscard]] int Request(const std::vector<uint32_t>* rootIds, int32_t wantedType);
  [[nodiscard]] bool Pending() const noexcept { return m_timer.Enabled(); }

 private:
  void OnRebuildTimer();

  const TRebuild m_rebuild;
  Platform::TTimer m_timer;
  const std::vector<uint32_t>* m_rootIds = nullptr;  // not owned
  int32_t m_wantedType = 0;
};
