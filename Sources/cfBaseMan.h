// TBaseMan: the plug's project manager, one per process.
//
// It keeps the top items in order (the settings item first, then the items of the open project),
// knows the project file, creates, opens, saves and closes projects, creates and deletes single items
// on behalf of the main window, finds items by type and by path among the top items, and reads and
// writes the plug's item files with their header check. What it did is posted to the main window
// (SetMainWindow): WMS_APP_STATE with APP_STATE_PROJECT_LOADED (lParam: PostedFileName()),
// _SAVED, _CLOSED and _READY, and WMS_ITEM_CREATED, WMS_ITEM_DELETING and WMS_ITEM_DELETED. Without
// a window, or once it is gone, nothing is posted and nothing else changes.
//
// The plug's item files: one "app" document (Support/xiItemFile.h) with "app_name" "k3v_plug",
// "app_version" "1205", the file class's name and version, written plain with flags CDF_ALL unless
// a caller passes others; a file is replaced whole or left as it was. CheckFileHeader decides on
// every file read. The item text exchange is the same document form in memory, root "app_itens",
// "app_name" "zt_app", "app_version" "1000", without header check.
//
// File names are file-system paths ("/" separated). A project file keeps the name it is given when
// its extension is the project class's (".PRJ" in any letter case); any other extension is replaced
// by ".PRJ".
//
// Threads: main thread only (asserted). NewProject, OpenProject and DeleteItem dispatch the pending
// window messages in between, so the main window's handlers of what they posted run inside them;
// those handlers must not start another project operation.
// Ownership: the manager owns its top items and deletes them with itself, first to last; items it
// hands out through lists stay owned by their tree (ImportItemsXml's new items belong to the caller).
// Results: 0 or a message id; see each operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/pfMessageQueue.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemXml.h"

class TCustomXItem;

// Result codes (message ids) of the project manager; it also gives those of the item library
// (Support/xiItemResults.h, xiItemXml.h, xiItemFile.h).
inline constexpr int BM_FILE_NOT_RECOGNIZED = 40219;  // "File not recognized by the environment."
// "Versiow newer. Not possible to open with this environment."
inline constexpr int BM_FILE_VERSION_NEWER = 40220;
inline constexpr int BM_INVALID_PROJECT_NAME = 40280;  // "Invalid project name"
inline constexpr int BM_NO_LIST_SELECTED = 40284;      // "No list selected": no such parent item
inline constexpr int BM_ITEM_NOT_DELETABLE = 15447;    // "Item can not be deleted"

// The item text exchange's header.
inline constexpr const char* ITEM_TEXT_ROOT_NAME = "app_itens";
inline constexpr const char* ITEM_TEXT_APP_NAME = "zt_app";
inline constexpr const char* ITEM_TEXT_APP_VERSION = "1000";

// The plug's item files' header: root name and application name (message ids), version.
inline constexpr int32_t ITEM_FILE_ROOT_NAME_ID = 63015;  // "app"
inline constexpr int32_t ITEM_FILE_APP_NAME_ID = 63040;   // "k3v_plug"
inline constexpr int32_t ITEM_FILE_APP_VERSION = 1205;

class TBaseMan {
 public:
  static constexpr size_t POSTED_FILE_NAME_CAPACITY = 1024;

  // Installs the plug's item-type table and item factory into the item library.
  TBaseMan();
  // Deletes every top item, first to last.
  ~TBaseMan();
  TBaseMan(const TBaseMan&) = delete;
  TBaseMan& operator=(const TBaseMan&) = delete;

