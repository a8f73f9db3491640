/*
 * Carries items to and from the clipboard as an XML document. Copying lets each item write itself
 * below one root element, turns the document into text and puts it with a closing NUL. Reading
 * goes through ReadClipboardDocument, which CanPaste and PasteFromClipboard share, so both refuse
 * the same data with the same codes. The item functions and PutClipboardText turn standard
 * exceptions into XI_FAIL_ALLOCATE, so callers have result codes to handle.
 */
#include "Support/xiClipboard.h"

#include <libxml/tree.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/pfClipboard.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiXmlText.h"

namespace {

const xmlChar* Xml(const char* text) noexcept {
  return reinterpret_cast<const xmlChar*>(text);
}

// Writes "0" into the "id" of every item element below element (class data is left alone).
void ZeroItemIds(TXmlElement element) {
  for (TXmlElement child = XmlFirstElement(element); child != nullptr; child = XmlNextElement(child)) {
    // The continue comes before the recursion, so the whole subtree of such an element is skipped,
    // along with any "id" attributes in it.
    if (xmlStrEqual(child->name, Xml(XI_PRIVATE_DATA)) != 0) continue;
    // xmlSetProp would add a missing attribute, so the test keeps elements without an "id" as they
    // are.
    if (xmlHasProp(child, Xml("id")) != nullptr) xmlSetProp(child, Xml("id"), Xml("0"));
    ZeroItemIds(child);
  }
}

// The clipboard's item document, checked for its version: XI_FAIL_ALLOCATE when there is none or
// it does not parse, XI_NEWER_ITEM_VERSION when it is newer than this program reads.
int ReadClipboardDocument(TXmlDocPtr& document) {
  const std::optional<std::string> data = Platform::CurrentClipboard().GetData(ITEM_CLIPBOARD_FORMAT);
  if (!data) return XI_FAIL_ALLOCATE;
  std::string_view text(*data);
  // Without a NUL, find gives npos and substr keeps the whole block.
  text = text.substr(0, text.find('\0'));
  document = ParseXmlBytes(text);
  TXmlElement root = XmlRootElement(document.get());
  if (root == nullptr) return XI_FAIL_ALLOCATE;
  // A version that is still -1 after the read is not above ITEM_CLIPBOARD_VERSION, so the document
  // is accepted.
  int32_t version = -1;
  (void)GetIntAttr(root, "item_version", version);
  return version > ITEM_CLIPBOARD_VERSION ? XI_NEWER_ITEM_VERSION : 0;
}

// The type starts as ITEM_TYPE_NONE, and the rule is asked even when the attribute could not be
// read. The createdByDefault answer is not used here.
bool MayHold(int32_t parentType, TXmlElement element) {
  int32_t type = ITEM_TYPE_NONE;
  (void)GetIntAttr(element, "type", type);
  bool createdByDefault = false;
  return IsAllowedChildType(parentType, type, createdByDefault);
}

}  // namespace

int PutClipboardText(std::string_view text) {
  try {
    std::string block(text);
    block.push_back('\0');
    return Platform::CurrentClipboard().SetData(ITEM_CLIPBOARD_FORMAT, block) ? 0 : XI_FAIL_ALLOCATE;
  } catch (const std::exception&) {
    return XI_FAIL_ALLOCATE;
  }
}

bool ClipboardHasItems() {
  return Platform::CurrentClipboard().HasFormat(ITEM_CLIPBOARD_FORMAT);
}

int CopyItemsToClipboard(const std::vector<uint32_t>& ids, int flags, bool zeroIds, bool shallow) {
  if (ids.empty()) return 0;
  try {
    TXmlDocPtr document = NewXmlDocument(ITEM_CLIPBOARD_ROOT);
    TXmlElement root = XmlRootElement(document.get());
    if (root == nullptr) return XI_FAIL_ALLOCATE;
    SetIntAttr(root, "item_version", ITEM_CLIPBOARD_VERSION);
    for (const uint32_t id : ids) {
      TCustomXItem* item = FindItemById(id);
      if (item == nullptr) continue;
      const int result = item->SaveToXml(root, flags | CDF_CLIPBOARD, shallow);
      // Returning here leaves the clipboard untouched, because PutClipboardText runs after the
      // last item was written.
      if (result != 0) return result;
    }
    // Works on the finished document, so the items themselves keep their ids.
    if (zeroIds) ZeroItemIds(root);
    xmlChar* dump = nullptr;
    int length = 0;
    xmlDocDumpFormatMemory(document.get(), &dump, &length, 1);
    if (dump == nullptr) return XI_FAIL_ALLOCATE;
    const std::string text(reinterpret_cast<const char*>(dump), static_cast<size_t>(length > 0 ? length : 0));
    xmlFree(dump);
    return PutClipboardText(text);
  } catch (const std::exception&) {
    return XI_FAIL_ALLOCATE;
  }
}

int TCustomXItem::CopyToClipboard(int flags, bool zeroIds) {
  return CopyItemsToClipboard({m_id}, flags, zeroIds, false);
}

int TCustomXItem::CanPaste() {
  try {
    TXmlDocPtr document;
    const int result = ReadClipboardDocument(document);
    if (result != 0) return result;
    TXmlElement root = XmlRootElement(document.get());
    for (TXmlElement element = XmlFirstElement(root); element != nullptr; element = XmlNextElement(element))
      if (!MayHold(m_type, element)) return XI_FAIL_PASTE;
    return 0;
  } catch (const std::exception&) {
    return XI_FAIL_ALLOCATE;
  }
}

int TCustomXItem::PasteFromClipboard(int flags) {
  try {
    TXmlDocPtr document;
    int result = ReadClipboardDocument(document);
    if (result != 0) return result;
    TXmlElement root = XmlRootElement(document.get());
    for (TXmlElement element = XmlFirstElement(root); element != nullptr; element = XmlNextElement(element)) {
      // Checked element by element, not up front: if the third of three elements is refused, the
      // first two are already children. A caller that wants all or nothing asks CanPaste first.
      if (!MayHold(m_type, element)) return XI_FAIL_PASTE;
      // The unique_ptr takes the item before result is looked at, so an item handed back along
      // with an error is destroyed on return.
      std::unique_ptr<TCustomXItem> item(CreateItemFromXml(element, flags | CDF_CLIPBOARD, result, m_group));
      if (result != 0) return result;
      std::string name = item->Name();
      // Must come before AddChildChecked, which refuses a taken name. The item has no parent yet,
      // so SetName tests the name rule and OnRenaming but no siblings. If it refuses, the old name
      // stays and AddChildChecked decides.
      if (MakeUniqueChildName(name, item->Type())) item->Rename(name);
      if (AddChildChecked(item.get()) == 0) (void)item.release();  // now owned by this item
    }
    return result;
  } catch (const std::exception&) {
    return XI_FAIL_ALLOCATE;
  }
}
