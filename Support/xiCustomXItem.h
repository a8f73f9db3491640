// TCustomXItem: the base of every configuration and project object, a node of an ordered tree.
//
// An item has a name (unique among its siblings, compared exactly), a numeric type (the item-type
// table), an id group and a process-unique id (xiItemRegistry.h), a parent, the children that it
// owns, pointers that it only refers to (links), a modified flag and change closures. Items are
// named by "\"-separated paths and by id. Renames and moves are posted to the item notify window
// (xiItemNotify.h) as WMS_ITEM_RENAMED and WMS_ITEM_MOVED.
//
// Threads: every operation runs on the main thread, closures included; only the registry lookups
// (FindItemById) may run elsewhere.
// Ownership: an item owns its children and destroys them with itself; it leaves its parent when it
// is destroyed, unlinked or deleted by the parent. Only a tree's root is destroyed by its owner.
// Results: int codes, 0 for success, otherwise a message id (xiItemResults.h); the name and
// uniqueness refusals of SetName and CreateChild are a false or null result. Nothing here shows a
// message.
//
// Derived constructors set the sorted option from the type (IsSortedItemType), may switch
// SetFullPathNames and replace the suffix format, then call ResetData(CDF_ALL).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/suStringList.h"
#include "Support/xiItemId.h"

struct _xmlNode;  // libxml2's element node
using TXmlElement = _xmlNode*;

class TCustomXItem;

// The record that Validate hands down a tree; owned by the caller.
struct ItemValidationDataStruct {
  std::string path;  // path of the item being validated; empty at the start
  int32_t reserved = 0;
  std::vector<std::string> reservedList;
  int32_t errorCount = 0;             // messages added by the validators
  std::vector<std::string> messages;  // one line per error
};

// Closures; each is called only when set.
using TItemEvent = std::function<void(TCustomXItem* item)>;
using TItemRenamingEvent = std::function<void(const std::string& newName, bool& allow)>;
using TItemDestroyingEvent = std::function<void(TCustomXItem* parent, TCustomXItem* item)>;
using TItemChildAddedEvent = std::function<void(TCustomXItem* item, TCustomXItem* child)>;
using IdChangedCallback = std::function<void(TCustomXItem* item, uint32_t oldId)>;

class TCustomXItem {
 public:
  // A group outside 0-63 becomes 0. The name rule is not applied here. Unless the group is
  // UNREGISTERED_ITEM_GROUP (id 0), the item draws an id and enters the registry.
  TCustomXItem(std::string name, int32_t type, int32_t group);
  // Leaves the registry, calls OnDestroying(parent, item), leaves the parent (its UnlinkChild),
  // then destroys every child the same way, depth first.
  virtual ~TCustomXItem();
  TCustomXItem(const TCustomXItem&) = delete;
  TCustomXItem& operator=(const TCustomXItem&) = delete;

  // --- State read by the rest of the system.
  [[nodiscard]] const std::string& Name() const noexcept { return m_name; }
  [[nodiscard]] uint32_t Id() const noexcept { return m_id; }
  [[nodiscard]] int32_t Type() const noexcept { return m_type; }
  [[nodiscard]] int32_t Group() const noexcept { return m_group; }
  [[nodiscard]] TCustomXItem* Parent() const noexcept { return m_parent; }
  [[nodiscard]] int32_t HelpContext() const noexcept { return m_helpContext; }  // -1 unless set
  [[nodiscard]] bool Sorted() const noexcept { return m_sorted; }
  [[nodiscard]] bool FullPathNames() const noexcept { return m_fullPathNames; }
  [[nodiscard]] const std::string& SuffixFormat() const noexcept { return m_suffixFormat; }
  // One line per direct child (its name, the child's id as the line's object in the
  // ItemIdToLParam form); null until the first child was added.
  [[nodiscard]] const TStringList* NamesList() const noexcept { return m_names.get(); }
  [[nodiscard]] const std::vector<void*>& Links() const noexcept { return m_links; }

  // --- Closures (hooks for owners and derived classes; the system sets none).
  TItemEvent OnRenamed;               // after a rename was accepted
  TItemRenamingEvent OnRenaming;      // before a rename; clearing allow vetoes it
  TItemEvent OnNamesListChanged;      // after the names list was rebuilt
  TItemDestroyingEvent OnDestroying;  // by the destructor, before the item leaves its parent
  TItemChildAddedEvent OnChildAdded;  // after a child was appended

