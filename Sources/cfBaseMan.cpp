/*
 * Keeps the list of top-level items and creates, opens, saves and closes a project as a set of
 * files named after the project file, one for each stored file class. The list holds ids instead
 * of pointers, so users look each id up again and cope with an item that has gone. NewProject and
 * OpenProject fill the list by walking the file class table, SaveProject writes from the list, and
 * CloseProject deletes its project items. State changes are posted to m_window and handled later,
 * when messages are processed. Most methods assert that they run on the thread that constructed
 * the object.
 */
#include "Sources/cfBaseMan.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/pfFiles.h"
#include "Sources/cfItemFactory.h"
#include "Support/msLatin1.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemId.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"

namespace {

TBaseMan* g_baseMan = nullptr;

// The items that writing touches (the subtrees, or the items alone when shallow), children before
// their parents, each with whether it reports a change.
void ListWritten(TCustomXItem* item, bool shallow, std::vector<std::pair<TCustomXItem*, bool>>& list) {
  if (!shallow)
    for (int i = 0; i < item->ChildCount(); ++i) ListWritten(item->ChildAt(i), false, list);
  // Added after the recursion, which is what puts children before their parent; ExportItemsXml
  // relies on this order when it restores the flags.
  list.emplace_back(item, item->IsModified());
}

// Calls visit(row) for each file class that is in use and belongs to the project, in table order,
// until visit answers a non-zero code, which is returned.
template <typename Visit>
int ForEachProjectClass(Visit visit) {
  // The table has no count: a row with FILE_CLASS_NONE ends it and must stay last.
  for (const FileClassStruct* row = GetFileClassTable(); row->classId != FILE_CLASS_NONE; ++row) {
    if (row->enabled == 0 || row->inProject == 0) continue;
    const int result = visit(*row);
    if (result != 0) return result;
  }
  return 0;
}

void DeleteItems(TItemList& items) {
  for (TCustomXItem* item : items) delete item;
  items.clear();
}

// Deletes the items of the ids in order; an id is looked up again before each delete, since
// deleting one item may already have deleted another.
void DeleteItemsById(const std::vector<uint32_t>& ids) {
  // Deleting a null pointer does nothing, so an id whose item is already gone is simply passed
  // over.
  for (uint32_t id : ids) delete FindItemById(id);
}

uint32_t FindInTree(const TCustomXItem* item, int32_t type) {
  // Depth first, the item itself before its children, so the first match in tree order wins. 0
  // means that nothing was found.
  if (item->Type() == type) return item->Id();
  for (int i = 0; i < item->ChildCount(); ++i) {
    const uint32_t id = FindInTree(item->ChildAt(i), type);
    if (id != 0) return id;
  }
  return 0;
}

// A new top-level item of the type, named with its display name, in its default group.
TCustomXItem* NewItemOfType(int32_t type) {
  return CreateItemOfType(type, ItemTypeName(type), 0);
}

}  // namespace

TBaseMan::TBaseMan()
    : m_ownerThread(std::this_thread::get_id()),
      m_rootName(Messages::GetMessageText(ITEM_FILE_ROOT_NAME_ID)) {
  InstallPlugItemTables();
}

TBaseMan::~TBaseMan() {
  assert(IsOwnerThread());
  // The list is emptied before the first delete, so code that runs during the deletes finds no top
  // items. Unlike DeleteProjectItems, this takes the items outside the project as well.
  DeleteItemsById(std::exchange(m_topItems, {}));
}

void TBaseMan::Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const noexcept {
  // Nothing that is posted here needs freeing, so a post to a window that is gone is simply lost.
  if (m_window != Platform::NULL_HWND) (void)Platform::PostMessage(m_window, msg, wParam, lParam);
}

std::vector<uint32_t>::iterator TBaseMan::FindTopItem(uint32_t itemId) {
  return std::find(m_topItems.begin(), m_topItems.end(), itemId);
}

// --- Top items

