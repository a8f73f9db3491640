/*
 * Holds the connection settings of server links and keeps them in a file of their own, whose first
 * item must be the list. A link stores its data as attributes of its own element, with the user
 * name and password protected on the way out and opened on the way in; the list item itself stores
 * nothing. ServerLinksFilePath builds a path from the data folder and a bare name. Loading hands
 * ownership of the list to the caller, while saving only borrows it.
 */
#include "Sources/cfServerLinks.h"

#include <cstring>
#include <utility>

#include "Platform/pfDataProtection.h"
#include "Support/msMessageService.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiItemXml.h"
#include "Support/xiXmlText.h"

namespace {

constexpr const char* SETUP_LOG_FILE_NAME = "RlxComPack.log";
constexpr int32_t MIN_ACCESS_TIMEOUT_MS = 2000;  // access_timeout must be greater

DriverDeviceStruct DefaultDriver(int32_t kind) {
  DriverDeviceStruct entry{};
  entry.driver.driverKind = kind;
  return entry;
}

// Reads a credential attribute into its field: a protected value is opened and must fit; any
// other value is the scrambled text of an older file, cut to the field. A protected value that
// does not open (another user's key, a lost key, a changed text) leaves the field empty and is kept
// in unopened, so that the next save writes it back instead of losing it.
template <size_t N>
void ReadCredential(TXmlElement element, const char* name, char (&field)[N], std::string& unopened) {
  // Both outputs are cleared first, so a missing attribute leaves an empty field and no kept text
  // from an earlier load.
  field[0] = '\0';
  unopened.clear();
  std::string stored;
  if (GetStrAttr(element, name, stored) != 0) return;
  if (!Platform::IsProtectedText(stored)) {
    (void)GetBufAttr(element, name, field);
    return;
  }
  std::string scrambled;
  // The size test leaves room for the terminating zero: a field of 32 takes at most 31 characters.
  // A zero inside the text is refused because the field is a C string and would end there. Either
  // case is kept like a value that does not open.
  if (Platform::UnprotectData(stored, scrambled) != 0 || scrambled.size() >= N ||
      scrambled.find('\0') != std::string::npos) {
    unopened = stored;
    return;
  }
  std::memcpy(field, scrambled.c_str(), scrambled.size() + 1);
}

// Writes the field protected; an empty field whose stored value did not open writes that value back.
[[nodiscard]] bool WriteCredential(TXmlElement element, const char* name, const char* field,
                                   const std::string& unopened) {
  // A field filled in since the load wins over the kept text; an empty field with nothing kept is
  // protected as an empty value.
  if (field[0] == '\0' && !unopened.empty()) {
    SetStrAttr(element, name, unopened);
    return true;
  }
  std::string text;
  if (Platform::ProtectData(field, text) != 0) return false;
  SetStrAttr(element, name, text);
  return true;
}

}  // namespace

// --- TVlpZtCustomSetup

TVlpZtCustomSetup::TVlpZtCustomSetup(std::string name, int32_t type, int32_t group)
    : TCustomXItem(std::move(name), type, group) {
  TVlpZtCustomSetup::ResetData(CDF_ALL);
}

TVlpZtCustomSetup::~TVlpZtCustomSetup() = default;

// The driver list is cleared before the two default entries are added, because constructing a
// TServerLink runs this twice and repeated resets must not make the list grow.
void TVlpZtCustomSetup::ResetData(int flags) {
  if ((flags & CDF_PROJECT) == 0) return;
  for (int32_t& value : m_setup.reserved1) value = 0;
  m_setup.logFileName = SETUP_LOG_FILE_NAME;
  InitServerConnection(&m_setup.server);
  for (int32_t& value : m_setup.reserved2) value = 0;
  m_setup.drivers.clear();
  m_setup.drivers.push_back(DefaultDriver(DRIVER_SERIAL));
  m_setup.drivers.push_back(DefaultDriver(DRIVER_ETHERNET));
  m_setup.currentDriver = 0;
}

int TVlpZtCustomSetup::LoadData(TXmlElement, int) {
  return 0;
}