  // --- State.
  void SetMainWindow(Platform::HWND window) noexcept { m_window = window; }
  [[nodiscard]] Platform::HWND MainWindow() const noexcept { return m_window; }
  [[nodiscard]] bool Loaded() const noexcept { return m_loaded; }
  [[nodiscard]] bool Ready() const noexcept { return m_ready; }
  // The open project's file; empty when none.
  [[nodiscard]] const std::string& ProjectPath() const noexcept { return m_projectPath; }
  // The settings file, set by the settings load and used to save the settings.
  [[nodiscard]] const std::string& SettingsFilePath() const noexcept { return m_settingsFilePath; }
  void SetSettingsFilePath(std::string path) { m_settingsFilePath = std::move(path); }
  [[nodiscard]] const std::string& RootName() const noexcept { return m_rootName; }
  // The ids of the top items, in order.
  [[nodiscard]] const std::vector<uint32_t>& TopItems() const noexcept { return m_topItems; }
  // The project path as the last APP_STATE_PROJECT_LOADED carried it (at most 1023 characters);
  // its address stays the same while the manager lives.
  [[nodiscard]] const char* PostedFileName() const noexcept { return m_postedFileName; }

  // --- Top items.
  void AddTopItem(uint32_t itemId);
  // Removes the first top item of the type from the list; the item itself stays. 0, or -1 when none.
  int RemoveTopItemOfType(int32_t type);
  // Puts newId in the place of the top item oldId (the items themselves stay as they are): true, or
  // false, changing nothing, when oldId is no top item.
  bool ReplaceTopItem(uint32_t oldId, uint32_t newId);
  // Appends every top item of a project type (IsProjectItemType).
  void ProjectTopItems(TItemList& list) const;
  // Removes and deletes every top item of a project type; ids that name no item leave the list too.
  void DeleteProjectItems();
  // The first item of the type: the top items in order, each followed by its subtree depth first,
  // parents before children. 0 when none.
  [[nodiscard]] uint32_t FindItemIdByType(int32_t type) const;
  // The item at the path (FindItemByPath) below the first top item, in order, where it exists.
  [[nodiscard]] TCustomXItem* FindProjectItemByPath(const std::string& path) const;
  // Appends the item of each enabled project file class (FindItemIdByType of its item type):
  // 0, or -1 when one is missing.
  int ProjectFileItems(TItemList& list) const;
  // A project is open and one of its top items (after the first top item) reports IsModified.
  [[nodiscard]] bool IsProjectModified() const;
  // Sets the flag and posts APP_STATE_PROJECT_READY.
  void SetProjectReady(bool ready);
  // Sets the flag; true copies the project path into PostedFileName and posts
  // APP_STATE_PROJECT_LOADED with its address, false posts APP_STATE_PROJECT_CLOSED.
  void SetProjectLoaded(bool loaded);

  // --- Projects.
  // Closes the open project, creates the items of each enabled project file class with their
  // default children, saves them as fileName, then opens fileName with flags: the first error, or 0.
  // On an error no item of the new project stays.
  [[nodiscard]] int NewProject(const std::string& fileName, int flags = CDF_ALL);
  // XI_FILE_NOT_FOUND (message parameter 0 the file name) when fileName does not exist, changing
  // nothing. Otherwise closes the open project, resets the project id group's counter and reads the
  // file of each enabled project file class: the read's error, XI_INVALID_ITEM when the file holds
  // an item of a type that is not a project's, XI_ITEM_NOT_FOUND when it holds none. On an error the
  // project stays closed and no item of the files stays; on success the project is loaded.
  [[nodiscard]] int OpenProject(const std::string& fileName, int flags = CDF_ALL);
  // Writes each top item of a stored project file class to its file (named after fileName): the
  // last error, or 0 and APP_STATE_PROJECT_SAVED. BM_INVALID_PROJECT_NAME, writing nothing, for an
  // empty name. The project path stays; writing clears the written items' modified flags.
  [[nodiscard]] int SaveProject(const std::string& fileName, int flags = CDF_ALL);
  // Deletes the project's top items, clears the ready flag, posts APP_STATE_PROJECT_CLOSED and
  // empties the project path; the settings item stays. Always 0.
  int CloseProject();

