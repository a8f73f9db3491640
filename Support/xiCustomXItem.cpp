/*
 * Implements the item tree. m_children holds the owned items and m_parent leads back; AddChild,
 * UnlinkChild and UnlinkFromParent keep the two in step. Changes to a name or to the list go on to
 * SetModified and RefreshNamesList, which rebuilds the names list from the children. Deletion
 * relies on the destructor, which takes an item out of the registry and its parent's list before
 * it destroys its own children. The free functions check names, format number suffixes, and turn
 * items into paths and back, starting from a registry lookup.
 */
#include "Support/xiCustomXItem.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cassert>
#include <cstdio>
#include <string_view>
#include <utility>

#include "Support/suWindowMessages.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"

TCustomXItem::TCustomXItem(std::string name, int32_t type, int32_t group)
    : m_group(IsValidItemGroup(group) ? group : 0), m_name(std::move(name)), m_type(type) {
  // Uses the checked m_group, not the parameter, so an invalid group is entered as group 0.
  // Without an entry m_id keeps its initial 0.
  if (m_group != UNREGISTERED_ITEM_GROUP) m_id = ItemRegistry::EnterNew(this, m_group);
}

TCustomXItem::~TCustomXItem() {
  // Done first, so that a lookup by id no longer finds the item while the closures and the
  // parent's update below run.
  ItemRegistry::Remove(m_id, this);
  m_links.clear();
  // Runs while m_parent and the children are still in place, so the closure can look at both; the
  // links are already gone.
  if (OnDestroying) OnDestroying(m_parent, this);
  if (m_parent != nullptr) m_parent->UnlinkChild(this);
  // Virtual calls made from a destructor reach this class's own versions, not an override in a
  // derived class. If the names list exists, OnNamesListChanged is still called once the children
  // are gone.
  ClearChildren();
  m_names.reset();
}

// --- Modified state, names.

bool TCustomXItem::IsModified() const {
  if (m_modified) return true;
  return std::any_of(m_children.begin(), m_children.end(),
                     [](const TCustomXItem* c) { return c->IsModified(); });
}

void TCustomXItem::SetModified(bool value) {
  // True marks this item alone. Ancestors are not told; they find it through IsModified, which
  // searches their subtrees.
  m_modified = value;
  if (!value)
    for (TCustomXItem* child : m_children) child->SetModified(false);
}

bool TCustomXItem::SetName(const std::string& name) {
  if (!IsValidItemName(name)) return false;
  if (m_parent != nullptr && m_parent->FindChildByName(name) != nullptr) return false;
  bool allow = true;
  // Asked last, so the closure sees names that passed the other tests, and m_name is still the old
  // name.
  if (OnRenaming) OnRenaming(name, allow);
  if (!allow) return false;
  m_name = name;
  SetModified(true);
  if (m_parent != nullptr) m_parent->RefreshNamesList();
  if (OnRenamed) OnRenamed(this);
  return true;
}

void TCustomXItem::Rename(const std::string& name) {
  // The comparison comes first because SetName, for an item with a parent, would find the item
  // itself under its own name and refuse.
  if (name == m_name || !SetName(name)) return;
  (void)PostItemMessage(WindowMessages::WMS_ITEM_RENAMED, reinterpret_cast<Platform::WPARAM>(m_parent),
                        ItemIdToLParam(m_id));
}

void TCustomXItem::RenameChildren(const std::string& format) {
  const std::vector<TCustomXItem*> children = m_children;
  // Order matters: with format "_%d" and children "a", "_1", the first rename is refused because
  // "_1" is taken, then the second child becomes "_2", leaving "a", "_2".
  for (size_t i = 0; i < children.size(); ++i) {
    std::string text;
    if (!FormatItemIndex(format, static_cast<int>(i + 1), text)) return;
    children[i]->Rename(text);
  }
}

std::string TCustomXItem::NewChildName(int32_t type) const {
  const std::string base = ItemTypeName(type);
  if (m_suffixFormat.empty()) return base;
  // At most ChildCount() names can be taken, so one of the first ChildCount() + 1 is free.
  std::string name;
  // Gaps are filled: with base "X", format "_%03d" and children "X_001" and "X_003", n = 2 gives
  // "X_002". A format that FormatItemIndex refuses gives the bare base, which may be taken.
  for (int n = 1; n <= ChildCount() + 1; ++n) {
    std::string suffix;
    if (!FormatItemIndex(m_suffixFormat, n, suffix)) return base;
    name = base + suffix;
    if (FindChildByName(name) == nullptr) break;
  }
  return name;
}

