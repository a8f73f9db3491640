// The project view as the program's main window uses it: the item tree with the property pages.
//
// The interface components make the real one (Components/pjProjectViewAdapter.h); tests use fakes,
// and a program without an interface has none. Main thread only.
#pragma once

#include <cstdint>

class TCustomXItem;

class IProjectView {
 public:
  virtual ~IProjectView() = default;
  // 0, or -1 when the view has no place to show anything. The item's id joins the root list.
  [[nodiscard]] virtual int AddRootItem(TCustomXItem* item) = 0;
  // Rebuilds the tree shortly and selects the first node of the type: 0, -1 with no roots, or
  // 15430 while a rebuild is pending.
  [[nodiscard]] virtual int RefreshView(int32_t wantedType) = 0;
  virtual void SelectItem(uint32_t itemId) = 0;
  [[nodiscard]] virtual int64_t SelectedItemId() const = 0;    // -1 when none
  [[nodiscard]] virtual int32_t SelectedItemType() const = 0;  // ITEM_TYPE_NONE when none
  // Removes the page of that item: 0, or -1 when it has none.
  virtual int RemoveItemPage(int32_t type, uint32_t itemId) = 0;
};
