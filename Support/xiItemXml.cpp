/*
 * Writes item trees as XML elements and rebuilds them. Saving recurses directly from item to
 * child. Loading alternates between two functions: CreateItemFromXml makes an item through the
 * factory and calls its LoadFromXml, which calls CreateItemFromXml for each child element. An
 * item's id is settled before its class data and children are read, and the first error code
 * travels back up through both functions.
 */
#include "Support/xiItemXml.h"

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "Support/suWindowMessages.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"
#include "Support/xiXmlText.h"

namespace {

bool IsPrivateData(TXmlElement element) noexcept {
  return xmlStrEqual(element->name, reinterpret_cast<const xmlChar*>(XI_PRIVATE_DATA)) != 0;
}

}  // namespace

int TCustomXItem::SaveToXml(TXmlElement parent, int flags, bool shallow) {
  const std::string className = ItemTypeClassName(m_type);
  if (className.empty()) return XI_INVALID_ITEM_TYPE;
  TXmlElement element = XmlAppendElement(parent, className);
  if (element == nullptr) return XI_FAIL_ALLOCATE;
  SetStrAttr(element, "name", m_name);
  SetIntAttr(element, "type", m_type);
  SetIntAttr(element, "id", ItemIdToInt32(m_id));
  // A failure from here on leaves the element, as far as it was written, attached to parent.
  int result = SaveData(element, flags);
  if (result == 0 && !shallow) {
    for (TCustomXItem* child : m_children) {
      result = child->SaveToXml(element, flags, false);
      // Children saved before the failure have already cleared their modified flags; this item and
      // its ancestors keep theirs.
      if (result != 0) break;
    }
  }
  if (result == 0) m_modified = false;
  return result;
}

int TCustomXItem::LoadFromXml(TXmlElement element, int flags) {
  // Runs before the type checks, so an item that refuses the element has been reset all the same.
  ResetData(flags);
  const int32_t type = ItemTypeIdByClassName(XmlElementName(element));
  if (type == ITEM_TYPE_NONE) return XI_ITEM_NOT_DEFINED;
  if (type != m_type) return XI_INVALID_ITEM;

  int32_t stored = 0;
  if (GetIntAttr(element, "id", stored) == 0) {
    const uint32_t storedId = ItemIdFromInt32(stored);
    if (storedId == 0 || storedId == m_id) {
      // nothing changes
    } else if (m_group == UNREGISTERED_ITEM_GROUP) {
      // Takes the stored id but stays out of the registry, also when an earlier load gave it one.
      m_id = storedId;
    } else {
      bool storedWasTaken = false;
      // Taking back one count lets the number drawn for this item be used again. If it holds
      // counter 8, the last drawn, the counter drops to 7 and the next item draws 8. If the stored
      // id is taken, this item itself draws 8 again.
      m_id = ItemRegistry::ApplyStoredId(this, m_group, m_id, storedId, storedWasTaken);
      // The message carries plain ids, so a dropped post leaves nothing to free.
      if (storedWasTaken)
        (void)PostItemMessage(WindowMessages::WMS_ITEM_ID_CHANGED, ItemIdToWParam(storedId),
                              ItemIdToLParam(m_id));
    }
  }

  int result = LoadData(element, flags);
  if (result != 0) return result;
  for (TXmlElement child = XmlFirstElement(element); child != nullptr; child = XmlNextElement(child)) {
    if (IsPrivateData(child)) continue;
    TCustomXItem* item = CreateItemFromXml(child, flags, result, m_group);
    // Added before result is tested, so a child that loaded only in part still gets an owner. A
    // child refused for its name has already loaded its whole subtree, which goes with it.
    if (item != nullptr && AddChildChecked(item) != 0) delete item;  // a name already taken
    if (result != 0) return result;
  }
  m_modified = false;
  return 0;
}

TXmlElement TCustomXItem::NewChildElement(TXmlElement element, const std::string& tag) {
  return XmlAppendElement(element, tag);
}

TXmlElement TCustomXItem::FindChildElement(TXmlElement element, const std::string& tag) const {
  // libxml2 keeps element names in UTF-8, so the Latin-1 tag is converted before comparing.
  const std::optional<std::string> name = Latin1ToUtf8(tag);
  if (!name) return nullptr;
  for (TXmlElement child = XmlFirstElement(element); child != nullptr; child = XmlNextElement(child))
    if (xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name->c_str())) != 0) return child;
  return nullptr;
}

TCustomXItem* CreateItemFromXml(TXmlElement element, int flags, int& error, int32_t group) {
  error = 0;
  const int32_t type = ItemTypeIdByClassName(XmlElementName(element));
  int32_t storedType = 0;
  if (type == ITEM_TYPE_NONE || GetIntAttr(element, "type", storedType) != 0 || storedType != type) {
    error = XI_ITEM_NOT_DEFINED;
    return nullptr;
  }
  std::string name;
  if (GetStrAttr(element, "name", name) != 0) {
    error = XI_FAIL_CREATE_ITEM;
    return nullptr;
  }
  TCustomXItem* item = CreateItemOfType(type, name, group);
  if (item == nullptr) {
    error = XI_FAIL_CREATE_ITEM;
    return nullptr;
  }
  error = item->LoadFromXml(element, flags);
  return item;
}
