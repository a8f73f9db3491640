/*
 * Turns a list of items into an XML document and back, for files and for memory buffers. Saving
 * builds the document first and then dumps it; loading decodes if needed, parses, and only then
 * creates the items. Both directions hand over through m_document, which each build or parse
 * replaces, so the calls must follow that order. File reads also take the header and let
 * headerCheck judge it, while memory loads go straight from parsing to the items.
 */
#include "Support/xiItemFile.h"

#include <libxml/tree.h>

#include <cassert>
#include <cstring>
#include <utility>

#include "Platform/pfFiles.h"
#include "Support/msLatin1.h"
#include "Support/msMessageService.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemXml.h"

namespace {

// A libxml2 dump, released with xmlFree.
class TXmlDump {
 public:
  TXmlDump() = default;
  ~TXmlDump() {
    if (m_bytes != nullptr) xmlFree(m_bytes);
  }
  TXmlDump(const TXmlDump&) = delete;
  TXmlDump& operator=(const TXmlDump&) = delete;
  xmlChar** Bytes() noexcept { return &m_bytes; }
  int* Length() noexcept { return &m_length; }
  // The view points into the dump's buffer and must not outlive this object. A failed dump, with
  // null bytes or no length, reads as empty, and that is how callers notice it.
  [[nodiscard]] std::string_view View() const noexcept {
    if (m_bytes == nullptr || m_length <= 0) return {};
    return {reinterpret_cast<const char*>(m_bytes), static_cast<size_t>(m_length)};
  }

 private:
  xmlChar* m_bytes = nullptr;
  int m_length = 0;
};

// The memory form: no encoding declaration, characters outside ASCII as character references.
std::string DumpMemoryForm(_xmlDoc* document) {
  TXmlDump dump;
  xmlDocDumpMemory(document, dump.Bytes(), dump.Length());
  return std::string(dump.View());
}

// The false here encodes; ParseDocument passes true with the same byte to decode.
std::string Scramble(std::string_view bytes) {
  return XorBase64Text(bytes, false, ITEM_FILE_XOR_BYTE);
}

void SetFileNameParam(const std::string& fileName) {
  Messages::SetMessageParam(0, Messages::Utf8ToLatin1(fileName));
}

}  // namespace

TItemToXML::TItemToXML(std::string rootName_, std::string appName_, std::string appVersion_)
    : TItemToXML(std::move(rootName_), std::move(appName_), std::move(appVersion_), "none", 0) {}

TItemToXML::TItemToXML(std::string rootName_, std::string appName_, std::string appVersion_,
                       std::string fileClass_, int32_t fileVersion_)
    : rootName(std::move(rootName_)),
      appName(std::move(appName_)),
      appVersion(std::move(appVersion_)),
      fileClass(std::move(fileClass_)),
      fileVersion(fileVersion_) {}

TItemToXML::~TItemToXML() = default;

// Stops at the first failing item and leaves the partly filled document in m_document, so write
// only after a result of 0.
int TItemToXML::BuildItemsDocument(const TItemList& items, int flags, bool shallow) {
  m_document = NewXmlDocument(rootName);
  TXmlElement root = XmlRootElement(m_document.get());
  if (root == nullptr) return XI_FAIL_ALLOCATE;
  SetStrAttr(root, "app_name", appName);
  SetStrAttr(root, "app_version", appVersion);
  SetStrAttr(root, "file_class", fileClass);
  SetIntAttr(root, "file_version", fileVersion);
  for (TCustomXItem* item : items) {
    if (item == nullptr) return XI_ITEM_NOT_FOUND;
    const int result = item->SaveToXml(root, flags, shallow);
    if (result != 0) return result;
  }
  return 0;
}

int TItemToXML::WriteDocument(const std::string& fileName, bool scrambled) {
  if (!m_document) return XI_WRITE_FILE_FAIL;
  std::string bytes;
  if (scrambled) {
    bytes = Scramble(DumpMemoryForm(m_document.get()));
  } else {
    // The same bytes as libxml2's own UTF-8 file output, written by us so that the old file is
    // replaced only by a whole new one.
    TXmlDump dump;
    xmlDocDumpMemoryEnc(m_document.get(), dump.Bytes(), dump.Length(), "UTF-8");
    bytes = dump.View();
  }
  // Tested before the replacement, so that a failed dump cannot overwrite the old file with
  // nothing.
  if (bytes.empty()) return XI_WRITE_FILE_FAIL;
  return Platform::ReplaceFile(fileName, bytes) == 0 ? 0 : XI_WRITE_FILE_FAIL;
}

int TItemToXML::ReadDocument(const std::string& fileName, bool scrambled) {
  if (!Platform::FileExists(fileName)) {
    SetFileNameParam(fileName);
    return XI_FILE_NOT_FOUND;
  }
  std::string bytes;
  if (Platform::ReadWholeFile(fileName, bytes, MAX_ITEM_FILE_BYTES) != 0) {
    SetFileNameParam(fileName);
    return XI_FILE_ACCESS_FAIL;
  }
  return ReadDocumentBytes(bytes, scrambled, fileName);
}

