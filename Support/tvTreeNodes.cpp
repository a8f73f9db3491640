/*
 * Builds the node list by a depth-first walk from each root. One TTreeWalk serves every root, so
 * its id map and node list carry over from root to root, and a parent's index is known before its
 * children are visited. A nonzero result passes up through the recursion and ends the root loop
 * too; the nodes made by then are still returned.
 */
#include "Support/tvTreeNodes.h"

#include <unordered_map>

#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"

namespace {

class TTreeWalk {
 public:
  explicit TTreeWalk(int32_t wantedType) : m_wantedType(wantedType) {}

  // 0, or -1 when itemId names no item (which ends the walk).
  int AddItemNodes(uint32_t itemId, int parent) {
    const TCustomXItem* item = FindItemById(itemId);
    if (item == nullptr) return -1;
    const int32_t type = item->Type();
    if (!IsTreeItemType(type)) return 0;
    const int node = NodeOf(*item, parent);
    if (type == m_wantedType && m_list.wanted < 0) m_list.wanted = node;
    if (!IsContainerItemType(type)) return 0;
    for (int i = 0; i < item->ChildCount(); ++i) {
      const int result = AddItemNodes(item->ChildAt(i)->Id(), node);
      if (result != 0) return result;
    }
    return 0;
  }

  TTreeNodeList Take() { return std::move(m_list); }

 private:
  int NodeOf(const TCustomXItem& item, int parent) {
    // The index is taken before push_back, so with three nodes held a new item gets index 3. For
    // an id already in the map the given parent is ignored and the first index comes back.
    const auto [it, added] = m_nodeOf.try_emplace(item.Id(), static_cast<int>(m_list.nodes.size()));
    if (added) {
      const int32_t type = item.Type();
      m_list.nodes.push_back(
          {item.Id(), type, parent, item.Name(), ItemTypeImageIndex(type), IsRenamableItemType(type)});
    }
    return it->second;
  }

  const int32_t m_wantedType;
  TTreeNodeList m_list;
  std::unordered_map<uint32_t, int> m_nodeOf;
};

}  // namespace

TTreeNodeList BuildTreeNodes(const std::vector<uint32_t>& rootIds, int32_t wantedType) {
  TTreeWalk walk(wantedType);
  for (const uint32_t id : rootIds) {
    // Tested here so that an unknown root is skipped, while a -1 from AddItemNodes can then come
    // from inside a subtree alone and breaks the loop.
    if (FindItemById(id) == nullptr) continue;
    if (walk.AddItemNodes(id, -1) != 0) break;
  }
  return walk.Take();
}
