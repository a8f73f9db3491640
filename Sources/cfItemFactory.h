// The plug's item types: the item-type table, the factory of its item classes with their parent and
// child rule, and the file-class table that tells the project manager which item files exist.
//
// InstallPlugItemTables installs the table and the factory into the item library once at start
// (main thread). The tables are static and read-only; every file-class lookup is pure and may be
// called from any thread, except FileClassOfItem, which reads the item registry (main thread only).
//
// File-class lookups given a class id that no row holds (FILE_CLASS_NONE included) answer with the
// end row's values: "FCN_ERROR", ".ERR", version -1, item type 0, every flag false, no sub-folder.
#pragma once

#include <cstdint>
#include <string>

#include "Support/xiItemFactory.h"
#include "Support/xiItemTypes.h"

class TCustomXItem;

inline constexpr int32_t PROJECT_DEFAULT_GROUP = 3;  // project, user list and users

// The plug's factory: the settings, project, user and server-link classes.
class TPlugItemFactory final : public IItemFactory {
 public:
  // A new item without a parent, its data at the defaults; null for another type. Group 0 gives the
  // type's default group (settings 1, project items 3, server links 63). The caller owns the item.
  [[nodiscard]] TCustomXItem* CreateItemOfType(int32_t type, const std::string& name,
                                               int32_t group) override;
  // Project -> user list and user list -> user (both created by default), server-link list ->
  // server link (not created by default); every other pair is refused.
  [[nodiscard]] bool IsAllowedChildType(int32_t parentType, int32_t childType,
                                        bool& createdByDefault) override;
};

// The first row of the item-type table (ended by the ITEM_TYPE_NONE row).
[[nodiscard]] const ItemTypeStruct* GetItemTypeTable() noexcept;

// Installs the item-type table and the plug's factory into the item library; RemovePlugItemTables
// takes both out again. Main thread.
void InstallPlugItemTables() noexcept;
void RemovePlugItemTables() noexcept;

// File classes.
inline constexpr int32_t FILE_CLASS_SERVER_CONFIG = 0;  // the program's settings file
inline constexpr int32_t FILE_CLASS_PROJECT = 1;        // the project file
inline constexpr int32_t FILE_CLASS_NONE = 2;           // end row, and the answer for "no such class"

struct FileClassStruct {
  int32_t classId;      // FILE_CLASS_NONE marks the end row
  int32_t classNameId;  // message id of the "file_class" text of the item file header
  int32_t version;      // "file_version" written by this program
  int32_t minVersion;   // oldest file version read
  int32_t itemType;     // type of the file's top item
  int32_t extensionId;  // message id of the extension, with its point
  uint8_t scrambled;    // written and read scrambled
  uint8_t stored;       // has a file of its own (otherwise its item is created anew)
  uint8_t inProject;    // opened, saved and created with the project
  uint8_t enabled;      // in use
  char subfolder[64];   // zero-terminated, relative to the project file's folder; empty: beside it
};

// The first row of the file-class table (ended by the FILE_CLASS_NONE row).
[[nodiscard]] const FileClassStruct* GetFileClassTable() noexcept;

[[nodiscard]] int32_t FileClassIndex(int32_t classId);  // row index, or -1
[[nodiscard]] std::string FileClassName(int32_t classId);       // current language
[[nodiscard]] std::string FileClassSubfolder(int32_t classId);  // empty when none
[[nodiscard]] std::string FileClassExtension(int32_t classId);  // current language
[[nodiscard]] bool IsFileClassScrambled(int32_t classId);
[[nodiscard]] bool IsFileClassStored(int32_t classId);
[[nodiscard]] bool IsFileClassInProject(int32_t classId);
[[nodiscard]] bool IsFileClassEnabled(int32_t classId);
[[nodiscard]] int32_t FileClassItemType(int32_t classId);
[[nodiscard]] int32_t FileClassVersion(int32_t classId);
[[nodiscard]] int32_t FileClassMinVersion(int32_t classId);
// The class whose name text equals the text exactly (case-sensitive), else FILE_CLASS_NONE.
[[nodiscard]] int32_t FileClassByName(const std::string& className);
// The class whose top item type is that item's type, else FILE_CLASS_NONE (also for an unknown id).
[[nodiscard]] int32_t FileClassOfItem(uint32_t itemId);
// The class whose extension equals the text, both lower-cased, else FILE_CLASS_NONE.
[[nodiscard]] int32_t FileClassByExtension(const std::string& extension);