bool TCustomXItem::MakeUniqueChildName(std::string& name, int32_t type) {
  if (!name.empty() && FindChildByName(name) == nullptr) return false;
  name = NewChildName(type);
  return true;
}

void TCustomXItem::RefreshNamesList() {
  if (!m_names) return;
  m_names->Clear();
  // Starts at level 0 with depth 1, which lists the direct children and leaves out this item's own
  // name.
  ListNames("", *m_names, 1, 0, m_fullPathNames);
  if (m_sorted) m_names->Sort();
  if (OnNamesListChanged) OnNamesListChanged(this);
}

// Adds a line for each item found exactly depth levels down. With depth 2 and fullPath, a child A
// that holds B gives "A:B", and a child without children gives nothing. The item at level 0 puts
// no name into the line. When depth is 0 and the walk starts at a level above 0, the items without
// children are listed instead.
void TCustomXItem::ListNames(const std::string& prefix, TStringList& list, int depth, int level,
                             bool fullPath) const {
  std::string line;
  if (level > 0) line = (fullPath && !prefix.empty()) ? prefix + ":" + m_name : m_name;
  if (level == depth) {
    list.Add(std::move(line), ItemIdToLParam(m_id));
    return;
  }
  if (!m_children.empty()) {
    for (const TCustomXItem* child : m_children) child->ListNames(line, list, depth, level + 1, fullPath);
  } else if (depth == 0) {
    list.Add(std::move(line), ItemIdToLParam(m_id));
  }
}

// --- Children.

TCustomXItem* TCustomXItem::ChildAt(int index) const noexcept {
  return (index < 0 || index >= ChildCount()) ? nullptr : m_children[static_cast<size_t>(index)];
}

TCustomXItem* TCustomXItem::FindChildByName(const std::string& name) const noexcept {
  for (TCustomXItem* child : m_children)
    if (child->m_name == name) return child;
  return nullptr;
}

int TCustomXItem::IndexOfChild(const TCustomXItem* child) const noexcept {
  const auto it = std::find(m_children.begin(), m_children.end(), child);
  return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

int TCustomXItem::IndexOfChildById(uint32_t id) const {
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i]->m_id == id) return static_cast<int>(i);
  return -1;
}

void TCustomXItem::SortChildren() {
  // Sibling names are compared exactly but sorted without case, so "Ab" and "ab" can stand side by
  // side; the stable sort keeps their order.
  std::stable_sort(m_children.begin(), m_children.end(), [](const TCustomXItem* a, const TCustomXItem* b) {
    return CompareTextNoCase(a->m_name, b->m_name) < 0;
  });
}

void TCustomXItem::AddChild(TCustomXItem* child) {
  if (child == nullptr) return;
  assert(child != this);
  // A child in two lists would be destroyed twice.
  if (child->m_parent != nullptr) child->UnlinkFromParent();
  child->m_parent = this;
  // Must exist before RefreshNamesList, which does nothing without it. Once made, it stays until
  // the destructor, even when the last child leaves.
  if (!m_names) m_names = std::make_unique<TStringList>();
  m_children.push_back(child);
  SetModified(true);
  RefreshNamesList();
  if (OnChildAdded) OnChildAdded(this, child);
  // Sorted last, so OnChildAdded finds the new child at the end of m_children.
  if (m_sorted) SortChildren();
}

int TCustomXItem::AddChildChecked(TCustomXItem* child) {
  if (child == nullptr) return XI_ITEM_NOT_FOUND;
  if (FindChildByName(child->m_name) != nullptr) return XI_ITEM_NAME_DUPLICATED;
  AddChild(child);
  return 0;
}

TCustomXItem* TCustomXItem::CreateChild(const std::string& name, int32_t type, int32_t group) {
  // Tested before the factory is called, so no item is made that would have to be destroyed again.
  if (FindChildByName(name) != nullptr) return nullptr;
  TCustomXItem* item = CreateItemOfType(type, name, group);
  if (item != nullptr) AddChild(item);
  return item;
}

TCustomXItem* TCustomXItem::CreateChildAuto(int32_t type, int32_t group) {
  // An empty name makes MakeUniqueChildName generate one. If the result is taken, as a bare type
  // name can be with an empty suffix format, CreateChild returns null.
  std::string name;
  (void)MakeUniqueChildName(name, type);
  return CreateChild(name, type, group);
}

