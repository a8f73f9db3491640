// The program's project view: a TProjectInterface behind the main window's IProjectView.
//
// Main (GUI) thread only.
#pragma once

#include <QIcon>
#include <functional>
#include <memory>
#include <vector>

#include "Components/pjProjectView.h"
#include "Support/pjProjectViewIntf.h"

class TProjectViewAdapter final : public IProjectView {
 public:
  // The tree goes into treeParent, the pages into pageParent; the view's messages go to
  // ownerWindow; each new editor is handed to onEditorCreated.
  TProjectViewAdapter(Platform::HWND ownerWindow, QWidget* treeParent, QWidget* pageParent,
                      std::vector<QIcon> images,
                      std::function<void(TDynamicPViewEditor* editor, uint32_t itemId)> onEditorCreated);

  int AddRootItem(TCustomXItem* item) override { return m_view.AddRootItem(item); }
  int RefreshView(int32_t wantedType) override { return m_view.RefreshView(wantedType); }
  void SelectItem(uint32_t itemId) override;
  [[nodiscard]] int64_t SelectedItemId() const override;
  [[nodiscard]] int32_t SelectedItemType() const override;
  int RemoveItemPage(int32_t type, uint32_t itemId) override;

  [[nodiscard]] TProjectInterface& View() noexcept { return m_view; }

 private:
  TProjectInterface m_view;
};
