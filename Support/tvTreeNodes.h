// The walk that turns a list of root item ids into the nodes of an item tree panel.
//
// One node per item whose type is shown in trees (IsTreeItemType), nested as the items are: an item
// whose type is not shown stays out with its whole subtree, and the children of an item whose type
// may hold none (IsContainerItemType false) are not walked. Each item gets at most one node: an item
// met a second time (a root listed twice, or a root that is also a descendant of an earlier root)
// keeps the node it got first, and its subtree is walked again under that node.
//
// Ids that name no item are passed over in the root list; inside a subtree such an id (an
// unregistered child has id 0) ends the walk: no further node is made.
//
// Main thread only (it reads the items).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TTreeNodeInfo {
  uint32_t itemId = 0;
  int32_t type = 0;
  int parent = -1;        // index of the parent node in the list, -1 for a top-level node
  std::string name;       // the item's name, Latin-1
  int32_t image = 0;      // ItemTypeImageIndex of the type
  bool editable = false;  // the label may be edited: IsRenamableItemType
};

struct TTreeNodeList {
  // Parents come before their children; siblings keep the order of the items' children.
  std::vector<TTreeNodeInfo> nodes;
  int wanted = -1;  // index of the first node of the wanted type, -1 when there is none
};

[[nodiscard]] TTreeNodeList BuildTreeNodes(const std::vector<uint32_t>& rootIds, int32_t wantedType);