  // --- Items on behalf of the main window.
  // A new child of the parent (CreateChildAuto), posted as WMS_ITEM_CREATED (0, child id); its id,
  // error 0. 0 with error BM_NO_LIST_SELECTED (no such parent) or XI_FAIL_CREATE_ITEM.
  [[nodiscard]] uint32_t CreateChildItem(uint32_t parentId, int32_t type, int32_t group, int& error);
  // For each item type in table order that the child rule allows under the item and creates by
  // default (or every allowed one, with force): a child (CreateChildItem) with its own default
  // children. -1 for an unknown item; the first child's error; else 0.
  [[nodiscard]] int CreateDefaultChildren(uint32_t itemId, bool force, int32_t group);
  // Posts WMS_ITEM_DELETING (0, id) and dispatches, deletes the item if it still exists (a top item
  // also leaves the top items), posts WMS_ITEM_DELETED (type, id) and dispatches: 0.
  // XI_INVALID_ITEM (no such item) and BM_ITEM_NOT_DELETABLE (CheckDeletable refused, or a top item
  // that is not a project's, such as the settings item) post nothing.
  [[nodiscard]] int DeleteItem(uint32_t itemId);

  // --- Item files.
  // Reads one file (CDF_ALL, plain) and adds its first item as a top item; further items are
  // deleted. XI_ITEM_NOT_FOUND when the file holds no item.
  [[nodiscard]] int LoadItemFile(const std::string& fileName);
  // Writes the item of the class's item type (FindItemIdByType) as a file of the class (CDF_ALL,
  // plain). XI_ITEM_NOT_FOUND when there is no such item.
  [[nodiscard]] int SaveItemOfClass(const std::string& fileName, int32_t fileClass);
  // LoadItemsFromFile with CheckFileHeader; the file's items are appended to list. A file refused
  // with XI_OLD_FILE_VERSION leaves no item (this program converts no older file).
  [[nodiscard]] int ReadItemsFile(const std::string& fileName, TItemList& list, int flags, bool scrambled);
  // SaveItemsToFile with the plug's header.
  [[nodiscard]] int WriteItemsFile(const std::string& fileName, const std::string& className, int flags,
                                   bool scrambled, const TItemList& items, int32_t fileVersion);
  // The header of a file being read, before any item is made: BM_FILE_NOT_RECOGNIZED for an unknown
  // file class or another root name, BM_FILE_VERSION_NEWER when the file's version / 100 exceeds the
  // class's version / 100, XI_OLD_FILE_VERSION below the class's oldest version; else 0.
  // "app_name" and "app_version" are not checked.
  [[nodiscard]] int CheckFileHeader(const TItemToXML& file) const;

  // --- Item text exchange (CDF_ALL).
  // The document of the items (only themselves when shallow); null on an error. The caller owns it;
  // length receives its size. Every item that reported a change (IsModified) still does.
  [[nodiscard]] std::unique_ptr<char[]> ExportItemsXml(const TItemList& items, int& length, bool shallow);
  // Items made from such a document in the group, appended to items (the caller owns them): 0, or
  // the parse's or the items' error, leaving no new item.
  [[nodiscard]] int ImportItemsXml(const char* buffer, int length, int32_t group, TItemList& items);

 private:
  [[nodiscard]] bool IsOwnerThread() const noexcept { return std::this_thread::get_id() == m_ownerThread; }
  void Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const noexcept;
  // The top item entry of the id, or end.
  [[nodiscard]] std::vector<uint32_t>::iterator FindTopItem(uint32_t itemId);

  const std::thread::id m_ownerThread;
  Platform::HWND m_window = Platform::NULL_HWND;
  bool m_loaded = false;
  char m_postedFileName[POSTED_FILE_NAME_CAPACITY] = {};
  std::vector<uint32_t> m_topItems;  // the items are owned
  std::string m_projectPath;
  std::string m_settingsFilePath;
  bool m_ready = false;
  const std::string m_rootName;
};

// The manager, made on the first call. Main thread.
[[nodiscard]] TBaseMan* GetBaseMan();
// Deletes the manager; the next GetBaseMan makes a new one. Main thread.
void FreeBaseMan();

// The file of a file class that belongs to the project file: the project file's name with the
// class's extension (kept when it is already the class's, in any letter case), inside the class's
// sub-folder of the project file's folder when it has one.
[[nodiscard]] std::string ProjectClassFileName(const std::string& projectFile, int32_t fileClass);
