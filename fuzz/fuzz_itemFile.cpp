// Fuzzes reading an item file from its bytes: parsing (plain or scrambled), the header and its
// check, and creating the items with their class data. Every file that loads must save and load
// again to the same bytes.
//
// Input: one byte whose bit 0 chooses the scrambled form, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Support/msMessageService.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiItemXml.h"
#include "Support/xiXmlText.h"

namespace {

// Traps instead of using assert, so a broken rule stops the run as a crash even in a build that
// defines NDEBUG.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr int32_t T_SETTINGS = 100;
constexpr int32_t T_USER = 1011;

// TFactory looks types up here through ItemTypeIndex. A type added to the table without a branch
// of its own in CreateItemOfType becomes a TContainer.
const ItemTypeStruct TYPE_TABLE[] = {
    {0, 28040, 28041, 0x00, 0x00, {0, 0}, 0, 0, 0},
    {T_SETTINGS, 30050, 30051, 0xAC, 0x02, {0, 0}, 5, 0, 0},
    {1000, 30054, 30055, 0x3B, 0x02, {0, 0}, 6, 0, 0},
    {1010, 30095, 30096, 0x31, 0x02, {0, 0}, 45, 0, 0},
    {T_USER, 30097, 30098, 0xF9, 0x00, {0, 0}, 46, 0, 0},
    {40000, 30056, 30057, 0x10, 0x00, {0, 0}, 4, 0, 0},
    {40001, 30058, 30059, 0x90, 0x00, {0, 0}, 0, 0, 0},
    {ITEM_TYPE_NONE, 30248, 30249, 0x00, 0x00, {0, 0}, 0, 0, 0},
};

// Class data as attributes, with a required number and a fixed text field.
class TUser : public TCustomXItem {
 public:
  TUser(std::string name, int32_t group) : TCustomXItem(std::move(name), T_USER, group) {}
  void ResetData(int) override {
    m_password.clear();
    m_level = 0;
    m_alias[0] = '\0';
  }
  // Only level is required: when it can't be read, the load ends with 15454, after password has
  // already been taken. The results for password and alias are ignored, so a file may leave them
  // out.
  int LoadData(TXmlElement element, int) override {
    (void)GetStrAttr(element, "password", m_password);
    if (GetIntAttr(element, "level", m_level) != 0) return 15454;
    (void)GetBufAttr(element, "alias", m_alias);
    return 0;
  }
  int SaveData(TXmlElement element, int) override {
    SetStrAttr(element, "password", m_password);
    SetIntAttr(element, "level", m_level);
    SetBufAttr(element, "alias", m_alias);
    return 0;
  }

 private:
  std::string m_password;
  int32_t m_level = 0;
  char m_alias[16] = {};
};

// Class data in a "PrivateData" child.
class TSettings : public TCustomXItem {
 public:
  TSettings(std::string name, int32_t group) : TCustomXItem(std::move(name), T_SETTINGS, group) {}
  void ResetData(int) override {
    // LoadData does not report a missing port, so the default has to be in place before it runs.
    m_port = 2500;
    m_title.clear();
  }
  int LoadData(TXmlElement element, int) override {
    TXmlElement parms = FindChildElement(FindChildElement(element, XI_PRIVATE_DATA), "SERVER_PARMS");
    if (parms == nullptr) return 15454;
    (void)GetIntAttr(parms, "port", m_port);
    (void)GetStrAttr(parms, "title", m_title);
    return 0;
  }
  int SaveData(TXmlElement element, int) override {
    // Builds the same two levels that LoadData walks down; without SERVER_PARMS the saved item
    // would fail to load with 15454.
    TXmlElement parms = NewChildElement(NewChildElement(element, XI_PRIVATE_DATA), "SERVER_PARMS");
    SetIntAttr(parms, "port", m_port);
    SetStrAttr(parms, "title", m_title);
    return 0;
  }

 private:
  int32_t m_port = 0;
  std::string m_title;
};

class TContainer : public TCustomXItem {
 public:
  using TCustomXItem::TCustomXItem;
  void ResetData(int) override {}
  int LoadData(TXmlElement, int) override { return 0; }
  int SaveData(TXmlElement, int) override { return 0; }
};

class TFactory : public IItemFactory {
 public:
  // Group 0 becomes 3. Type 0 has a row in the table too, so it needs its own test to be refused:
  // 1010 gives a container, 0 and a type outside the table give null. The caller gets a new object
  // that somebody must delete, here DestroyAll.
  TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group) override {
    if (group == 0) group = 3;
    if (type == T_USER) return new TUser(name, group);
    if (type == T_SETTINGS) return new TSettings(name, group);
    if (type != 0 && ItemTypeIndex(type) >= 0) return new TContainer(name, type, group);
    return nullptr;
  }
  bool IsAllowedChildType(int32_t, int32_t, bool& createdByDefault) override {
    createdByDefault = false;
    return true;
  }
};

// The order of the tests decides the result. Version 1200 gives 12 after the division and is
// refused with 40220; 1199 gives 11 and goes on to the root name; 1099 returns XI_OLD_FILE_VERSION
// before the root name is looked at.
int CheckHeader(TItemToXML& file) {
  if (file.fileClass != "FCN_PROJ") return 40219;
  if (11 < file.fileVersion / 100) return 40220;
  if (file.fileVersion < 1100) return XI_OLD_FILE_VERSION;
  return file.rootName == "app" ? 0 : 40219;
}

// Clearing after the deletes leaves no dangling pointers, since the fuzz target loads into the
// same list again.
void DestroyAll(TItemList& items) {
  for (TCustomXItem* item : items) delete item;
  items.clear();
}

// The header arguments are fixed, so two saves can differ only through their items. The string is
// built from the returned length, not up to a zero byte.
std::string Save(const TItemList& items) {
  TItemToXML file("app_itens", "zt_app", "1000");
  int length = 0;
  const std::unique_ptr<char[]> buffer = file.SaveToMemory(items, length, false, CDF_ALL, false);
  Check(buffer != nullptr);
  return std::string(buffer.get(), static_cast<size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static because SetItemFactory gets its address and the items are created long after this
  // function has returned.
  static TFactory factory;
  Messages::SetMessageLanguage(1);
  InstallItemTypeTable(TYPE_TABLE);
  SetItemFactory(&factory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool scrambled = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TItemToXML reader;
  reader.headerCheck = CheckHeader;
  TItemList items;
  int result = reader.ReadDocumentBytes(bytes, scrambled, "fuzz.PRJ");
  // An old version is no failure here: its items are created and make the round trip too.
  if (result == 0 || result == XI_OLD_FILE_VERSION) {
    const int error = reader.CreateItems(items, CDF_ALL, 0);
    if (error != 0) {
      Check(items.empty());  // a failed read leaves no item
      result = error;
    }
  } else {
    Check(items.empty());
  }
  // Ends rejected inputs, and also files that loaded without a single item.
  if (items.empty()) return 0;

  // What loaded saves and loads back to the same bytes (the stored ids are free once the first
  // items are gone).
  const std::string first = Save(items);
  DestroyAll(items);
  TItemToXML again;
  // CheckHeader was given to the first reader only. This load must return exactly 0; an old
  // version result would trap.
  Check(again.LoadFromMemory(first, items, false, CDF_ALL, 0) == 0);
  Check(Save(items) == first);
  DestroyAll(items);
  return 0;
}