void TCustomXItem::UnlinkChild(TCustomXItem* child) {
  const int index = IndexOfChild(child);
  if (index >= 0) {
    m_children.erase(m_children.begin() + index);
    if (child->m_parent == this) child->m_parent = nullptr;
  }
  RefreshNamesList();
  SetModified(true);
}

void TCustomXItem::UnlinkFromParent() {
  TCustomXItem* const parent = m_parent;
  if (parent == nullptr) return;
  // Cleared before the parent is updated, so closures run by the parent already see this item as a
  // root. The list is edited directly, so an override of the parent's UnlinkChild is not called.
  m_parent = nullptr;
  const int index = parent->IndexOfChild(this);
  if (index < 0) return;
  parent->m_children.erase(parent->m_children.begin() + index);
  parent->SetModified(true);
  parent->RefreshNamesList();
}

int TCustomXItem::CheckChildrenDeletable() {
  // Through CheckDeletable this asks the whole subtree, depth first. Any refusal becomes
  // XI_FAIL_NOT_CODIFIED, so the child's own code is lost here, while DeleteChild and
  // DeleteAllChildren hand on the code they get.
  for (TCustomXItem* child : m_children)
    if (child->CheckDeletable() != 0) return XI_FAIL_NOT_CODIFIED;
  return 0;
}

int TCustomXItem::CheckDeletable() {
  return CheckChildrenDeletable();
}

void TCustomXItem::DestroyChildren(std::vector<TCustomXItem*> children) {
  // Emptying the list first lets each child's UnlinkChild find nothing and rebuild an empty names
  // list, so that a large list is destroyed in linear time.
  m_children.clear();
  if (m_names) m_names->Clear();
  // Each child still has m_parent set, so its destructor calls UnlinkChild here, which also sets
  // the modified flag. That is why DeleteAllChildren has no SetModified call of its own.
  for (TCustomXItem* child : children) delete child;
}

int TCustomXItem::DeleteChild(TCustomXItem* child) {
  if (child == nullptr || IndexOfChild(child) < 0) return XI_ITEM_NOT_FOUND;
  const int result = child->CheckDeletable();
  if (result != 0) return result;
  // The destructor takes child out of m_children, so no erase is needed here.
  delete child;
  SetModified(true);
  RefreshNamesList();
  return 0;
}

int TCustomXItem::DeleteChildByName(const std::string& name) {
  TCustomXItem* child = FindChildByName(name);
  return child == nullptr ? XI_ITEM_NOT_FOUND : DeleteChild(child);
}

int TCustomXItem::DeleteAllChildren() {
  if (m_children.empty()) return 0;
  const std::vector<TCustomXItem*> children = m_children;
  for (TCustomXItem* child : children) {
    const int result = child->CheckDeletable();
    if (result != 0) return result;
  }
  DestroyChildren(std::exchange(m_children, {}));
  RefreshNamesList();
  return 0;
}

void TCustomXItem::ClearChildren() {
  DestroyChildren(std::exchange(m_children, {}));
  RefreshNamesList();
}

TCustomXItem* TCustomXItem::NextSibling() const {
  if (m_parent == nullptr) return nullptr;
  const int index = m_parent->IndexOfChild(this);
  // After the last child ChildAt gets an index past the end and returns null.
  return index < 0 ? nullptr : m_parent->ChildAt(index + 1);
}

TCustomXItem* TCustomXItem::PrevSibling() const {
  if (m_parent == nullptr) return nullptr;
  const int index = m_parent->IndexOfChild(this);
  // Covers both an item that is not in the list (-1) and the first child (0).
  return index <= 0 ? nullptr : m_parent->ChildAt(index - 1);
}

// --- Moves.

int TCustomXItem::MoveChild(TCustomXItem* child, int delta) {
  const int index = IndexOfChild(child);
  if (index < 0) return XI_INVALID_FIELD_SPEC;
  if (delta == 0) return 0;
  // Added in 64 bits, because index + delta could overflow an int. A target outside the list gives
  // 0 with nothing moved or posted.
  const int64_t target = int64_t{index} + delta;
  if (target < 0 || target >= ChildCount()) return 0;
  const auto first = m_children.begin();
  // With children A B C D, moving A by 2 rotates the first three to B C A D; moving D by -2
  // rotates the last three to A D B C. The children between shift by one and keep their order. If
  // the item is sorted, the next AddChild sorts the children again and undoes the move.
  if (delta > 0)
    std::rotate(first + index, first + index + 1, first + static_cast<int>(target) + 1);
  else
    std::rotate(first + static_cast<int>(target), first + index, first + index + 1);
  (void)PostItemMessage(WindowMessages::WMS_ITEM_MOVED,
                        static_cast<Platform::WPARAM>(Platform::LPARAM{delta}), ItemIdToLParam(child->m_id));
  SetModified(true);
  RefreshNamesList();
  return 0;
}

