/*
 * Gives the XML tests items that really read and write data. Each class acts only when its own
 * flag is set, CDF_PROJECT for users and CDF_SETTINGS for settings, and otherwise returns 0
 * without touching the element. TXmlFactory picks the class from the type, and the fixture puts it
 * in place of the plain factory.
 */
#include "Support/xiItemFactory.h"
#include "Support/xiItemResults.h"
#include "Support/xiXmlText.h"
#include "itemXmlTestKit.h"

namespace itemtest {

TXmlUser::TXmlUser(std::string name, int32_t group) : TCustomXItem(std::move(name), T_USER, group) {
  ResetData(CDF_ALL);
}

void TXmlUser::ResetData(int flags) {
  if ((flags & CDF_PROJECT) == 0) return;
  password.clear();
  level = 0;
  alias[0] = '\0';
}

int TXmlUser::LoadData(TXmlElement element, int flags) {
  // The flags are noted before the early return, so a test can see them even when nothing is
  // loaded.
  lastLoadFlags = flags;
  if ((flags & CDF_PROJECT) == 0) return 0;
  (void)GetStrAttr(element, "password", password);
  // A failure here ends the load with the password already read and the alias not yet.
  if (GetIntAttr(element, "level", level) != 0) return XML_TEST_LOAD_FIELD_FAIL;
  (void)GetBufAttr(element, "alias", alias);
  return 0;
}

int TXmlUser::SaveData(TXmlElement element, int flags) {
  lastSaveFlags = flags;
  if ((flags & CDF_PROJECT) == 0) return 0;
  SetStrAttr(element, "password", password);
  SetIntAttr(element, "level", level);
  SetBufAttr(element, "alias", alias);
  return 0;
}

TXmlSettings::TXmlSettings(std::string name, int32_t group)
    : TCustomXItem(std::move(name), T_SETTINGS, group) {
  ResetData(CDF_ALL);
}

void TXmlSettings::ResetData(int flags) {
  if ((flags & CDF_SETTINGS) == 0) return;
  port = 2500;
  title = "none";
}

int TXmlSettings::LoadData(TXmlElement element, int flags) {
  if ((flags & CDF_SETTINGS) == 0) return 0;
  TXmlElement parms = FindChildElement(FindChildElement(element, "PrivateData"), "SERVER_PARMS");
  if (parms == nullptr) return XML_TEST_LOAD_FIELD_FAIL;
  (void)GetIntAttr(parms, "port", port);
  (void)GetStrAttr(parms, "title", title);
  return 0;
}

int TXmlSettings::SaveData(TXmlElement element, int flags) {
  if ((flags & CDF_SETTINGS) == 0) return 0;
  // Saving builds the same two nested elements that LoadData looks up, so both must change
  // together.
  TXmlElement parms = NewChildElement(NewChildElement(element, "PrivateData"), "SERVER_PARMS");
  SetIntAttr(parms, "port", port);
  SetStrAttr(parms, "title", title);
  return 0;
}

TXmlContainer::TXmlContainer(std::string name, int32_t type, int32_t group)
    : TCustomXItem(std::move(name), type, group) {}

TCustomXItem* TXmlFactory::CreateItemOfType(int32_t type, const std::string& name, int32_t group) {
  if (group == 0) group = 3;
  TCustomXItem* item = nullptr;
  if (type == T_USER)
    item = new TXmlUser(name, group);
  else if (type == T_SETTINGS)
    item = new TXmlSettings(name, group);
  else if (type != 0 && ItemTypeIndex(type) >= 0)
    item = new TXmlContainer(name, type, group);
  // Refused types, 0 or not in the table, are not counted.
  if (item != nullptr) ++created;
  return item;
}

void ItemXmlTest::SetUp() {
  ItemTest::SetUp();
  // This must follow the base SetUp, which installs its own factory; the later call wins.
  SetItemFactory(&xmlFactory);
}

}  // namespace itemtest
