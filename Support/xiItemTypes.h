// The item-type table and its lookups.
//
// The program supplies one read-only table of ItemTypeStruct rows (the first row is type 0, the
// last row has type ITEM_TYPE_NONE) and installs it once at start; the table must outlive every
// lookup. Until a table is installed every lookup gives its empty answer: ITEM_TYPE_NONE, -1, an
// empty text, false or 0. Rows are searched in table order, the end row excluded; the first match
// wins. Texts are looked up in the message service's current language.
//
// Main thread for installing; the lookups may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t ITEM_TYPE_NONE = 100000000;  // end row, and the answer for "no such type"

// Attribute bits of a row.
inline constexpr uint8_t ITA_PROJECT = 0x01;        // top items of the type belong to the project
inline constexpr uint8_t ITA_PROPERTY_PAGE = 0x08;  // the property panel shows a page for the type
inline constexpr uint8_t ITA_TREE = 0x20;           // items of the type are shown in the tree
inline constexpr uint8_t ITA_RENAMABLE = 0x80;      // the tree label of such an item may be edited
// Option bits of a row.
inline constexpr uint8_t ITO_SORTED = 0x01;  // children kept sorted by name
inline constexpr uint8_t ITO_FLAG_B1 = 0x02;
inline constexpr uint8_t ITO_FLAG_B2 = 0x04;

struct ItemTypeStruct {
  int32_t type;           // ITEM_TYPE_NONE marks the end row
  int32_t displayNameId;  // message id of the type's display name
  int32_t classNameId;    // message id of the class name, also the element name of its items in XML
  uint8_t attributes;     // ITA_* bits; bits 1, 2, 4 and 6 are not read
  uint8_t options;        // ITO_* bits
  uint8_t reserved[2];
  int32_t image;  // index in the tree panel's image list
  int32_t reserved1;
  int32_t reserved2;
};
static_assert(sizeof(ItemTypeStruct) == 28);

// Installs the table (null removes it). The table must hold at least one row besides the first.
void InstallItemTypeTable(const ItemTypeStruct* table) noexcept;

[[nodiscard]] int32_t ItemTypeIdByClassName(const std::string& className);  // exact, case-sensitive
[[nodiscard]] int32_t ItemTypeIndex(int32_t type);                          // row index or -1
[[nodiscard]] int32_t ItemTypeIdAt(int32_t index);                          // ITEM_TYPE_NONE past the end
[[nodiscard]] std::string ItemTypeName(int32_t type);       // display name; empty for an unknown type
[[nodiscard]] std::string ItemTypeClassName(int32_t type);  // class name; empty for an unknown type
[[nodiscard]] bool IsSortedItemType(int32_t type);
[[nodiscard]] bool ItemTypeFlagB1(int32_t type);
[[nodiscard]] bool ItemTypeFlagB2(int32_t type);
[[nodiscard]] bool IsTreeItemType(int32_t type);
[[nodiscard]] bool IsRenamableItemType(int32_t type);
[[nodiscard]] bool ItemTypeHasPropertyPage(int32_t type);
[[nodiscard]] bool IsProjectItemType(int32_t type);
[[nodiscard]] int32_t ItemTypeImageIndex(int32_t type);
// Whether the type may hold a child of any type of the table (asks the program's child rule).
[[nodiscard]] bool IsContainerItemType(int32_t type);
