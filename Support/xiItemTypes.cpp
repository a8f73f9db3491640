/*
 * Answers questions about item types by scanning the installed table through one atomic pointer.
 * The name, index, image and flag lookups go through FindRow, the flag ones by way of Attribute or
 * Option; the lookups by class name, by position and for containers walk the rows themselves. The
 * scans rely on the end row to stop them.
 */
#include "Support/xiItemTypes.h"

#include <atomic>

#include "Support/msMessageService.h"
#include "Support/xiItemFactory.h"

namespace {

std::atomic<const ItemTypeStruct*> g_table{nullptr};

// The row of the type, or null; the end row is never returned.
const ItemTypeStruct* FindRow(int32_t type) noexcept {
  const ItemTypeStruct* row = g_table.load(std::memory_order_acquire);
  if (row == nullptr || type == ITEM_TYPE_NONE) return nullptr;
  for (; row->type != ITEM_TYPE_NONE; ++row)
    if (row->type == type) return row;
  return nullptr;
}

bool Attribute(int32_t type, uint8_t bit) noexcept {
  const ItemTypeStruct* row = FindRow(type);
  return row != nullptr && (row->attributes & bit) != 0;
}

bool Option(int32_t type, uint8_t bit) noexcept {
  const ItemTypeStruct* row = FindRow(type);
  return row != nullptr && (row->options & bit) != 0;
}

}  // namespace

void InstallItemTypeTable(const ItemTypeStruct* table) noexcept {
  // The release store pairs with the acquire loads: a thread that sees the pointer also sees the
  // rows filled in before the install.
  g_table.store(table, std::memory_order_release);
}

int32_t ItemTypeIdByClassName(const std::string& className) {
  for (const ItemTypeStruct* row = g_table.load(std::memory_order_acquire);
       row != nullptr && row->type != ITEM_TYPE_NONE; ++row)
    if (Messages::GetMessageText(row->classNameId) == className) return row->type;
  return ITEM_TYPE_NONE;
}

int32_t ItemTypeIndex(int32_t type) {
  const ItemTypeStruct* first = g_table.load(std::memory_order_acquire);
  const ItemTypeStruct* row = FindRow(type);
  // The pointer difference counts rows, not bytes: a match in the third row gives 2.
  return row == nullptr ? -1 : static_cast<int32_t>(row - first);
}

int32_t ItemTypeIdAt(int32_t index) {
  const ItemTypeStruct* row = g_table.load(std::memory_order_acquire);
  if (row == nullptr || index < 0) return ITEM_TYPE_NONE;
  // The test comes before the step, so row never passes the end row. With two types, index 2 lands
  // on the end row and index 3 returns from inside the loop.
  for (int32_t i = 0; i < index; ++i, ++row)
    if (row->type == ITEM_TYPE_NONE) return ITEM_TYPE_NONE;
  return row->type;  // the end row's own type when index is the end row's
}

std::string ItemTypeName(int32_t type) {
  const ItemTypeStruct* row = FindRow(type);
  return row == nullptr ? std::string() : Messages::GetMessageText(row->displayNameId);
}

std::string ItemTypeClassName(int32_t type) {
  const ItemTypeStruct* row = FindRow(type);
  return row == nullptr ? std::string() : Messages::GetMessageText(row->classNameId);
}

bool IsSortedItemType(int32_t type) {
  return Option(type, ITO_SORTED);
}
bool ItemTypeFlagB1(int32_t type) {
  return Option(type, ITO_FLAG_B1);
}
bool ItemTypeFlagB2(int32_t type) {
  return Option(type, ITO_FLAG_B2);
}
bool IsTreeItemType(int32_t type) {
  return Attribute(type, ITA_TREE);
}
bool IsRenamableItemType(int32_t type) {
  return Attribute(type, ITA_RENAMABLE);
}
bool ItemTypeHasPropertyPage(int32_t type) {
  return Attribute(type, ITA_PROPERTY_PAGE);
}
bool IsProjectItemType(int32_t type) {
  return Attribute(type, ITA_PROJECT);
}

int32_t ItemTypeImageIndex(int32_t type) {
  const ItemTypeStruct* row = FindRow(type);
  return row == nullptr ? 0 : row->image;
}

bool IsContainerItemType(int32_t type) {
  const ItemTypeStruct* row = g_table.load(std::memory_order_acquire);
  if (row == nullptr || row->type == ITEM_TYPE_NONE) return false;
  // Starts at the second row, so the first row's type is never tried as a child. The test above
  // keeps this first step from jumping over the end row.
  for (++row; row->type != ITEM_TYPE_NONE; ++row) {
    bool createdByDefault = false;
    if (IsAllowedChildType(type, row->type, createdByDefault)) return true;
  }
  return false;
}