void TBaseMan::AddTopItem(uint32_t itemId) {
  assert(IsOwnerThread());
  // The order of the list matters: IsProjectModified skips the first entry, so the settings item
  // has to be added before the others.
  m_topItems.push_back(itemId);
}

// Takes the first top item of the type off the list without deleting it; the item lives on and is
// no longer reached through m_topItems. Answers -1 when there is none.
int TBaseMan::RemoveTopItemOfType(int32_t type) {
  assert(IsOwnerThread());
  const auto entry = std::find_if(m_topItems.begin(), m_topItems.end(), [type](uint32_t id) {
    const TCustomXItem* item = FindItemById(id);
    return item != nullptr && item->Type() == type;
  });
  if (entry == m_topItems.end()) return -1;
  m_topItems.erase(entry);
  return 0;
}

// The new id takes the old one's position, which keeps the order of the list. The old item is not
// deleted.
bool TBaseMan::ReplaceTopItem(uint32_t oldId, uint32_t newId) {
  assert(IsOwnerThread());
  const auto entry = FindTopItem(oldId);
  if (entry == m_topItems.end()) return false;
  *entry = newId;
  return true;
}

void TBaseMan::ProjectTopItems(TItemList& list) const {
  assert(IsOwnerThread());
  for (uint32_t id : m_topItems) {
    TCustomXItem* item = FindItemById(id);
    if (item != nullptr && IsProjectItemType(item->Type())) list.push_back(item);
  }
}

void TBaseMan::DeleteProjectItems() {
  assert(IsOwnerThread());
  std::vector<uint32_t> doomed;
  // Sorts the ids in one pass: ids without an item are dropped, items outside the project stay,
  // and project items move to doomed. Deleting starts only after erase_if has finished, so a
  // destructor never runs while the list is being rearranged.
  std::erase_if(m_topItems, [&doomed](uint32_t id) {
    const TCustomXItem* item = FindItemById(id);
    if (item == nullptr) return true;
    if (!IsProjectItemType(item->Type())) return false;
    doomed.push_back(id);
    return true;
  });
  DeleteItemsById(doomed);
}

uint32_t TBaseMan::FindItemIdByType(int32_t type) const {
  assert(IsOwnerThread());
  for (uint32_t topId : m_topItems) {
    const TCustomXItem* item = FindItemById(topId);
    if (item == nullptr) continue;
    // Top items are searched in list order, each with its whole subtree, so a match under an
    // earlier top item wins over a later top item of that type.
    const uint32_t id = FindInTree(item, type);
    if (id != 0) return id;
  }
  return 0;
}

TCustomXItem* TBaseMan::FindProjectItemByPath(const std::string& path) const {
  assert(IsOwnerThread());
  for (uint32_t topId : m_topItems) {
    TCustomXItem* item = FindItemByPath(path, topId);
    if (item != nullptr) return item;
  }
  return nullptr;
}

int TBaseMan::ProjectFileItems(TItemList& list) const {
  assert(IsOwnerThread());
  // A missing item does not end the walk, because the visitor answers 0 either way. The list
  // receives the items that exist, and -1 tells that at least one class had none.
  int result = 0;
  (void)ForEachProjectClass([&](const FileClassStruct& row) {
    TCustomXItem* item = FindItemById(FindItemIdByType(row.itemType));
    if (item != nullptr)
      list.push_back(item);
    else
      result = -1;
    return 0;
  });
  return result;
}

bool TBaseMan::IsProjectModified() const {
  assert(IsOwnerThread());
  if (!m_loaded) return false;
  // The first top item is the settings item, which is saved on its own.
  for (size_t i = 1; i < m_topItems.size(); ++i) {
    const TCustomXItem* item = FindItemById(m_topItems[i]);
    if (item != nullptr && IsProjectItemType(item->Type()) && item->IsModified()) return true;
  }
  return false;
}

void TBaseMan::SetProjectReady(bool ready) {
  assert(IsOwnerThread());
  // The message is posted for false as well and does not carry the value, so a receiver has to ask
  // for the state, which is set before the post.
  m_ready = ready;
  Post(WindowMessages::WMS_APP_STATE, WindowMessages::APP_STATE_PROJECT_READY, 0);
}

