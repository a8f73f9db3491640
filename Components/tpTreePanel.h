// TTreePanel: a tree view that shows items of the item tree by id.
//
// One node per item whose type is shown in trees, nested as the items are (Support/tvTreeNodes.h),
// labelled with the item's name and drawn with its type's image. A record per node, found by item
// id, lets the rest of the interface select and inspect nodes by id. A rebuild runs at once or
// 100 ms later (Support/tvDeferredRebuild.h); each rebuild replaces every node, and clearing the
// nodes raises no selection signal. The label of a node whose type is renamable can be edited (F2,
// or a click on the selected node); the edit renames the item through its own rules, and the label
// then shows the item's name as it is after the rename (the new name when it was accepted).
//
// The selection stays visible when the panel does not have the focus.
// Main (GUI) thread only. The panel does not own the items; a node whose item is gone stays until
// the next rebuild and does nothing.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Support/tvDeferredRebuild.h"

struct PanelDataInfoStruct {
  int32_t type = 0;
  QTreeWidgetItem* node = nullptr;  // owned by the tree
  uint32_t itemId = 0;
  bool editable = false;  // the label may be edited (the type is renamable)
};

class TTreePanel : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TTreePanel(QWidget* parent = nullptr);
  ~TTreePanel() override;

  // The node pictures, by image index; an index outside the list draws none. Takes effect at the
  // next rebuild.
  void SetImages(std::vector<QIcon> images) { m_images = std::move(images); }

  // With immediate set, RebuildTree at once and 0. Otherwise 0 and a rebuild 100 ms later, or
  // TREE_UNDER_PROCESSING (changing nothing) while one is pending. The list is held by address:
  // the caller keeps it alive until the rebuild has run or the panel is gone.
  [[nodiscard]] int LoadItems(const std::vector<uint32_t>* rootIds, int32_t wantedType, bool immediate);
  // Replaces every node by the nodes of the roots, then selects the first node of the wanted type
  // (which expands its parents). Always 0.
  int RebuildTree(const std::vector<uint32_t>& rootIds, int32_t wantedType);
  // Selects the item's node, when it has one and it is not the selected node already.
  virtual void SelectItemNode(uint32_t itemId);

  [[nodiscard]] const PanelDataInfoStruct* FindNodeData(uint32_t itemId) const;
  [[nodiscard]] const PanelDataInfoStruct* NodeData(const QTreeWidgetItem* node) const;  // null for none
  [[nodiscard]] const PanelDataInfoStruct* SelectedNodeData() const;
  // The selected node: the current node when it is selected, else the first selected one, or null.
  [[nodiscard]] QTreeWidgetItem* SelectedNode() const;
  [[nodiscard]] bool IsEditing() const { return state() == EditingState; }  // a label is being edited

 protected:
  // Deletes every node and record without raising selection signals.
  void ClearNodes();

 private:
  class TLabelDelegate;
  void LabelEdited(const QModelIndex& index, const QString& text);

  std::unordered_map<uint32_t, PanelDataInfoStruct> m_nodes;  // by item id
  std::vector<QIcon> m_images;
  TDeferredRebuild m_rebuild;
};
