/*
 * Keeps two static tables, one of item types and one of file classes, and builds the plug's items
 * from a type number. Lookups scan the file classes from the first row up to the end row. Getters
 * that take a class id go through RowOf and fall back to that end row, while searches by name,
 * item type or extension report FILE_CLASS_NONE through ClassIdOf. InstallPlugItemTables gives the
 * item library the addresses of the type table and of the single g_factory object, so both must
 * outlive their use there.
 */
#include "Sources/cfItemFactory.h"

#include <iterator>

#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/cfUsers.h"
#include "Support/msMessageService.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"

namespace {

// Row order counts: default children are created in table order, and the ITEM_TYPE_NONE row has to
// stay last because it marks the end.
constexpr ItemTypeStruct kItemTypes[] = {
    {0, 28040, 28041, 0x00, 0x00, {0, 0}, 0, 0, 0},
    {ITEM_TYPE_SERVER_CONFIG, 30050, 30051, 0xAC, 0x02, {0, 0}, 5, 0, 0},
    {ITEM_TYPE_PROJECT, 30054, 30055, 0x3B, 0x02, {0, 0}, 6, 0, 0},
    {ITEM_TYPE_USERS, 30095, 30096, 0x31, 0x02, {0, 0}, 45, 0, 0},
    {ITEM_TYPE_USER, 30097, 30098, 0xF9, 0x00, {0, 0}, 46, 0, 0},
    {ITEM_TYPE_SERVER_LINKS, 30056, 30057, 0x10, 0x00, {0, 0}, 4, 0, 0},
    {ITEM_TYPE_SERVER_LINK, 30058, 30059, 0x90, 0x00, {0, 0}, 0, 0, 0},
    {ITEM_TYPE_NONE, 30248, 30249, 0x00, 0x00, {0, 0}, 0, 0, 0},
};

// The FILE_CLASS_NONE row must stay last, since FindRow stops at it and kEndRow takes the final
// element. By the rule stated for CheckFileHeader, a project file of version 1150 is accepted
// (1150 / 100 and 1100 / 100 are both 11), 1200 is too new (12) and 1099 is too old.
constexpr FileClassStruct kFileClasses[] = {
    {FILE_CLASS_SERVER_CONFIG, 30003, 1000, 1000, ITEM_TYPE_SERVER_CONFIG, 30004, 0, 1, 0, 1, ""},
    {FILE_CLASS_PROJECT, 30009, 1100, 1100, ITEM_TYPE_PROJECT, 30010, 0, 1, 1, 1, ""},
    {FILE_CLASS_NONE, 30047, -1, -1, 0, 30048, 0, 0, 0, 0, ""},
};
constexpr const FileClassStruct& kEndRow = kFileClasses[std::size(kFileClasses) - 1];

TPlugItemFactory g_factory;

int32_t DefaultGroup(int32_t group, int32_t byDefault) { return group != 0 ? group : byDefault; }

// The first row before the end row that passes the test, or null.
template <typename Test>
const FileClassStruct* FindRow(Test test) {
  // The loop ends before the test sees the end row, so a search for FILE_CLASS_NONE itself finds
  // nothing and FileClassIndex(2) gives -1, not 2.
  for (const FileClassStruct* row = kFileClasses; row->classId != FILE_CLASS_NONE; ++row) {
    if (test(*row)) return row;
  }
  return nullptr;
}

const FileClassStruct& RowOf(int32_t classId) {
  const FileClassStruct* row = FindRow([classId](const FileClassStruct& r) { return r.classId == classId; });
  return row != nullptr ? *row : kEndRow;
}

int32_t ClassIdOf(const FileClassStruct* row) { return row != nullptr ? row->classId : FILE_CLASS_NONE; }

// Changes just A to Z, so the result does not depend on the locale and the bytes of UTF-8
// characters beyond ASCII pass through unchanged.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

TCustomXItem* TPlugItemFactory::CreateItemOfType(int32_t type, const std::string& name, int32_t group) {
  switch (type) {
    case ITEM_TYPE_SERVER_CONFIG:
      return new TServerConfig(name, DefaultGroup(group, SERVER_CONFIG_DEFAULT_GROUP));
    case ITEM_TYPE_PROJECT:
      return new TProjectInfo(name, DefaultGroup(group, PROJECT_DEFAULT_GROUP));
    case ITEM_TYPE_USERS:
      return new TUsers(name, DefaultGroup(group, PROJECT_DEFAULT_GROUP));
    case ITEM_TYPE_USER:
      return new TUser(name, DefaultGroup(group, PROJECT_DEFAULT_GROUP));
    case ITEM_TYPE_SERVER_LINKS:
      return new TServerLinks(name, DefaultGroup(group, SERVER_LINKS_DEFAULT_GROUP));
    case ITEM_TYPE_SERVER_LINK:
      return new TServerLink(name, DefaultGroup(group, SERVER_LINKS_DEFAULT_GROUP));
    // A new item class needs a case here besides its table row and, if it can be a child, a pair
    // in IsAllowedChildType.
    default:
      return nullptr;
  }
}

bool TPlugItemFactory::IsAllowedChildType(int32_t parentType, int32_t childType, bool& createdByDefault) {
  // Set before the tests, so that a refused pair and the server link, allowed but not made by
  // default, both report false whatever the caller passed in.
  createdByDefault = false;
  if ((parentType == ITEM_TYPE_PROJECT && childType == ITEM_TYPE_USERS) ||
      (parentType == ITEM_TYPE_USERS && childType == ITEM_TYPE_USER)) {
    createdByDefault = true;
    return true;
  }
  return parentType == ITEM_TYPE_SERVER_LINKS && childType == ITEM_TYPE_SERVER_LINK;
}

const ItemTypeStruct* GetItemTypeTable() noexcept { return kItemTypes; }

void InstallPlugItemTables() noexcept {
  InstallItemTypeTable(kItemTypes);
  SetItemFactory(&g_factory);
}

void RemovePlugItemTables() noexcept {
  SetItemFactory(nullptr);
  InstallItemTypeTable(nullptr);
}

const FileClassStruct* GetFileClassTable() noexcept { return kFileClasses; }

int32_t FileClassIndex(int32_t classId) {
  const FileClassStruct* row = FindRow([classId](const FileClassStruct& r) { return r.classId == classId; });
  return row != nullptr ? static_cast<int32_t>(row - kFileClasses) : -1;
}

std::string FileClassName(int32_t classId) { return Messages::GetMessageText(RowOf(classId).classNameId); }
std::string FileClassSubfolder(int32_t classId) { return RowOf(classId).subfolder; }
std::string FileClassExtension(int32_t classId) { return Messages::GetMessageText(RowOf(classId).extensionId); }
bool IsFileClassScrambled(int32_t classId) { return RowOf(classId).scrambled != 0; }
bool IsFileClassStored(int32_t classId) { return RowOf(classId).stored != 0; }
bool IsFileClassInProject(int32_t classId) { return RowOf(classId).inProject != 0; }
bool IsFileClassEnabled(int32_t classId) { return RowOf(classId).enabled != 0; }
int32_t FileClassItemType(int32_t classId) { return RowOf(classId).itemType; }
int32_t FileClassVersion(int32_t classId) { return RowOf(classId).version; }
int32_t FileClassMinVersion(int32_t classId) { return RowOf(classId).minVersion; }

int32_t FileClassByName(const std::string& className) {
  return ClassIdOf(FindRow(
      [&className](const FileClassStruct& r) { return Messages::GetMessageText(r.classNameId) == className; }));
}

int32_t FileClassOfItem(uint32_t itemId) {
  const TCustomXItem* item = FindItemById(itemId);
  if (item == nullptr) return FILE_CLASS_NONE;
  const int32_t type = item->Type();
  return ClassIdOf(FindRow([type](const FileClassStruct& r) { return r.itemType == type; }));
}

// The text must include the point: ".prj" matches ".PRJ", but "prj" does not.
int32_t FileClassByExtension(const std::string& extension) {
  const std::string wanted = AsciiLower(extension);
  return ClassIdOf(FindRow([&wanted](const FileClassStruct& r) {
    return AsciiLower(Messages::GetMessageText(r.extensionId)) == wanted;
  }));
}