void TBaseMan::SetProjectLoaded(bool loaded) {
  assert(IsOwnerThread());
  m_loaded = loaded;
  if (!loaded) {
    // CloseProject comes through here even when no project was loaded, so this message can arrive
    // without an earlier loaded message.
    Post(WindowMessages::WMS_APP_STATE, WindowMessages::APP_STATE_PROJECT_CLOSED, 0);
    return;
  }
  // The message is handled after this method has returned, so it points to a member buffer that
  // outlives the call and not to m_projectPath, which CloseProject clears. The buffer takes at
  // most POSTED_FILE_NAME_CAPACITY - 1 characters and the zero, and the next load overwrites it.
  const size_t length = std::min(m_projectPath.size(), POSTED_FILE_NAME_CAPACITY - 1);
  std::memcpy(m_postedFileName, m_projectPath.data(), length);
  m_postedFileName[length] = '\0';
  Post(WindowMessages::WMS_APP_STATE, WindowMessages::APP_STATE_PROJECT_LOADED,
       reinterpret_cast<Platform::LPARAM>(m_postedFileName));
}

// --- Projects

int TBaseMan::NewProject(const std::string& fileName, int flags) {
  assert(IsOwnerThread());
  (void)CloseProject();
  (void)Platform::ProcessMessages();
  // Must follow CloseProject, so that the counter is reset only after the old project's items are
  // deleted.
  SetIdCounter(0, PROJECT_DEFAULT_GROUP);
  // Each class gets one top item with its default children. The first failure ends the walk and
  // leaves the items made so far to the clean-up below.
  int error = ForEachProjectClass([this](const FileClassStruct& row) {
    TCustomXItem* item = NewItemOfType(row.itemType);
    if (item == nullptr) return XI_FAIL_CREATE_ITEM;
    AddTopItem(item->Id());
    return CreateDefaultChildren(item->Id(), false, item->Group());
  });
  if (error == 0) {
    // The new project is written, closed and read back, so it reaches the loaded state the same
    // way as an existing one: OpenProject sets the path and posts the loaded message.
    error = SaveProject(fileName, CDF_ALL);
    if (error == 0) {
      (void)Platform::ProcessMessages();
      (void)CloseProject();
      (void)Platform::ProcessMessages();
      error = OpenProject(fileName, flags);
    }
  }
  // Removes what a failed creation or save left in the list. After a failed OpenProject there is
  // nothing left to remove, and the call does no harm.
  if (error != 0) DeleteProjectItems();
  (void)Platform::ProcessMessages();
  return error;
}

int TBaseMan::OpenProject(const std::string& fileName, int flags) {
  assert(IsOwnerThread());
  // Tested before the current project is closed, so a wrong name leaves that project open.
  // Failures further down come after the close and leave no project loaded.
  if (!Platform::FileExists(fileName)) {
    Messages::SetMessageParam(0, Messages::Utf8ToLatin1(fileName));
    return XI_FILE_NOT_FOUND;
  }
  if (m_loaded) {
    (void)CloseProject();
    (void)Platform::ProcessMessages();
  }
  SetIdCounter(0, PROJECT_DEFAULT_GROUP);
  const int error = ForEachProjectClass([&](const FileClassStruct& row) {
    // A class that is not stored has no file to read, so its item is made afresh at each opening.
    if (row.stored == 0) {
      TCustomXItem* item = NewItemOfType(row.itemType);
      if (item == nullptr) return XI_FAIL_CREATE_ITEM;
      AddTopItem(item->Id());
      return CreateDefaultChildren(item->Id(), false, item->Group());
    }
    TItemList read;
    int result = ReadItemsFile(ProjectClassFileName(fileName, row.classId), read, flags, row.scrambled != 0);
    // A file that reads well but holds no item counts as a failure, since the project would lack
    // that class.
    if (result == 0 && read.empty()) result = XI_ITEM_NOT_FOUND;
    // An item of another kind would outlive the project as a stray top item.
    if (result == 0 && !std::all_of(read.begin(), read.end(),
                                    [](const TCustomXItem* item) { return IsProjectItemType(item->Type()); }))
      result = XI_INVALID_ITEM;
    if (result != 0) {
      // These items are not in m_topItems yet, so DeleteProjectItems would not reach them; they
      // have to be deleted here.
      DeleteItems(read);
      return result;
    }
    for (const TCustomXItem* item : read) AddTopItem(item->Id());
    return 0;
  });
  if (error != 0) {
    // Classes read before the failing one have already added their items; this takes them out
    // again, so a project is opened whole or not at all.
    DeleteProjectItems();
    return error;
  }
  // Set before SetProjectLoaded, which copies the path into the posted message.
  m_projectPath = fileName;
  SetProjectLoaded(true);
  return 0;
}

