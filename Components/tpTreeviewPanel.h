// TTreeviewPanel: the item tree panel that the program places in its window.
//
// A TTreePanel with multiple selection (Ctrl and Shift, over visible nodes, among siblings only: a
// node with another parent starts a new selection), a record of the selection (Support/
// tvTreeSelection.h) and key commands (Support/tvTreeKeys.h). Selection changes and commands go to
// the owner window as posted window messages that carry item ids; the owner decides what a
// command does. WMS_TREE_COPY, WMS_TREE_CUT and WMS_TREE_DELETE carry a heap copy of the selected
// ids that the receiver frees with TakePostedSelection.
//
// Selection order: the nodes that stayed selected keep their order, then the nodes that entered
// follow in tree order, the current node last; so the item that the user clicked is the last one
// reported as selected.
//
// Main (GUI) thread only.
#pragma once

#include <QIcon>
#include <functional>
#include <vector>

#include "Components/tpTreePanel.h"
#include "Platform/pfMessageQueue.h"
#include "Support/tvTreeSelection.h"
#include "Support/xiFieldEditor.h"

class TTreeviewPanel : public TTreePanel {
  Q_OBJECT

 public:
  // ownerWindow receives every message of the panel.
  TTreeviewPanel(QWidget* parent, Platform::HWND ownerWindow, std::vector<QIcon> images);

  // Hooks, each called when set: a key the panel passes on, a double click.
  std::function<void(TKeyCode key, TShiftState shift)> OnKeyDownHook;
  std::function<void(TTreeviewPanel* panel)> OnDblClickHook;
  // Called for each item that entered the selection, after its WMS_ITEM_SELECTED was posted.
  std::function<void(uint32_t itemId)> OnSelect;

  void SelectItem(uint32_t itemId) { SelectItemNode(itemId); }
  [[nodiscard]] int64_t SelectedItemId() const;    // -1 when no node is selected
  [[nodiscard]] int32_t SelectedItemType() const;  // ITEM_TYPE_NONE when no node is selected
  // Compares the selected nodes with the last update: posts WMS_ITEM_DESELECTED for each item that
  // left the selection and still has a node, then WMS_ITEM_SELECTED and OnSelect for each item
  // that entered it.
  void UpdateSelection();
  [[nodiscard]] const TTreeSelection& Selection() const noexcept { return m_selection; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Deselects the selected nodes whose parent is not the current node's.
  void KeepSiblingsOfCurrent();
  void Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const;
  [[nodiscard]] std::vector<uint32_t> SelectedIdsInOrder() const;

  const Platform::HWND m_ownerWindow;
  TTreeSelection m_selection;
  bool m_updating = false;  // UpdateSelection is changing the selection itself
};