int TCustomXItem::MoveChildFirst(TCustomXItem* child) {
  const int index = IndexOfChild(child);
  if (index < 0) return XI_INVALID_FIELD_SPEC;
  // Moves the children before index back by one. The posted shift is -index: the third child goes
  // from 2 to 0 and posts -2.
  std::rotate(m_children.begin(), m_children.begin() + index, m_children.begin() + index + 1);
  (void)PostItemMessage(WindowMessages::WMS_ITEM_MOVED,
                        static_cast<Platform::WPARAM>(Platform::LPARAM{-index}), ItemIdToLParam(child->m_id));
  SetModified(true);
  RefreshNamesList();
  return 0;
}

int TCustomXItem::MoveChildLast(TCustomXItem* child) {
  const int index = IndexOfChild(child);
  if (index < 0) return XI_INVALID_FIELD_SPEC;
  const int count = ChildCount();
  if (index == count - 1) return 0;
  // With A B C D and index 1 this gives A C D B, and the posted shift is 4 - 1 - 1 = 2.
  std::rotate(m_children.begin() + index, m_children.begin() + index + 1, m_children.end());
  (void)PostItemMessage(WindowMessages::WMS_ITEM_MOVED,
                        static_cast<Platform::WPARAM>(Platform::LPARAM{count - index - 1}),
                        ItemIdToLParam(child->m_id));
  SetModified(true);
  RefreshNamesList();
  return 0;
}

// --- Links.

int TCustomXItem::AddLink(void* link) {
  m_links.push_back(link);
  return 0;
}

int TCustomXItem::IndexOfLink(void* link) const {
  const auto it = std::find(m_links.begin(), m_links.end(), link);
  return it == m_links.end() ? -1 : static_cast<int>(it - m_links.begin());
}

int TCustomXItem::RemoveLink(void* link) {
  const int index = IndexOfLink(link);
  if (index < 0) return XI_FAIL_NOT_CODIFIED;
  m_links.erase(m_links.begin() + index);
  return 0;
}

// --- Class data (none in the base).

int TCustomXItem::ReadData(TXmlElement) {
  return XI_NO_DATA_PERSISTENCY;
}
int TCustomXItem::WriteData(TXmlElement) {
  return XI_NO_DATA_PERSISTENCY;
}
// Forwards without the flags, so a class that overrides just ReadData gets LoadData as well; a
// class that needs the flags overrides LoadData. SaveData and WriteData pair up the same way.
int TCustomXItem::LoadData(TXmlElement element, int) {
  return ReadData(element);
}
int TCustomXItem::SaveData(TXmlElement element, int) {
  return WriteData(element);
}
int TCustomXItem::CopyDataTo(TCustomXItem*) {
  return -1;
}
void* TCustomXItem::DataRecord(int) {
  return nullptr;
}

// --- Trees.

int TCustomXItem::CompareTree(const TCustomXItem* other) const {
  if (other == nullptr || other->m_type != m_type) return XI_FAIL_NOT_CODIFIED;
  // Both sides' counts: an item without children is not equal to one with children.
  if (other->ChildCount() != ChildCount()) return XI_FAIL_NOT_CODIFIED;
  for (size_t i = 0; i < m_children.size(); ++i) {
    // Children are compared by position, so the same children in another order can count as
    // different.
    const int result = m_children[i]->CompareTree(other->m_children[i]);
    if (result != 0) return result;
  }
  return 0;
}

int TCustomXItem::ChangeGroup(int32_t group, const IdChangedCallback& callback) {
  // The unregistered group means id 0 and no registry entry: no item moves there.
  if (!IsValidItemGroup(group) || group == UNREGISTERED_ITEM_GROUP) return XI_FAIL_NOT_CODIFIED;
  const uint32_t oldId = m_id;
  m_id = ItemRegistry::MoveToGroup(this, m_group, oldId, group);
  m_group = group;
  // Called after m_id and m_group are both set, so the callback can map oldId to item->Id() and
  // update references held elsewhere.
  if (callback) callback(this, oldId);
  return 0;
}

