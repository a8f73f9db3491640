/*
 * Delays a tree rebuild by a timer whose enabled state doubles as the mark of a pending request.
 */
#include "Support/tvDeferredRebuild.h"

#include <cassert>
#include <utility>

TDeferredRebuild::TDeferredRebuild(TRebuild rebuild) : m_rebuild(std::move(rebuild)) {
  assert(m_rebuild);
  m_timer.SetEnabled(false);
  m_timer.SetInterval(DELAY_MS);
  m_timer.OnTimer = [this] { OnRebuildTimer(); };
}

int TDeferredRebuild::Request(const std::vector<uint32_t>* rootIds, int32_t wantedType) {
  assert(rootIds != nullptr);
  if (m_timer.Enabled()) return TREE_UNDER_PROCESSING;
  m_rootIds = rootIds;
  m_wantedType = wantedType;
  m_timer.SetEnabled(true);
  return 0;
}

void TDeferredRebuild::OnRebuildTimer() {
  // Stopped before the callback, so the rebuild runs once per request and may itself place a new
  // one.
  m_timer.SetEnabled(false);
  m_rebuild(*m_rootIds, m_wantedType);
  (void)Platform::ProcessMessages();
}
