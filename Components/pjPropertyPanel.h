// TPropertyPanel: the property pages of the project view, a tab control with one page per shown
// item, each page holding that item's editor, an item property view (peDynamicPView.h).
//
// The pages are made by the OnCreateEditor closure; a page exists only with an editor. When the
// user selects another tab, OnPageChange is called with its editor and item and WMS_ITEM_SELECTED
// (the item's id) is posted to the owner window; changes made by the program raise neither.
// A removed page is hidden and deleted once control is back in the event loop, so an editor whose
// own handler is running is neither freed under it nor emptied (its edit completes on its item).
// The pages of an item that is being destroyed are emptied first.
//
// The tab control belongs to the panel and goes with it (or with its parent widget, whichever
// goes first). Main (GUI) thread only.
#pragma once

#include <QPointer>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/pfMessageQueue.h"

class TCustomXItem;
class TDynamicPViewEditor;

// Puts widget into parent's layout (a new one without margins when parent has none), so that it
// fills parent. Nothing for a null parent.
void FillParent(QWidget* parent, QWidget* widget);

struct PropertyPageStruct {
  uint32_t itemId = 0;
  int32_t itemType = 0;
  QPointer<QWidget> sheet;                // the tab page; owned
  TDynamicPViewEditor* editor = nullptr;  // owned, through the page
};

class TPropertyPanel {
 public:
  // The tab control fills parent; ownerWindow receives the panel's messages.
  TPropertyPanel(Platform::HWND ownerWindow, QWidget* parent);
  ~TPropertyPanel();
  TPropertyPanel(const TPropertyPanel&) = delete;
  TPropertyPanel& operator=(const TPropertyPanel&) = delete;

  // Makes the editor of a new page (null: no page).
  std::function<TDynamicPViewEditor*(QWidget* sheet, uint32_t itemId)> OnCreateEditor;
  // Called before a page is removed.
  std::function<void(TDynamicPViewEditor* editor, int32_t itemType)> OnRemovePage;
  // Called when the user selects another page.
  std::function<void(TDynamicPViewEditor* editor, TCustomXItem* item)> OnPageChange;

  // 0, also when a page of that type and item exists already (then nothing changes). The page
  // is added hidden; its caption is ItemPageCaption.
  int AddItemPage(int32_t type, uint32_t itemId);
  // -1 when the id names no item or its type has no property page. Adds a page when the panel
  // has none of the item's type, then activates the item's page.
  int ShowItemPage(uint32_t itemId);
  // -1 when the id names no item or it has no page; else shows the page, makes it the current
  // one and binds the item to its editor; 0.
  int ActivateItemPage(uint32_t itemId);
  [[nodiscard]] bool HasTypePage(int32_t type) const;
  // The first page of the type (and of the item when given), or null; index is its place or -1.
  [[nodiscard]] const PropertyPageStruct* FindItemPage(int32_t type, int& index,
                                                       std::optional<uint32_t> itemId = std::nullopt) const;
  [[nodiscard]] TDynamicPViewEditor* ActiveEditor() const;  // the current page's editor, or null
  // -1 when FindItemPage finds nothing; else removes that page; 0.
  int RemovePage(int32_t type, std::optional<uint32_t> itemId = std::nullopt);
  void ClearPages();
  // Removes every page of an item that is being destroyed, without touching the item.
  void RemoveItemPages(uint32_t itemId);

  [[nodiscard]] QTabWidget* PageControl() const { return m_pageControl; }
  [[nodiscard]] int PageCount() const { return static_cast<int>(m_pages.size()); }

 private:
  void OnPageControlChange();
  void RemovePageAt(size_t index);
  [[nodiscard]] int IndexOfSheet(const PropertyPageStruct& page) const;

  const Platform::HWND m_ownerWindow;
  QPointer<QTabWidget> m_pageControl;  // owned; its parent may delete it first
  std::vector<std::unique_ptr<PropertyPageStruct>> m_pages;
  bool m_changing = false;  // the program is changing the pages: no page-change events
};
