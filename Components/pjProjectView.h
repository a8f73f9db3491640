// TProjectInterface: the project view, an item tree panel and the property pages joined into one
// interface for a set of root items.
//
// Selecting an item in the tree shows that item's property page (the pages of the last selection
// are removed first); a change of the active page by the user selects the item's node. The view
// owns both panels and its list of root ids; the root items themselves stay their caller's.
//
// Items can be destroyed at any time by the item tree (a project closed, an item deleted). The
// view watches the root items and the item whose page it shows (Support/pjProjectPages.h): a page
// is emptied and removed before its item's memory goes, and a root that goes leaves the root list
// and the tree is rebuilt 100 ms later without it.
//
// Main (GUI) thread only.
#pragma once

#include <QIcon>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Components/pjPropertyPanel.h"
#include "Components/tpTreeviewPanel.h"
#include "Platform/pfMessageQueue.h"
#include "Support/pjProjectPages.h"

class TCustomXItem;
class TDynamicPViewEditor;

class TProjectInterface {
 public:
  // The panels go into treeParent and pageParent (either may be null: no such panel);
  // ownerWindow receives the messages of both panels.
  TProjectInterface(Platform::HWND ownerWindow, QWidget* treeParent, QWidget* pageParent);
  ~TProjectInterface();  // CloseView
  TProjectInterface(const TProjectInterface&) = delete;
  TProjectInterface& operator=(const TProjectInterface&) = delete;

  // Called after an item's editor was made, before the item is bound to it.
  std::function<void(TDynamicPViewEditor* editor, uint32_t itemId)> OnEditorCreated;

  // The node images, by image index; set before the first AddRootItem.
  void SetImages(std::vector<QIcon> images) { m_images = std::move(images); }

  // -1 without any parent. An item (null adds none) goes to the end of the root list; the panels
  // are made on the first call. 0.
  int AddRootItem(TCustomXItem* item);
  // -1 with an empty root list. With a tree: a rebuild 100 ms later that selects the first node
  // of the wanted type, which shows its page (0, or TREE_UNDER_PROCESSING while one is pending).
  // Without one: SelectItemOfType.
  int RefreshView(int32_t wantedType);
  // Shows the page of the first root item of the type: its result, or -1 when there is none or
  // no property panel.
  int SelectItemOfType(int32_t type);
  // Frees both panels (the pages first) and empties the root list. The root items stay.
  void CloseView();

  [[nodiscard]] TTreeviewPanel* TreePanel() const { return m_treePanel; }
  [[nodiscard]] TPropertyPanel* PropertyPanel() const { return m_propertyPanel.get(); }
  [[nodiscard]] const std::vector<uint32_t>& RootItems() const noexcept { return m_rootIds; }
  [[nodiscard]] uint32_t CurrentItemId() const noexcept { return m_currentItemId; }  // 0: none

 private:
  void OnTreeSelectionChanged(uint32_t itemId);
  TDynamicPViewEditor* CreateItemEditor(QWidget* sheet, uint32_t itemId);
  void OnPageChanged(TDynamicPViewEditor* editor, TCustomXItem* item);
  void ItemDestroying(uint32_t itemId);
  [[nodiscard]] bool IsRoot(uint32_t itemId) const;

  const Platform::HWND m_ownerWindow;
  QPointer<QWidget> m_treeParent;
  QPointer<QWidget> m_pageParent;
  std::vector<uint32_t> m_rootIds;       // held by the tree's deferred rebuild by address
  QPointer<TTreeviewPanel> m_treePanel;  // owned; its parent may delete it first
  std::unique_ptr<TPropertyPanel> m_propertyPanel;
  std::vector<QIcon> m_images;
  bool m_shared = false;         // the root items belong to the caller
  uint32_t m_currentItemId = 0;  // the item whose page the last tree selection showed
  TItemDestroyWatch m_watch{[this](uint32_t itemId) { ItemDestroying(itemId); }};
};