int TVlpZtCustomSetup::SaveData(TXmlElement, int) {
  return 0;
}

// --- TServerLink

TServerLink::TServerLink(std::string name, int32_t group)
    : TVlpZtCustomSetup(std::move(name), ITEM_TYPE_SERVER_LINK, group) {
  SetSorted(IsSortedItemType(ITEM_TYPE_SERVER_LINK));
  SetFullPathNames(false);
  TServerLink::ResetData(CDF_ALL);
}

// The port is set after the base call, because InitServerConnection runs there and would otherwise
// overwrite it. The base tests the same flags for CDF_PROJECT before it resets anything.
void TServerLink::ResetData(int flags) {
  if ((flags & CDF_SERVER_LINKS) == 0) return;
  TVlpZtCustomSetup::ResetData(flags);
  m_setup.server.portNumber = SERVER_DEFAULT_PORT;
  SetModified(false);
}

// An absent number keeps its present value. save_psw must be read before the credentials, because
// it decides whether they are read at all.
int TServerLink::LoadData(TXmlElement element, int flags) {
  if ((flags & CDF_SERVER_LINKS) == 0) return 0;
  ServerConnectionStruct& record = m_setup.server;
  (void)GetIntAttr(element, "enable", record.enable);
  (void)GetIntAttr(element, "portNumber", record.portNumber);
  (void)GetBufAttr(element, "host_name", record.host_name);
  (void)GetIntAttr(element, "access_timeout", record.access_timeout);
  (void)GetIntAttr(element, "time_to_reopen", record.time_to_reopen);
  (void)GetIntAttr(element, "save_psw", record.save_psw);
  if (record.save_psw != 0) {
    ReadCredential(element, "userName", record.userName, m_unopenedUserName);
    ReadCredential(element, "password", record.password, m_unopenedPassword);
  }
  return 0;
}

// With save_psw at 0 neither credential reaches the element. If protection fails, the save stops
// with an error and does not fall back to writing the field unprotected.
int TServerLink::SaveData(TXmlElement element, int flags) {
  if ((flags & CDF_SERVER_LINKS) == 0) return 0;
  const ServerConnectionStruct& record = m_setup.server;
  SetIntAttr(element, "enable", record.enable);
  SetIntAttr(element, "portNumber", record.portNumber);
  SetBufAttr(element, "host_name", record.host_name);
  SetIntAttr(element, "access_timeout", record.access_timeout);
  SetIntAttr(element, "time_to_reopen", record.time_to_reopen);
  SetIntAttr(element, "save_psw", record.save_psw);
  if (record.save_psw != 0) {
    if (!WriteCredential(element, "userName", record.userName, m_unopenedUserName) ||
        !WriteCredential(element, "password", record.password, m_unopenedPassword))
      return XI_WRITE_FILE_FAIL;
  }
  return 0;
}

// Compares before copying, so equal records leave both modified flags alone. The memcmp works on
// raw bytes, so the record must remain plain data with its texts held in place; a std::string
// member would break it.
int TServerLink::CopyDataTo(TCustomXItem* other) {
  auto* link = dynamic_cast<TServerLink*>(other);
  if (link == nullptr) return XI_INVALID_ITEM;
  if (link == this) return 0;
  const bool differed =
      std::memcmp(&link->m_setup.server, &m_setup.server, sizeof(ServerConnectionStruct)) != 0;
  link->m_setup.server = m_setup.server;
  if (differed) {
    SetModified(true);
    link->SetModified(true);
  }
  return 0;
}

// The tests are independent, so one link can add several messages. Both time limits are strict: an
// access timeout of 2000 fails and 2001 passes, and with 3000 the reopen time must be at least
// 3001.
void TServerLink::Validate(ItemValidationDataStruct& data) {
  TVlpZtCustomSetup::Validate(data);
  const ServerConnectionStruct& record = m_setup.server;
  const auto fail = [&data](const char* message) {
    data.messages.push_back(data.path + message);
    ++data.errorCount;
  };
  if (record.portNumber < 1 || record.portNumber > 65535) fail(SL_MSG_BAD_PORT);
  if (record.time_to_reopen <= record.access_timeout) fail(SL_MSG_REOPEN);
  if (record.access_timeout <= MIN_ACCESS_TIMEOUT_MS) fail(SL_MSG_ACCESS_TIMEOUT);
  if (record.host_name[0] == '\0') fail(SL_MSG_NO_HOST);
}