// Writes each top item of a stored project class to its own file. m_projectPath is not changed, so
// saving under another name does not move the open project there.
int TBaseMan::SaveProject(const std::string& fileName, int flags) {
  assert(IsOwnerThread());
  if (fileName.empty()) return BM_INVALID_PROJECT_NAME;
  int error = 0;
  for (uint32_t id : m_topItems) {
    TCustomXItem* item = FindItemById(id);
    const int32_t fileClass = FileClassOfItem(id);
    if (item == nullptr || !IsFileClassStored(fileClass) || !IsFileClassInProject(fileClass)) continue;
    const int result =
        WriteItemsFile(ProjectClassFileName(fileName, fileClass), FileClassName(fileClass), flags,
                       IsFileClassScrambled(fileClass), TItemList{item}, FileClassVersion(fileClass));
    // A failure does not stop the loop: the other files are still written, and the last error is
    // the one returned. The saved message goes out only when every write succeeded.
    if (result != 0) error = result;
  }
  if (error == 0) Post(WindowMessages::WMS_APP_STATE, WindowMessages::APP_STATE_PROJECT_SAVED, 0);
  return error;
}

int TBaseMan::CloseProject() {
  assert(IsOwnerThread());
  // Changes are dropped without a question, so a caller that wants to keep them asks
  // IsProjectModified and saves first.
  DeleteProjectItems();
  m_ready = false;
  SetProjectLoaded(false);
  m_projectPath.clear();
  return 0;
}

// --- Items on behalf of the main window

uint32_t TBaseMan::CreateChildItem(uint32_t parentId, int32_t type, int32_t group, int& error) {
  assert(IsOwnerThread());
  TCustomXItem* parent = FindItemById(parentId);
  if (parent == nullptr) {
    error = BM_NO_LIST_SELECTED;
    return 0;
  }
  const TCustomXItem* child = parent->CreateChildAuto(type, group);
  if (child == nullptr) {
    error = XI_FAIL_CREATE_ITEM;
    return 0;
  }
  // Carries the id and not the pointer, since the item may be deleted before the message is
  // handled.
  Post(WindowMessages::WMS_ITEM_CREATED, 0, ItemIdToLParam(child->Id()));
  error = 0;
  return child->Id();
}

int TBaseMan::CreateDefaultChildren(uint32_t itemId, bool force, int32_t group) {
  assert(IsOwnerThread());
  const TCustomXItem* item = FindItemById(itemId);
  if (item == nullptr) return -1;
  const int32_t parentType = item->Type();
  for (int32_t index = 0;; ++index) {
    const int32_t type = ItemTypeIdAt(index);
    if (type == ITEM_TYPE_NONE) break;
    bool createdByDefault = false;
    // force adds the child types that are allowed but not created by default. It holds for this
    // level only, as the recursion below passes false. The recursion ends only if no type leads
    // back to itself through default children, a rule that the type tables must keep.
    if (!IsAllowedChildType(parentType, type, createdByDefault) || !(createdByDefault || force)) continue;
    int error = 0;
    const uint32_t child = CreateChildItem(itemId, type, group, error);
    if (error != 0) return error;
    (void)CreateDefaultChildren(child, false, group);
  }
  return 0;
}

