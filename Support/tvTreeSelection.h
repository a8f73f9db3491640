// The selection record of a tree view panel: which items were selected at the last update, which
// are selected now, which entered the selection, and the history of the last 50 that did.
//
// The panel hands each update the ids of its selected nodes in selection order; the record answers
// which ids left the selection (only those that still have a node are reported) and which entered
// it, and remembers the current selection for the next update.
//
// Main thread only, like the panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class TTreeSelection {
 public:
  static constexpr size_t HISTORY_SIZE = 50;

  struct TChange {
    std::vector<uint32_t> deselected;  // left the selection and still have a node, in the old order
    std::vector<uint32_t> selected;    // entered the selection, in selection order
  };

  // selectedIds: the ids of the selected nodes, in selection order. hasNode tells whether an id
  // has a node now. Each id that entered goes to the front of the history (the oldest entry
  // drops out once 50 are held).
  TChange Update(const std::vector<uint32_t>& selectedIds, const std::function<bool(uint32_t)>& hasNode);

  [[nodiscard]] const std::vector<uint32_t>& Current() const noexcept { return m_current; }
  [[nodiscard]] const std::vector<uint32_t>& NewlySelected() const noexcept { return m_newlySelected; }
  [[nodiscard]] const std::deque<uint32_t>& History() const noexcept { return m_history; }  // newest first

 private:
  std::vector<uint32_t> m_previous;
  std::vector<uint32_t> m_current;
  std::vector<uint32_t> m_newlySelected;
  std::deque<uint32_t> m_history;
};
