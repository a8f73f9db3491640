// Test kit of the item XML, clipboard and file tests: item classes with class data, as the
// program's classes write theirs (attributes, or a "PrivateData" child), and a factory of them.
#pragma once

#include <cstdint>
#include <string>

#include "Support/xiCustomXItem.h"
#include "itemTestKit.h"

namespace itemtest {

inline constexpr int XML_TEST_LOAD_FIELD_FAIL = 15454;  // "Fail to load item field"

// A user: attributes "password", "level" (required) and "alias" (a 16-byte field), read and written
// with CDF_PROJECT.
class TXmlUser : public TCustomXItem {
 public:
  TXmlUser(std::string name, int32_t group);
  void ResetData(int flags) override;
  int LoadData(TXmlElement element, int flags) override;
  int SaveData(TXmlElement element, int flags) override;

  std::string password;
  int32_t level = 0;
  char alias[16] = {};
  int lastLoadFlags = 0;
  int lastSaveFlags = 0;
};

// Settings: <PrivateData><SERVER_PARMS port=".." title=".."/></PrivateData>, with CDF_SETTINGS.
class TXmlSettings : public TCustomXItem {
 public:
  TXmlSettings(std::string name, int32_t group);
  void ResetData(int flags) override;
  int LoadData(TXmlElement element, int flags) override;
  int SaveData(TXmlElement element, int flags) override;

  int32_t port = 0;
  std::string title;
};

// Every other type: no class data.
class TXmlContainer : public TCustomXItem {
 public:
  TXmlContainer(std::string name, int32_t type, int32_t group);
  void ResetData(int) override {}
  int LoadData(TXmlElement, int) override { return 0; }
  int SaveData(TXmlElement, int) override { return 0; }
};

// Makes the classes above (group 0 becomes 3); the child rule of TTestFactory.
class TXmlFactory : public TTestFactory {
 public:
  TCustomXItem* CreateItemOfType(int32_t type, const std::string& name, int32_t group) override;
  int created = 0;
};

class ItemXmlTest : public ItemTest {
 protected:
  void SetUp() override;
  TXmlFactory xmlFactory;
};

}  // namespace itemtest