// --- TServerLinks

TServerLinks::TServerLinks(std::string name, int32_t group)
    : TCustomXItem(std::move(name), ITEM_TYPE_SERVER_LINKS, group) {
  SetSorted(IsSortedItemType(ITEM_TYPE_SERVER_LINKS));
  SetFullPathNames(false);
  SetSuffixFormat("_%1d");
  TServerLinks::ResetData(CDF_ALL);
}

void TServerLinks::ResetData(int flags) {
  if ((flags & CDF_SERVER_LINKS) != 0) SetModified(false);
}

int TServerLinks::LoadData(TXmlElement, int) {
  return 0;
}

int TServerLinks::SaveData(TXmlElement, int) {
  return 0;
}

// Copies the list's own record only; child links are not touched here.
int TServerLinks::CopyDataTo(TCustomXItem* other) {
  auto* list = dynamic_cast<TServerLinks*>(other);
  if (list == nullptr) return XI_INVALID_ITEM;
  if (list->m_record != m_record) {
    list->m_record = m_record;
    SetModified(true);
    list->SetModified(true);
  }
  return 0;
}

void* TServerLinks::DataRecord(int) {
  return &m_record;
}

// --- The server-links file

bool IsBareFileName(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length of 3 keeps the zero character in the search set, where a plain literal
  // would end before it. So "a/b.SAF" is refused and "links.SAF" passes.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The name is appended without a separator, so dataFolder must already end in one. A refused name
// leaves path empty and becomes parameter 0 of the message.
int ServerLinksFilePath(const std::string& dataFolder, const std::string& storedName, std::string& path) {
  path.clear();
  if (!IsBareFileName(storedName)) {
    Messages::SetMessageParam(0, storedName);
    return XI_FILE_ACCESS_FAIL;
  }
  path = dataFolder + storedName;
  return 0;
}

std::unique_ptr<TServerLinks> LoadServerLinksFile(const std::string& fileName, int& error) {
  TItemToXML file;
  TItemList items;
  error = file.ReadDocument(fileName, false);
  if (error == 0) error = file.CreateItems(items, CDF_ALL, 0);
  // Integer division drops the last two digits of the version: 305 and 312 would match, 299 and
  // 305 would not.
  if (error == 0 && file.fileVersion / 100 != SERVER_LINKS_FILE_VERSION / 100) error = SL_OLD_FILE_VERSION;
  // The first item gets an owner and the others are deleted before the error is acted on, so items
  // created ahead of a failure are freed too.
  std::unique_ptr<TCustomXItem> first(items.empty() ? nullptr : items.front());
  for (size_t i = 1; i < items.size(); ++i) delete items[i];
  if (error == 0 && first == nullptr) error = XI_ITEM_NOT_FOUND;
  if (error == 0 && dynamic_cast<TServerLinks*>(first.get()) == nullptr) error = XI_INVALID_ITEM;
  if (error != 0) return nullptr;
  return std::unique_ptr<TServerLinks>(static_cast<TServerLinks*>(first.release()));
}

// The list given to the document holds the caller's pointer without owning it. The file name is
// used only once the document has been built, so an error while building leaves an existing file
// as it was.
int SaveServerLinksFile(TServerLinks* item, const std::string& fileName, int32_t classNameId,
                        int32_t appVersion) {
  if (item == nullptr) return XI_ITEM_NOT_FOUND;
  TItemToXML file("app", "safapp", std::to_string(appVersion), Messages::GetMessageText(classNameId),
                  SERVER_LINKS_FILE_VERSION);
  int error = file.BuildItemsDocument(TItemList{item}, CDF_SERVER_LINKS, false);
  if (error == 0) error = file.WriteDocument(fileName, false);
  return error;
}