int TBaseMan::DeleteItem(uint32_t itemId) {
  assert(IsOwnerThread());
  TCustomXItem* item = FindItemById(itemId);
  if (item == nullptr) return XI_INVALID_ITEM;
  // The settings item lives as long as the program: everything else finds the settings through it.
  const bool topItem = FindTopItem(itemId) != m_topItems.end();
  // A top item can be deleted only if it belongs to the project; any item can still refuse through
  // CheckDeletable.
  if ((topItem && !IsProjectItemType(item->Type())) || item->CheckDeletable() != 0)
    return BM_ITEM_NOT_DELETABLE;
  // Kept now, because the deleted message needs the type when the item no longer exists.
  const int32_t type = item->Type();
  // Posted and then processed at once, so that handlers run while the item can still be looked up.
  Post(WindowMessages::WMS_ITEM_DELETING, 0, ItemIdToLParam(itemId));
  (void)Platform::ProcessMessages();
  // A handler may have deleted the item already.
  item = FindItemById(itemId);
  if (item != nullptr) {
    // Searched again, since the handlers may have changed the list and made an earlier iterator
    // invalid.
    const auto entry = FindTopItem(itemId);
    if (entry != m_topItems.end()) m_topItems.erase(entry);
    delete item;
  }
  // Sent even when a handler did the deleting. The id no longer leads to an item and serves only
  // to recognise it.
  Post(WindowMessages::WMS_ITEM_DELETED, static_cast<Platform::WPARAM>(type), ItemIdToLParam(itemId));
  (void)Platform::ProcessMessages();
  return 0;
}

// --- Item files

int TBaseMan::LoadItemFile(const std::string& fileName) {
  assert(IsOwnerThread());
  TItemList read;
  const int error = ReadItemsFile(fileName, read, CDF_ALL, false);
  if (error != 0) return error;
  if (read.empty()) return XI_ITEM_NOT_FOUND;
  // Only the first item of the file becomes a top item. The others have no owner and are deleted.
  AddTopItem(read.front()->Id());
  for (size_t i = 1; i < read.size(); ++i) delete read[i];
  return 0;
}

int TBaseMan::SaveItemOfClass(const std::string& fileName, int32_t fileClass) {
  assert(IsOwnerThread());
  // Takes the first item of the class's type in the tree, which need not be a top item. The file
  // is written unscrambled whatever the class table says, which matches how LoadItemFile reads.
  TCustomXItem* item = FindItemById(FindItemIdByType(FileClassItemType(fileClass)));
  if (item == nullptr) return XI_ITEM_NOT_FOUND;
  return WriteItemsFile(fileName, FileClassName(fileClass), CDF_ALL, false, TItemList{item},
                        FileClassVersion(fileClass));
}

int TBaseMan::ReadItemsFile(const std::string& fileName, TItemList& list, int flags, bool scrambled) {
  assert(IsOwnerThread());
  // Items are collected apart and handed over only on success, so after an error the caller's list
  // is unchanged and there is nothing for the caller to delete.
  TItemList read;
  const int result = LoadItemsFromFile(fileName, read, scrambled, flags,
                                       [this](TItemToXML& file) { return CheckFileHeader(file); });
  if (result != 0) {
    // Only an old version still gives items; they are not converted.
    DeleteItems(read);
    return result;
  }
  list.insert(list.end(), read.begin(), read.end());
  return 0;
}

int TBaseMan::WriteItemsFile(const std::string& fileName, const std::string& className, int flags,
                             bool scrambled, const TItemList& items, int32_t fileVersion) {
  assert(IsOwnerThread());
  // The root name is given by the same message id that filled m_rootName, so CheckFileHeader
  // recognises the files written here.
  return SaveItemsToFile(fileName, className, fileVersion, ITEM_FILE_ROOT_NAME_ID, ITEM_FILE_APP_NAME_ID,
                         ITEM_FILE_APP_VERSION, items, scrambled, flags);
}

