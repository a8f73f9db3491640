/*
 * Passes the main window's project view calls on to a TProjectInterface. Its panels do not exist
 * before the first AddRootItem and stay absent for a null parent, so the methods here check for a
 * null panel.
 */
#include "Components/pjProjectViewAdapter.h"

#include "Support/xiItemTypes.h"

TProjectViewAdapter::TProjectViewAdapter(Platform::HWND ownerWindow, QWidget* treeParent, QWidget* pageParent,
                                         std::vector<QIcon> images,
                                         std::function<void(TDynamicPViewEditor*, uint32_t)> onEditorCreated)
    : m_view(ownerWindow, treeParent, pageParent) {
  m_view.SetImages(std::move(images));
  m_view.OnEditorCreated = std::move(onEditorCreated);
}

void TProjectViewAdapter::SelectItem(uint32_t itemId) {
  if (TTreeviewPanel* tree = m_view.TreePanel()) tree->SelectItem(itemId);
}

// The result is 64 bits wide so that -1, meaning no tree, differs from every 32-bit id.
int64_t TProjectViewAdapter::SelectedItemId() const {
  const TTreeviewPanel* tree = m_view.TreePanel();
  return tree == nullptr ? -1 : tree->SelectedItemId();
}

int32_t TProjectViewAdapter::SelectedItemType() const {
  const TTreeviewPanel* tree = m_view.TreePanel();
  return tree == nullptr ? ITEM_TYPE_NONE : tree->SelectedItemType();
}

int TProjectViewAdapter::RemoveItemPage(int32_t type, uint32_t itemId) {
  TPropertyPanel* pages = m_view.PropertyPanel();
  return pages == nullptr ? -1 : pages->RemovePage(type, itemId);
}