  // --- Virtual operations.
  [[nodiscard]] virtual int CheckChildrenDeletable();  // XI_FAIL_NOT_CODIFIED when a child refuses
  // Renames when the name differs and SetName accepts it; then posts WMS_ITEM_RENAMED
  // (wParam the parent's address or 0, lParam the id).
  virtual void Rename(const std::string& name);
  [[nodiscard]] virtual bool IsModified() const;  // own flag or any descendant's
  virtual void SetModified(bool value);           // false also clears every descendant
  // Class data; the base has none: ReadData and WriteData answer XI_NO_DATA_PERSISTENCY, LoadData
  // and SaveData forward to them.
  [[nodiscard]] virtual int ReadData(TXmlElement element);
  [[nodiscard]] virtual int WriteData(TXmlElement element);
  [[nodiscard]] virtual int LoadData(TXmlElement element, int flags);
  [[nodiscard]] virtual int SaveData(TXmlElement element, int flags);
  // Takes child out of the list without destroying it, then refreshes the names list and sets
  // modified (also when child is not in the list).
  virtual void UnlinkChild(TCustomXItem* child);
  // Keeps a non-empty free name (false); otherwise replaces it by NewChildName(type) (true).
  virtual bool MakeUniqueChildName(std::string& name, int32_t type);
  // Applies the name rule, sibling uniqueness (the item's own current name counts as taken when
  // it has a parent) and OnRenaming; on acceptance sets modified and calls OnRenamed.
  virtual bool SetName(const std::string& name);
  virtual void RefreshNamesList();
  // Destroys child after its CheckDeletable; XI_ITEM_NOT_FOUND when it is not a child.
  [[nodiscard]] virtual int DeleteChild(TCustomXItem* child);
  // Appends child (no name check); a child that still sits in another parent leaves it first.
  virtual void AddChild(TCustomXItem* child);
  [[nodiscard]] virtual int CopyDataTo(TCustomXItem* other);  // -1: no class data
  virtual void ListNames(const std::string& prefix, TStringList& list, int depth, int level,
                         bool fullPath) const;
  // Moves answer XI_INVALID_FIELD_SPEC when child is not a child of this item.
  [[nodiscard]] virtual int MoveChild(TCustomXItem* child, int delta);
  [[nodiscard]] virtual int MoveChildFirst(TCustomXItem* child);
  [[nodiscard]] virtual int MoveChildLast(TCustomXItem* child);
  virtual int AddLink(void* link);                   // 0; duplicates allowed
  [[nodiscard]] virtual int RemoveLink(void* link);  // first entry; XI_FAIL_NOT_CODIFIED when absent
  [[nodiscard]] virtual int IndexOfLink(void* link) const;
  // Renames the children in order to format(1), format(2), ...; a name taken by a sibling not yet
  // renamed is refused silently. format holds exactly one integer conversion.
  virtual void RenameChildren(const std::string& format);
  [[nodiscard]] virtual int DeleteChildByName(const std::string& name);  // XI_ITEM_NOT_FOUND when none
  // Asks every child first; deletes nothing when one refuses.
  [[nodiscard]] virtual int DeleteAllChildren();
  [[nodiscard]] virtual int IndexOfChildById(uint32_t id) const;
  // The class's data record, into which field descriptors point; the base has none.
  [[nodiscard]] virtual void* DataRecord(int index);
  // 0 when types and the trees of children match pairwise; names, ids and data are not compared.
  [[nodiscard]] virtual int CompareTree(const TCustomXItem* other) const;
  // Moves the item into another id group (a new id; the old one leaves the registry) and calls
  // callback(item, old id). A group outside 0-63, or UNREGISTERED_ITEM_GROUP, gives
  // XI_FAIL_NOT_CODIFIED and changes nothing.
  [[nodiscard]] virtual int ChangeGroup(int32_t group, const IdChangedCallback& callback);
  // ChangeGroup on the item, then ChangeGroupTree on each child, stopping at the first failure.
  [[nodiscard]] virtual int ChangeGroupTree(int32_t group, const IdChangedCallback& callback);
  [[nodiscard]] virtual TCustomXItem* NextSibling() const;
  [[nodiscard]] virtual TCustomXItem* PrevSibling() const;
  // A new child from the program's factory, or null when a child bears the name or the factory
  // makes nothing. The name rule is not applied.
  virtual TCustomXItem* CreateChild(const std::string& name, int32_t type, int32_t group);
  virtual TCustomXItem* CreateChildAuto(int32_t type, int32_t group);  // with a generated name
  virtual void ResetData(int flags) = 0;       // every concrete class sets its data to defaults
  virtual void ResetTree(int flags);           // ResetData on the item and each direct child
  [[nodiscard]] virtual int CheckDeletable();  // 0 when the item may be deleted
  virtual void ClearChildren();                // destroys every child without asking
  // The type's display name, followed by the suffix for n = 1, 2, ... until no child bears it;
  // the display name alone with an empty suffix format.
  [[nodiscard]] virtual std::string NewChildName(int32_t type) const;
  virtual void UnlinkFromParent();  // the item becomes a root; the caller owns it
  virtual void Validate(ItemValidationDataStruct& data);

