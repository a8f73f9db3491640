/*
 * Ties an item tree to property pages so that a selection in either is followed by the other.
 * Items are mostly kept as ids and looked up again on use, since an item may be destroyed at any
 * time. AddRootItem makes the panels and hooks their closures to this class; a tree selection then
 * swaps the pages, a page change selects the node, and ItemDestroying drops an item before its
 * memory goes.
 */
#include "Components/pjProjectView.h"

#include <algorithm>
#include <utility>

#include "Components/peDynamicPView.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"
#include "Support/xiPropertyXItem.h"

TProjectInterface::TProjectInterface(Platform::HWND ownerWindow, QWidget* treeParent, QWidget* pageParent)
    : m_ownerWindow(ownerWindow), m_treeParent(treeParent), m_pageParent(pageParent) {}

TProjectInterface::~TProjectInterface() {
  CloseView();
}

int TProjectInterface::AddRootItem(TCustomXItem* item) {
  if (!m_treeParent && !m_pageParent) return -1;
  if (item != nullptr) {
    m_rootIds.push_back(item->Id());
    m_shared = true;
    m_watch.Watch(item);
  }
  // Made when absent, so later calls just add roots and the first call after CloseView makes the
  // panels again.
  if (m_pageParent && !m_propertyPanel) {
    m_propertyPanel = std::make_unique<TPropertyPanel>(m_ownerWindow, m_pageParent);
    m_propertyPanel->OnCreateEditor = [this](QWidget* sheet, uint32_t itemId) {
      return CreateItemEditor(sheet, itemId);
    };
    m_propertyPanel->OnPageChange = [this](TDynamicPViewEditor* editor, TCustomXItem* changed) {
      OnPageChanged(editor, changed);
    };
  }
  if (m_treeParent && !m_treePanel) {
    m_treePanel = new TTreeviewPanel(m_treeParent, m_ownerWindow, m_images);
    FillParent(m_treeParent, m_treePanel);
    m_treePanel->OnSelect = [this](uint32_t itemId) { OnTreeSelectionChanged(itemId); };
  }
  return 0;
}

int TProjectInterface::RefreshView(int32_t wantedType) {
  if (m_rootIds.empty()) return -1;
  // The tree keeps the address of m_rootIds and reads it when the rebuild runs, so roots added or
  // removed before then are taken into account.
  if (m_treePanel) return m_treePanel->LoadItems(&m_rootIds, wantedType, false);
  return SelectItemOfType(wantedType);
}

int TProjectInterface::SelectItemOfType(int32_t type) {
  if (!m_propertyPanel) return -1;
  for (const uint32_t id : m_rootIds) {
    const TCustomXItem* item = FindItemById(id);
    if (item != nullptr && item->Type() == type) return m_propertyPanel->ShowItemPage(id);
  }
  return -1;
}

void TProjectInterface::CloseView() {
  // The watch goes first so that no ItemDestroying comes in while the panels are taken down.
  m_watch.Clear();
  m_propertyPanel.reset();
  // At once: a rebuild still pending would read the root list.
  delete m_treePanel;
  const std::vector<uint32_t> roots = std::exchange(m_rootIds, {});
  if (!m_shared) {
    for (const uint32_t id : roots) delete FindItemById(id);
  }
  m_currentItemId = 0;
}

void TProjectInterface::OnTreeSelectionChanged(uint32_t itemId) {
  TCustomXItem* item = FindItemById(itemId);
  if (!m_propertyPanel || item == nullptr) return;
  m_propertyPanel->ClearPages();
  // A root stays watched after it loses the selection, as its destruction must still take it off
  // the root list. With root 1 and child 5, going from 5 to 1 unwatches 5, while going back keeps
  // 1.
  if (m_currentItemId != 0 && !IsRoot(m_currentItemId)) m_watch.Unwatch(m_currentItemId);
  m_currentItemId = itemId;
  m_watch.Watch(item);
  (void)m_propertyPanel->AddItemPage(item->Type(), itemId);
  (void)m_propertyPanel->ActivateItemPage(itemId);
}

TDynamicPViewEditor* TProjectInterface::CreateItemEditor(QWidget* sheet, uint32_t itemId) {
  auto* item = dynamic_cast<TPropertyXItem*>(FindItemById(itemId));
  // Also null for an id without an item; the panel then adds no page.
  if (item == nullptr) return nullptr;
  item->UpdateFieldValues();
  // Binding comes later, in ActivateItemPage, and needs the field table built by then.
  item->BuildFieldTable();
  auto* editor = new TDynamicPViewEditor(sheet);
  if (OnEditorCreated) OnEditorCreated(editor, itemId);
  return editor;
}

void TProjectInterface::OnPageChanged(TDynamicPViewEditor*, TCustomXItem* item) {
  if (item != nullptr && m_treePanel) m_treePanel->SelectItem(item->Id());
}

void TProjectInterface::ItemDestroying(uint32_t itemId) {
  if (m_propertyPanel) m_propertyPanel->RemoveItemPages(itemId);
  if (itemId == m_currentItemId) m_currentItemId = 0;
  const auto root = std::find(m_rootIds.begin(), m_rootIds.end(), itemId);
  if (root == m_rootIds.end()) return;
  m_rootIds.erase(root);
  if (!m_treePanel) return;
  // The tree is rebuilt from the roots left (not now: the item tree is in the middle of a
  // destruction); the first of them is selected, which shows its page.
  const TCustomXItem* first = m_rootIds.empty() ? nullptr : FindItemById(m_rootIds.front());
  (void)m_treePanel->LoadItems(&m_rootIds, first != nullptr ? first->Type() : ITEM_TYPE_NONE, false);
}

bool TProjectInterface::IsRoot(uint32_t itemId) const {
  return std::find(m_rootIds.begin(), m_rootIds.end(), itemId) != m_rootIds.end();
}
