/*
 * Fills a tree widget from a flat list of node descriptions and keeps a record for each item id
 * beside it. LoadItems either rebuilds at once or hands the request to the deferred rebuild, which
 * calls back into RebuildTree. Nodes carry only their item id, and NodeData uses it to get from a
 * node to its record. An edited label goes from the delegate to LabelEdited, which renames the
 * item and then refreshes the node. Nodes and records must be replaced together, since the records
 * point at nodes.
 */
#include "Components/tpTreePanel.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "Support/tvTreeNodes.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"

namespace {

constexpr int ITEM_ID_ROLE = Qt::UserRole;

QString LabelText(const std::string& latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

}  // namespace

// Hands the edited label to the panel instead of writing it into the node.
class TTreePanel::TLabelDelegate : public QStyledItemDelegate {
 public:
  explicit TLabelDelegate(TTreePanel* panel) : QStyledItemDelegate(panel), m_panel(panel) {}

  // Does not call the base method, which would store the typed text in the node even if the item
  // refuses the name.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (const auto* edit = qobject_cast<QLineEdit*>(editor)) m_panel->LabelEdited(index, edit->text());
  }

 private:
  TTreePanel* const m_panel;
};

TTreePanel::TTreePanel(QWidget* parent)
    : QTreeWidget(parent), m_rebuild([this](const std::vector<uint32_t>& rootIds, int32_t wantedType) {
        RebuildTree(rootIds, wantedType);
      }) {
  setColumnCount(1);
  header()->hide();
  setItemDelegate(new TLabelDelegate(this));
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // The selection stays visible without the focus.
  QPalette colours = palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  setPalette(colours);
}

TTreePanel::~TTreePanel() {
  ClearNodes();
}

int TTreePanel::LoadItems(const std::vector<uint32_t>* rootIds, int32_t wantedType, bool immediate) {
  // The immediate path dereferences rootIds, so it must not be null here.
  if (immediate) return RebuildTree(*rootIds, wantedType);
  return m_rebuild.Request(rootIds, wantedType);
}

int TTreePanel::RebuildTree(const std::vector<uint32_t>& rootIds, int32_t wantedType) {
  setUpdatesEnabled(false);
  ClearNodes();
  const TTreeNodeList list = BuildTreeNodes(rootIds, wantedType);
  // Runs parallel to list.nodes, so a parent index can be used directly: parent 2 attaches the
  // node to made[2], and a negative parent makes a top-level node. A parent must therefore come
  // before its children in the list.
  std::vector<QTreeWidgetItem*> made;
  made.reserve(list.nodes.size());
  for (const TTreeNodeInfo& info : list.nodes) {
    auto* node = info.parent < 0 ? new QTreeWidgetItem(this) : new QTreeWidgetItem(made[info.parent]);
    node->setText(0, LabelText(info.name));
    node->setData(0, ITEM_ID_ROLE, info.itemId);
    if (info.image >= 0 && static_cast<size_t>(info.image) < m_images.size())
      node->setIcon(0, m_images[info.image]);
    Qt::ItemFlags flags = node->flags() & ~Qt::ItemIsEditable;
    if (info.editable) flags |= Qt::ItemIsEditable;
    node->setFlags(flags);
    // If an id occurs twice, the later node takes over the record. NodeData then returns null for
    // the earlier node.
    m_nodes[info.itemId] = {info.type, node, info.itemId, info.editable};
    made.push_back(node);
  }
  if (list.wanted >= 0) {
    // Signals are not blocked here, so selecting the wanted node is reported like any other
    // selection change.
    setCurrentItem(made[list.wanted]);
    scrollToItem(made[list.wanted]);
  }
  setUpdatesEnabled(true);
  return 0;
}

void TTreePanel::SelectItemNode(uint32_t itemId) {
  const PanelDataInfoStruct* record = FindNodeData(itemId);
  // Leaving the current selection alone avoids collapsing a multiple selection when the item is
  // already the selected node.
  if (record == nullptr || record->node == SelectedNode()) return;
  setCurrentItem(record->node);
  scrollToItem(record->node);
}

const PanelDataInfoStruct* TTreePanel::FindNodeData(uint32_t itemId) const {
  const auto it = m_nodes.find(itemId);
  return it == m_nodes.end() ? nullptr : &it->second;
}

const PanelDataInfoStruct* TTreePanel::NodeData(const QTreeWidgetItem* node) const {
  if (node == nullptr) return nullptr;
  const PanelDataInfoStruct* record = FindNodeData(node->data(0, ITEM_ID_ROLE).toUInt());
  // The id alone is not enough: the record must also point back at this very node.
  return record != nullptr && record->node == node ? record : nullptr;
}

const PanelDataInfoStruct* TTreePanel::SelectedNodeData() const {
  return NodeData(SelectedNode());
}

QTreeWidgetItem* TTreePanel::SelectedNode() const {
  QTreeWidgetItem* current = currentItem();
  if (current != nullptr && current->isSelected()) return current;
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

void TTreePanel::ClearNodes() {
  // The tree and its selection model emit signals separately, so both are blocked. The records go
  // right after the nodes, because their node pointers dangle once clear() has run.
  const QSignalBlocker blockTree(this);
  const QSignalBlocker blockSelection(selectionModel());
  clear();
  m_nodes.clear();
}

void TTreePanel::LabelEdited(const QModelIndex& index, const QString& text) {
  QTreeWidgetItem* node = itemFromIndex(index);
  const PanelDataInfoStruct* record = NodeData(node);
  if (record == nullptr) return;
  TCustomXItem* item = FindItemById(record->itemId);
  if (item == nullptr) return;  // the item is gone: the node keeps its label until the next rebuild
  item->Rename(text.toLatin1().toStdString());
  // Reads the name back from the item rather than using the typed text, so a refused or altered
  // name shows correctly.
  node->setText(0, LabelText(item->Name()));
}
