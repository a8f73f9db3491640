// Item files and the item text exchange: one XML document whose root element carries a header and
// holds one item element (Support/xiItemXml.h) per top-level item.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <app app_name="k3v_plug" app_version="1205" file_class="FCN_PROJ" file_version="1100"><TProject ...
//
// The root's name and the four header attributes, in this order, come from the TItemToXML; the item
// elements follow in list order. A plain file is UTF-8 without indentation. The memory form is the
// same document dumped without an encoding declaration (characters outside ASCII as character
// references), exactly its length, without header check. The scrambled form (file or memory) is
// the memory form in Base64 with every character XOR ITEM_FILE_XOR_BYTE.
//
// Files are replaced whole: a failed write leaves the old file as it was. Files and buffers are
// parsed from the bytes the program read, without network, DTDs or entity substitution
// (ParseXmlBytes).
//
// A TItemToXML serves one operation: build and write (or dump), or read (or parse) and create
// items. It owns its document; the items belong to the caller's list.
//
// Threads: main thread only (the "@0@" message parameter belongs to the calling thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Support/suScramble.h"
#include "Support/xiXmlText.h"

// Result codes (message ids) of the item files.
inline constexpr int XI_FILE_NOT_FOUND = 15202;    // "File @0@ was not found"
inline constexpr int XI_FILE_ACCESS_FAIL = 15203;  // "Fail to access specified file @0@"
inline constexpr int XI_WRITE_FILE_FAIL = 15215;   // "Write file fail"
inline constexpr int XI_OLD_FILE_VERSION = 15501;  // "Old file version, needs conversion." (INW)

// The XOR byte of the scrambled form; files written with one byte are readable only with the same.
inline constexpr uint8_t ITEM_FILE_XOR_BYTE = XOR_BASE64_DEFAULT_BYTE;

// The largest item file that is read.
inline constexpr size_t MAX_ITEM_FILE_BYTES = MAX_XML_BYTES / 3 * 4 + 4;

// Top-level items: not owned by the list's holder unless a function says so; entries are not null
// unless a caller put a null in.
using TItemList = std::vector<TCustomXItem*>;

class TItemToXML {
 public:
  // Decides on a header that was just read (root name, application, file class and version): its
  // result becomes the read's result. XI_OLD_FILE_VERSION lets LoadItemsFromFile create the items.
  using THeaderCheck = std::function<int(TItemToXML& file)>;

  TItemToXML() = default;  // empty texts, file version 0
  TItemToXML(std::string rootName, std::string appName, std::string appVersion);  // file class "none"
  TItemToXML(std::string rootName, std::string appName, std::string appVersion, std::string fileClass,
             int32_t fileVersion);
  virtual ~TItemToXML();
  TItemToXML(const TItemToXML&) = delete;
  TItemToXML& operator=(const TItemToXML&) = delete;

  // The header, in Latin-1: set before a build, taken from the file by a read.
  THeaderCheck headerCheck;  // may be unset
  std::string rootName;
  std::string appName;      // "app_name"
  std::string appVersion;   // "app_version"
  std::string fileClass;    // "file_class"
  int32_t fileVersion = 0;  // "file_version"

  // A new document with the header and, per item in list order, SaveToXml(root, flags, shallow).
  // XI_ITEM_NOT_FOUND for a null entry; the first non-zero result stops and is returned.
  [[nodiscard]] int BuildItemsDocument(const TItemList& items, int flags, bool shallow);

  // Replaces the file with the built document (plain: UTF-8; scrambled). XI_WRITE_FILE_FAIL when no
  // document was built or the file cannot be written (a missing folder included); the old file then
  // stays as it was.
  [[nodiscard]] int WriteDocument(const std::string& fileName, bool scrambled);

  // Reads and parses the file and takes its header (ReadDocumentBytes). A missing file gives
  // XI_FILE_NOT_FOUND, one that cannot be read XI_FILE_ACCESS_FAIL; both set message parameter 0 to
  // the file name.
  [[nodiscard]] int ReadDocument(const std::string& fileName, bool scrambled);
  // The part of ReadDocument after the file was read: undoes the scrambling, parses, takes the
  // root's name and the header attributes that are present (others keep their values), then
  // answers headerCheck's result, or 0 without one. Bytes that do not decode or parse, or a
  // document without root, give XI_FILE_ACCESS_FAIL with message parameter 0 = fileName.
  [[nodiscard]] int ReadDocumentBytes(std::string_view bytes, bool scrambled, const std::string& fileName);

  // CreateItemFromXml(element, flags, error, group) for each element child of the root in order;
  // each item made is appended to items, also one made with an error; the first error stops. On an
  // error the items that this call appended are destroyed and taken out again; what the list held
  // before stays. Precondition: a document was read or parsed.
  [[nodiscard]] int CreateItems(TItemList& items, int flags, int32_t group);

  // The built document (BuildItemsDocument) in the memory form, or scrambled; null on a build error.
  // length receives the size; the buffer holds a NUL after it, not counted. The caller owns it.
  [[nodiscard]] std::unique_ptr<char[]> SaveToMemory(const TItemList& items, int& length, bool shallow,
                                                     int flags, bool scrambled);
  // Parses buffer (the memory form, or scrambled) and creates its items (CreateItems). The header
  // is neither read nor checked. XI_XML_BLOCK_PARSE_FAIL when it does not decode or parse, or has no
  // root. The buffer is not changed.
  [[nodiscard]] int LoadFromMemory(std::string_view buffer, TItemList& items, bool scrambled, int flags,
                                   int32_t group);

 private:
  [[nodiscard]] int ParseDocument(std::string_view bytes, bool scrambled);

  TXmlDocPtr m_document;
};

// Writes items as a file: root name and application name are the texts of rootNameId and appNameId
// (current language), the application version the decimal text of appVersion. Flags go to the
// items. The first error, or 0.
[[nodiscard]] int SaveItemsToFile(const std::string& fileName, const std::string& fileClass,
                                  int32_t fileVersion, int32_t rootNameId, int32_t appNameId,
                                  int32_t appVersion, const TItemList& items, bool scrambled, int flags);

// Reads the file (ReadDocument with headerCheck) and, when that gives 0 or XI_OLD_FILE_VERSION,
// appends its items to items (CreateItems, group 0), whose error then replaces the result. On a
// failure no item of the file stays in the list.
[[nodiscard]] int LoadItemsFromFile(const std::string& fileName, TItemList& items, bool scrambled, int flags,
                                    const TItemToXML::THeaderCheck& headerCheck);