int TCustomXItem::ChangeGroupTree(int32_t group, const IdChangedCallback& callback) {
  int result = ChangeGroup(group, callback);
  if (result != 0) return result;
  const std::vector<TCustomXItem*> children = m_children;
  for (TCustomXItem* child : children) {
    result = child->ChangeGroupTree(group, callback);
    // Nothing is rolled back: the items moved before the failure keep their new group and ids.
    if (result != 0) break;
  }
  return result;
}

void TCustomXItem::ResetTree(int flags) {
  ResetData(flags);
  for (TCustomXItem* child : m_children) child->ResetData(flags);
}

void TCustomXItem::Validate(ItemValidationDataStruct& data) {
  const std::string saved = data.path;
  // Each level adds its name: "Root" becomes "Root\A" for child A. The saved path is put back
  // afterwards, so the next sibling starts from "Root" again.
  data.path = saved.empty() ? m_name : saved + "\\" + m_name;
  for (TCustomXItem* child : m_children) child->Validate(data);
  data.path = saved;
}

// --- Free functions.

bool IsValidItemName(const std::string& name) {
  // Static, so the expression is compiled once, on the first call. regex_match has to cover the
  // whole name, so one character outside the set is enough to fail.
  static const boost::basic_regex<char> rule("[-_A-Za-z0-9]*");
  return boost::regex_match(name, rule);
}

bool FormatItemIndex(const std::string& format, int n, std::string& text) {
  // Validate: exactly one conversion of an integer, flags, at most two digits of width and of precision.
  int conversions = 0;
  char conversion = 0;
  // The format goes to snprintf with a single int, so a second conversion or a %s would read an
  // argument that was not passed. "_%03d" with n = 7 is read as flag 0, width 3, conversion d and
  // gives "_007". "%123d" fails on its third digit, and "%ld" fails because no length modifier is
  // accepted.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // A "%" at the very end does not count as "%%": it falls through to the conversion test, which
    // fails at the end of the string.
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
    for (int digits = 0; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
      if (++digits > 2) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      for (int digits = 0; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        if (++digits > 2) return false;
    }
    if (i >= format.size() || std::string_view("diuxXo").find(format[i]) == std::string_view::npos)
      return false;
    conversion = format[i];
    ++conversions;
  }
  if (conversions != 1) return false;
  char buffer[256];
  const bool isSigned = conversion == 'd' || conversion == 'i';
  // The format was checked above: one integer conversion, bounded width, so the output is bounded too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = isSigned
                         ? std::snprintf(buffer, sizeof buffer, format.c_str(), n)
                         : std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned>(n));
#pragma GCC diagnostic pop
  // snprintf returns the full length even when it had to cut, so a length of 256 or more means
  // truncated text. Long literal text around the conversion can cause that.
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
  text.assign(buffer, static_cast<size_t>(length));
  return true;
}

std::string GetItemPath(uint32_t itemId, uint32_t rootId) {
  const TCustomXItem* item = FindItemById(itemId);
  if (item == nullptr) return {};
  std::vector<const std::string*> names;
  for (; item != nullptr; item = item->Parent()) {
    names.push_back(&item->Name());
    // A rootId of 0 must not be compared, because unregistered items have id 0 and the path would
    // stop at the first of them. For C inside B inside A, the id of B gives "B\C" and 0 gives
    // "A\B\C".
    if (rootId != 0 && item->Id() == rootId) break;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path += '\\';
    path += **it;
  }
  return path;
}

TCustomXItem* FindItemByPath(const std::string& path, uint32_t rootId) {
  TCustomXItem* item = FindItemById(rootId);
  if (item == nullptr) return nullptr;
  size_t start = 0;
  bool first = true;
  for (;;) {
    // For "A\B" the first round takes "A" and tests it against the root item; the second takes
    // "B", finds no further separator and returns that child. A trailing "\" leaves an empty last
    // part to look up.
    const size_t end = path.find('\\', start);
    const std::string_view part =
        std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first) {
      if (part != item->Name()) return nullptr;
      first = false;
    } else {
      TCustomXItem* child = nullptr;
      // Stops at the first child with the name, which matters because AddChild does not check for
      // duplicates.
      for (int i = 0; i < item->ChildCount() && child == nullptr; ++i)
        if (item->ChildAt(i)->Name() == part) child = item->ChildAt(i);
      if (child == nullptr) return nullptr;
      item = child;
    }
    if (end == std::string::npos) return item;
    start = end + 1;
  }
}