  // --- Item elements in XML and the clipboard: contracts in Support/xiItemXml.h and
  // Support/xiClipboard.h, bodies in xiItemXml.cpp and xiClipboard.cpp.
  [[nodiscard]] virtual int SaveToXml(TXmlElement parent, int flags, bool shallow);
  [[nodiscard]] virtual int LoadFromXml(TXmlElement element, int flags);
  virtual TXmlElement NewChildElement(TXmlElement element, const std::string& tag);
  [[nodiscard]] virtual TXmlElement FindChildElement(TXmlElement element, const std::string& tag) const;
  [[nodiscard]] virtual int CopyToClipboard(int flags, bool zeroIds);
  [[nodiscard]] virtual int PasteFromClipboard(int flags);
  [[nodiscard]] virtual int CanPaste();

  // --- Plain operations.
  [[nodiscard]] int ChildCount() const noexcept { return static_cast<int>(m_children.size()); }
  [[nodiscard]] TCustomXItem* ChildAt(int index) const noexcept;  // null outside 0..count-1
  [[nodiscard]] TCustomXItem* FindChildByName(const std::string& name) const noexcept;
  // XI_ITEM_NOT_FOUND for null, XI_ITEM_NAME_DUPLICATED when a child bears the name, else AddChild.
  [[nodiscard]] int AddChildChecked(TCustomXItem* child);
  void SetFullPathNames(bool value) noexcept { m_fullPathNames = value; }

 protected:
  void SetSorted(bool value) noexcept { m_sorted = value; }
  void SetSuffixFormat(std::string format) { m_suffixFormat = std::move(format); }
  void SetHelpContext(int32_t value) noexcept { m_helpContext = value; }

 private:
  [[nodiscard]] int IndexOfChild(const TCustomXItem* child) const noexcept;
  void SortChildren();
  // Takes every child out of the list (the names list is cleared) and destroys them in order.
  void DestroyChildren(std::vector<TCustomXItem*> children);

  int32_t m_group;
  bool m_modified = false;
  std::string m_name;
  int32_t m_helpContext = -1;
  uint32_t m_id = 0;
  TCustomXItem* m_parent = nullptr;  // not owned
  const int32_t m_type;
  std::unique_ptr<TStringList> m_names;  // created with the first child
  bool m_sorted = false;
  bool m_fullPathNames = false;
  std::string m_suffixFormat = "_%03d";
  std::vector<TCustomXItem*> m_children;  // owned, in display and file order
  std::vector<void*> m_links;             // not owned
};

// The name rule: the whole name matches [-_A-Za-z0-9]* (the empty name passes).
[[nodiscard]] bool IsValidItemName(const std::string& name);

// Formats n with a printf format that holds exactly one integer conversion (%d, %i, %u, %x, %X or
// %o with flags, width and precision; "%%" for a percent sign). False for any other format.
[[nodiscard]] bool FormatItemIndex(const std::string& format, int n, std::string& text);

// The path of an item: the names from the item up to the ancestor whose id is rootId (included),
// or up to the top of its tree, joined by "\". Empty when itemId names no registered item.
[[nodiscard]] std::string GetItemPath(uint32_t itemId, uint32_t rootId);
// The item at the path below the item rootId: the first part must be that item's name, each
// further part names a child (exact comparison; an empty part names a child with an empty name).
// Null when rootId names no registered item or a part names nothing.
[[nodiscard]] TCustomXItem* FindItemByPath(const std::string& path, uint32_t rootId);