int TItemToXML::ReadDocumentBytes(std::string_view bytes, bool scrambled, const std::string& fileName) {
  // The parse code is exchanged for the file code, whose message text names the file through
  // parameter 0.
  if (ParseDocument(bytes, scrambled) != 0) {
    SetFileNameParam(fileName);
    return XI_FILE_ACCESS_FAIL;
  }
  TXmlElement root = XmlRootElement(m_document.get());
  rootName = XmlElementName(root);
  (void)GetStrAttr(root, "app_name", appName);
  (void)GetStrAttr(root, "app_version", appVersion);
  (void)GetStrAttr(root, "file_class", fileClass);
  (void)GetIntAttr(root, "file_version", fileVersion);
  // Runs last because the check reads the header members filled just above.
  return headerCheck ? headerCheck(*this) : 0;
}

int TItemToXML::ParseDocument(std::string_view bytes, bool scrambled) {
  // Declared outside the branch because bytes becomes a view into it and is still read by the
  // parser below.
  std::string decoded;
  if (scrambled) {
    decoded = XorBase64Text(bytes, true, ITEM_FILE_XOR_BYTE);
    bytes = decoded;
  }
  m_document = ParseXmlBytes(bytes);
  // Success is judged by the root element alone. The previous document is already gone at this
  // point, even when the parse fails.
  return XmlRootElement(m_document.get()) == nullptr ? XI_XML_BLOCK_PARSE_FAIL : 0;
}

int TItemToXML::CreateItems(TItemList& items, int flags, int32_t group) {
  TXmlElement root = XmlRootElement(m_document.get());
  assert(root != nullptr && "CreateItems before a document was read");
  // Marks where this call's items begin. If the list held 2 items and the third new element fails
  // after making an item, indexes 2 to 4 are deleted and the size returns to 2.
  const size_t before = items.size();
  int error = 0;
  for (TXmlElement element = XmlFirstElement(root); element != nullptr; element = XmlNextElement(element)) {
    TCustomXItem* item = CreateItemFromXml(element, flags, error, group);
    // Appended before the error is tested, so that an item made together with an error is also
    // destroyed by the rollback. A null item without an error is skipped and the loop goes on.
    if (item != nullptr) items.push_back(item);
    if (error != 0) break;
  }
  if (error != 0) {
    for (size_t i = before; i < items.size(); ++i) delete items[i];
    items.resize(before);
  }
  return error;
}

std::unique_ptr<char[]> TItemToXML::SaveToMemory(const TItemList& items, int& length, bool shallow, int flags,
                                                 bool scrambled) {
  // Set first, so every failing return reports length 0 along with null.
  length = 0;
  if (BuildItemsDocument(items, flags, shallow) != 0) return nullptr;
  std::string bytes = DumpMemoryForm(m_document.get());
  if (scrambled) bytes = Scramble(bytes);
  // The size is returned as an int, so a larger text is refused rather than cut by the cast below.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto buffer = std::make_unique<char[]>(bytes.size() + 1);
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  length = static_cast<int>(bytes.size());
  return buffer;
}

int TItemToXML::LoadFromMemory(std::string_view buffer, TItemList& items, bool scrambled, int flags,
                               int32_t group) {
  // Leaves message parameter 0 alone, since no file name is involved.
  if (ParseDocument(buffer, scrambled) != 0) return XI_XML_BLOCK_PARSE_FAIL;
  return CreateItems(items, flags, group);
}

int SaveItemsToFile(const std::string& fileName, const std::string& fileClass, int32_t fileVersion,
                    int32_t rootNameId, int32_t appNameId, int32_t appVersion, const TItemList& items,
                    bool scrambled, int flags) {
  TItemToXML file(Messages::GetMessageText(rootNameId), Messages::GetMessageText(appNameId),
                  std::to_string(appVersion), fileClass, fileVersion);
  // The whole document is built before the file is touched, so an item that fails to save leaves
  // the old file in place.
  const int result = file.BuildItemsDocument(items, flags, false);
  return result != 0 ? result : file.WriteDocument(fileName, scrambled);
}

int LoadItemsFromFile(const std::string& fileName, TItemList& items, bool scrambled, int flags,
                      const TItemToXML::THeaderCheck& headerCheck) {
  TItemToXML file;
  file.headerCheck = headerCheck;
  int result = file.ReadDocument(fileName, scrambled);
  // An old version still loads its items, and 15501 is returned when creation succeeds. A caller
  // must therefore not take every non-zero result to mean that the list is unchanged.
  if (result == 0 || result == XI_OLD_FILE_VERSION) {
    const int error = file.CreateItems(items, flags, 0);
    if (error != 0) result = error;
  }
  return result;
}
