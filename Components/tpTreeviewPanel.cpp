/*
 * Turns selection changes and key presses in the tree into messages posted to the owner window.
 * Each selection signal leads to UpdateSelection, which limits the selection to siblings, compares
 * it with the recorded one and reports the difference. Key presses are first translated into a
 * command, which may post a message, run the message queue or start a label edit; what is left
 * goes to the hook and the base view. Commands read the recorded selection, so it has to be kept
 * up to date.
 */
#include "Components/tpTreeviewPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <unordered_set>

#include "Components/qcConvert.h"
#include "Support/suWindowMessages.h"
#include "Support/tvTreeKeys.h"
#include "Support/xiItemTypes.h"

TTreeviewPanel::TTreeviewPanel(QWidget* parent, Platform::HWND ownerWindow, std::vector<QIcon> images)
    : TTreePanel(parent), m_ownerWindow(ownerWindow) {
  SetImages(std::move(images));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &TTreeviewPanel::UpdateSelection);
}

// The 64-bit result keeps -1 distinct from every 32-bit item id.
int64_t TTreeviewPanel::SelectedItemId() const {
  const PanelDataInfoStruct* record = SelectedNodeData();
  return record == nullptr ? -1 : static_cast<int64_t>(record->itemId);
}

int32_t TTreeviewPanel::SelectedItemType() const {
  const PanelDataInfoStruct* record = SelectedNodeData();
  return record == nullptr ? ITEM_TYPE_NONE : record->type;
}

// Example: the record holds 3, 5 and the selected nodes are 7, 5, 9 with 7 current. 5 is kept
// first, 7 and 9 follow in tree order, then 7 rotates to the end, giving 5, 9, 7.
std::vector<uint32_t> TTreeviewPanel::SelectedIdsInOrder() const {
  std::unordered_set<uint32_t> selected;
  for (const QTreeWidgetItem* node : selectedItems())
    if (const PanelDataInfoStruct* record = NodeData(node)) selected.insert(record->itemId);
  std::vector<uint32_t> ids;
  // erase both tests for the id and removes it, so only newly selected ids remain for the tree
  // walk.
  for (const uint32_t id : m_selection.Current())
    if (selected.erase(id) != 0) ids.push_back(id);
  const size_t firstNew = ids.size();
  for (QTreeWidgetItemIterator it(const_cast<TTreeviewPanel*>(this), QTreeWidgetItemIterator::Selected); *it;
       ++it)
    if (const PanelDataInfoStruct* record = NodeData(*it);
        record != nullptr && selected.count(record->itemId) != 0)
      ids.push_back(record->itemId);
  if (const PanelDataInfoStruct* current = NodeData(currentItem())) {
    // The search starts at the new ids, so a current node that was already selected keeps its
    // place.
    const auto it = std::find(ids.begin() + static_cast<ptrdiff_t>(firstNew), ids.end(), current->itemId);
    if (it != ids.end()) std::rotate(it, it + 1, ids.end());
  }
  return ids;
}

void TTreeviewPanel::KeepSiblingsOfCurrent() {
  QTreeWidgetItem* current = currentItem();
  if (current == nullptr || !current->isSelected()) {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return;
    current = selected.first();
  }
  // Top-level nodes all have a null parent and so count as siblings. The loop runs over a copy of
  // the list, which deselecting does not disturb.
  for (QTreeWidgetItem* node : selectedItems())
    if (node->parent() != current->parent()) node->setSelected(false);
}

void TTreeviewPanel::UpdateSelection() {
  // The changes made here raise the selection signal again; those runs have nothing to add.
  if (m_updating) return;
  m_updating = true;
  KeepSiblingsOfCurrent();
  const TTreeSelection::TChange change =
      m_selection.Update(SelectedIdsInOrder(), [this](uint32_t id) { return FindNodeData(id) != nullptr; });
  for (const uint32_t id : change.deselected) {
    // The lookup needs no null check because the filter given to Update limits the deselected ids
    // to those that still have a node.
    FindNodeData(id)->node->setSelected(false);
    Post(WindowMessages::WMS_ITEM_DESELECTED, 0, static_cast<Platform::LPARAM>(id));
  }
  // Cleared before OnSelect runs, so a selection change made by that callback is processed by its
  // own run instead of being ignored.
  m_updating = false;
  for (const uint32_t id : change.selected) {
    Post(WindowMessages::WMS_ITEM_SELECTED, 0, static_cast<Platform::LPARAM>(id));
    if (OnSelect) OnSelect(id);
  }
}

void TTreeviewPanel::Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const {
  (void)Platform::PostMessage(m_ownerWindow, msg, wParam, lParam);
}

void TTreeviewPanel::keyPressEvent(QKeyEvent* event) {
  const TKeyCode key = VirtualKeyOf(*event);
  const TShiftState shift = ShiftStateOf(event->modifiers());
  const TTreeKeyCommand command = TreeKeyCommand(key, shift, IsEditing(), SelectedItemId());
  if (command.msg != 0) {
    const Platform::WPARAM wParam =
        command.withSelection ? NewPostedSelection(m_selection.Current()) : command.wParam;
    // The receiver normally frees the copied ids. If posting fails nobody will receive them, so
    // they are taken back here.
    if (!Platform::PostMessage(m_ownerWindow, command.msg, wParam, command.lParam) && command.withSelection)
      (void)TakePostedSelection(wParam);
  }
  if (command.processMessages) {
    // Handlers run inside ProcessMessages and may delete this panel, so no member may be touched
    // until the pointer has been checked.
    const QPointer<TTreeviewPanel> self(this);
    (void)Platform::ProcessMessages();
    if (self.isNull()) return;  // a handler removed the panel
    setFocus();
  }
  if (command.startEdit) {
    // Looked up only now, since the messages processed above may have rebuilt the tree.
    QTreeWidgetItem* node = SelectedNode();
    const PanelDataInfoStruct* record = NodeData(node);
    if (record != nullptr && record->editable) editItem(node, 0);
  }
  event->accept();
  if (command.consumed) return;
  if (OnKeyDownHook) OnKeyDownHook(key, shift);
  // The view's own clipboard copy and label edit key are not this panel's.
  if (command.startEdit || event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Paste))
    return;
  TTreePanel::keyPressEvent(event);
}

void TTreeviewPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // A right click makes the node under the pointer current first, so what follows applies to
    // that node. A click on empty space leaves the current node as it is.
    if (QTreeWidgetItem* node = itemAt(event->position().toPoint())) setCurrentItem(node);
  }
  TTreePanel::mousePressEvent(event);
  // If the signal has already reported the change, this run finds no difference and posts nothing.
  UpdateSelection();
}

void TTreeviewPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  TTreePanel::mouseDoubleClickEvent(event);
  if (OnDblClickHook) OnDblClickHook(this);
}