// The class is looked up first because the version limits depend on it. Versions are compared by
// their hundreds: with class version 312, a file of 399 passes (3 against 3), while one of 400 is
// reported as newer (3 against 4).
int TBaseMan::CheckFileHeader(const TItemToXML& file) const {
  const int32_t fileClass = FileClassByName(file.fileClass);
  if (fileClass == FILE_CLASS_NONE) return BM_FILE_NOT_RECOGNIZED;
  // Versions that differ only in their last two digits read each other.
  if (FileClassVersion(fileClass) / 100 < file.fileVersion / 100) return BM_FILE_VERSION_NEWER;
  // The lower limit is compared in full, not by hundreds: with a minimum of 310, a file of 305 is
  // too old.
  if (file.fileVersion < FileClassMinVersion(fileClass)) return XI_OLD_FILE_VERSION;
  if (file.rootName != m_rootName) return BM_FILE_NOT_RECOGNIZED;
  return 0;
}

// --- Item text exchange

std::unique_ptr<char[]> TBaseMan::ExportItemsXml(const TItemList& items, int& length, bool shallow) {
  assert(IsOwnerThread());
  // Writing an item clears its modified flag, but the text exchange saves nothing: what reported a
  // change goes on reporting it.
  std::vector<std::pair<TCustomXItem*, bool>> written;
  for (TCustomXItem* item : items)
    if (item != nullptr) ListWritten(item, shallow, written);
  TItemToXML document(ITEM_TEXT_ROOT_NAME, ITEM_TEXT_APP_NAME, ITEM_TEXT_APP_VERSION);
  std::unique_ptr<char[]> text = document.SaveToMemory(items, length, shallow, CDF_ALL, false);
  // Children come first, so a parent that reports a change because of its child does so again by
  // its own turn, and the IsModified test then leaves its own flag alone.
  for (const auto& [item, modified] : written)
    if (modified && !item->IsModified()) item->SetModified(true);
  return text;
}

int TBaseMan::ImportItemsXml(const char* buffer, int length, int32_t group, TItemList& items) {
  assert(IsOwnerThread());
  // A negative length must be refused before the cast to size_t below, which would make it a huge
  // size.
  if (buffer == nullptr || length < 0) return XI_XML_BLOCK_PARSE_FAIL;
  TItemToXML document;
  // The items go to the caller's list only; they are not made top items here.
  return document.LoadFromMemory(std::string_view(buffer, static_cast<size_t>(length)), items, false, CDF_ALL,
                                 group);
}

// --- The singleton and the class files

TBaseMan* GetBaseMan() {
  // The constructor records the calling thread as the owner, so the first call must come from the
  // thread that will go on using the object.
  if (g_baseMan == nullptr) g_baseMan = new TBaseMan();
  return g_baseMan;
}

void FreeBaseMan() {
  // The pointer is cleared before the destructor runs, so nothing called while the items are
  // deleted may rely on GetBaseMan to return the old object.
  delete std::exchange(g_baseMan, nullptr);
}

// Builds the file name of one class from the project file's name. With "/w/plan.prj", class
// extension ".abc" and subfolder "sub", folder is "/w/" and name "plan.prj"; the extension is
// replaced and the subfolder added, giving "/w/sub/plan.abc". Only "/" separates folders.
std::string ProjectClassFileName(const std::string& projectFile, int32_t fileClass) {
  const size_t slash = projectFile.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string folder = projectFile.substr(0, nameStart);
  std::string name = projectFile.substr(nameStart);
  const size_t dot = name.rfind('.');
  // A name that already has an extension of this class is kept as it is. Without a dot, substr(0,
  // npos) takes the whole name and the extension is appended.
  if (dot == std::string::npos || FileClassByExtension(name.substr(dot)) != fileClass)
    name = name.substr(0, dot) + FileClassExtension(fileClass);
  const std::string subfolder = FileClassSubfolder(fileClass);
  if (!subfolder.empty()) {
    folder += subfolder;
    // back() needs a non-empty string; folder may have been empty, but the subfolder just added is
    // not.
    if (folder.back() != '/') folder += '/';
  }
  return folder + name;
}
