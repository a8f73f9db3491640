/*
 * Compares the new selection with the last one by striking each id still selected out of
 * m_previous, so that what remains there has left the selection, and then keeps the new list for
 * the next call.
 */
#include "Support/tvTreeSelection.h"

#include <algorithm>

TTreeSelection::TChange TTreeSelection::Update(const std::vector<uint32_t>& selectedIds,
                                               const std::function<bool(uint32_t)>& hasNode) {
  m_current.clear();
  m_newlySelected.clear();
  for (const uint32_t id : selectedIds) {
    const auto it = std::find(m_previous.begin(), m_previous.end(), id);
    if (it != m_previous.end()) {
      // Each match uses up one entry: with 5, 7 before and 7, 9 now, 5 remains as deselected and 9
      // is new.
      m_previous.erase(it);
    } else {
      m_newlySelected.push_back(id);
    }
    m_current.push_back(id);
  }
  TChange change;
  for (const uint32_t id : m_previous) {
    if (hasNode(id)) change.deselected.push_back(id);
  }
  for (const uint32_t id : m_newlySelected) {
    if (m_history.size() == HISTORY_SIZE) m_history.pop_back();
    m_history.push_front(id);
  }
  change.selected = m_newlySelected;
  m_previous = m_current;
  return change;
}
