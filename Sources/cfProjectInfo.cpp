/*
 * Holds a project's connection settings in one record and moves them between the project file and
 * the property editor. A table of member pointers drives both LoadData and SaveData, so an
 * attribute added there is read and written alike. The two passwords take a longer way: they are
 * protected text in the file and separate character buffers in the editor, filled by
 * UpdateFieldValues and copied back by OnFieldChanged. Stored text that cannot be unprotected
 * waits in m_unreadableSecret until the next save. A change to a field other than a password makes
 * the plug stop and check again whether it is enabled.
 */
#include "Sources/cfProjectInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/pfDataProtection.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfPasswordHash.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiXmlText.h"

namespace {

using Record = TProjectInfo::ProjectRecord;

// One stored attribute: an int32 or a text member of the record.
struct TAttribute {
  const char* name;
  // Exactly one of number and text is set in a row. The loops test number first and then use text
  // without a null check.
  int32_t Record::*number;
  std::string Record::*text;
  // The index selects the slot in m_unreadableSecret: 0 for the target password, 1 for the proxy
  // password. OnFieldChanged uses the same numbers as literals, so they must be kept in step.
  int secret = -1;  // index of a password kept protected in the file, else -1
};

// In the order in which they are written.
constexpr TAttribute kAttributes[] = {
    {"plug_mode", &Record::plugMode, nullptr},
    {"enabled", &Record::enabled, nullptr},
    {"application_address", nullptr, &Record::applicationAddress},
    {"target_user", nullptr, &Record::targetUser},
    {"target_password", nullptr, &Record::targetPassword, 0},
    {"access_resource", &Record::accessResource, nullptr},
    {"client_listen_port", &Record::clientListenPort, nullptr},
    {"server_port_for_dc", &Record::serverPortForDc, nullptr},
    {"protocol", &Record::protocol, nullptr},
    {"k3v_url", nullptr, &Record::k3vUrl},
    {"k3v_port", &Record::k3vPort, nullptr},
    {"server_plug_address", nullptr, &Record::serverPlugAddress},
    {"server_plug_port", &Record::serverPlugPort, nullptr},
    {"useProxy", &Record::useProxy, nullptr},
    {"proxyUrl", nullptr, &Record::proxyUrl},
    {"proxyPort", &Record::proxyPort, nullptr},
    {"proxyUser", nullptr, &Record::proxyUser},
    {"proxyPassword", nullptr, &Record::proxyPassword, 1},
    {"shutdown_tmo", &Record::shutdownTmo, nullptr},
    {"target_server_address", nullptr, &Record::targetServerAddress},
    {"target_server_port", &Record::targetServerPort, nullptr},
};

// Wipes the whole buffer first, so no tail of a longer earlier password remains and the text ends
// in a zero. A text that does not fit together with its terminator is left out whole, not cut: a
// capacity of 10 takes nine bytes, and ten give an empty field. The capacity must be at least 1,
// or capacity - 1 wraps around.
void CopyEdit(char* buffer, size_t capacity, const std::string& text) {
  Platform::SecureZero(buffer, capacity);
  if (text.size() <= capacity - 1) std::memcpy(buffer, text.data(), text.size());
}

// The length search stops at the capacity, so a completely filled buffer without a terminator is
// still read within its bounds.
std::string EditText(const char* buffer, size_t capacity) {
  return std::string(buffer, strnlen(buffer, capacity));
}

void PostToMainWindow(uint32_t msg) {
  (void)Platform::PostMessage(ItemNotifyWindow(), msg, 0, 0);
}

}  // namespace

TProjectInfo::TProjectInfo(std::string name, int32_t group)
    : TPropertyXItem(std::move(name), ITEM_TYPE_PROJECT, group) {
  SetSorted(IsSortedItemType(ITEM_TYPE_PROJECT));
  SetFullPathNames(false);
  SetSuffixFormat("");
  // During construction this call runs this class's ResetData, even when the object is of a
  // derived class.
  ResetData(CDF_ALL);
  // The order of the entries has to match the numbers in the record: plugMode 0 is the client and
  // 1 the server, and in the other list "no" comes before "yes".
  m_modeList.Add(Messages::GetMessageTextCurrent(46121));
  m_modeList.Add(Messages::GetMessageTextCurrent(46120));
  m_yesNoList.Add(Messages::GetMessageTextCurrent(45002));
  m_yesNoList.Add(Messages::GetMessageTextCurrent(45001));
}

TProjectInfo::~TProjectInfo() {
  // The field table holds pointers to the record, the lists and the password buffers, so it is
  // freed while those members still exist.
  FreeFieldTable();
  Platform::SecureZero(m_passwordEdit, sizeof(m_passwordEdit));
  Platform::SecureZero(m_proxyPasswordEdit, sizeof(m_proxyPasswordEdit));
}

void TProjectInfo::ResetData(int flags) {
  TPropertyXItem::ResetData(flags);
  // Without CDF_PROJECT the assignments below are skipped, but the modified flag is cleared all
  // the same. The defaults describe a client (plugMode 0) that goes through the gateway
  // (accessResource 1).
  if ((flags & CDF_PROJECT) != 0) {
    m_record.enabled = 1;
    m_record.plugMode = 0;
    m_record.accessResource = 1;
    m_record.applicationAddress = DEFAULT_APPLICATION_HOST;
    m_record.k3vUrl = DEFAULT_GATEWAY_HOST;
    m_record.k3vPort = 2525;
    m_record.protocol = 0;
    m_record.clientListenPort = 2600;
    m_record.targetUser = "User1";
    m_record.targetPassword.clear();
    m_record.useProxy = 0;
    m_record.proxyUrl.clear();
    m_record.proxyPort = 0;
    m_record.proxyUser.clear();
    m_record.proxyPassword.clear();
    m_record.shutdownTmo = 0;
    m_record.serverPlugAddress = "localhost";
    m_record.serverPlugPort = 2535;
    m_record.targetServerAddress = "localhost";
    m_record.targetServerPort = 2500;
    m_record.serverPortForDc = 2535;
    // Kept password texts must go too; otherwise SaveData would write the old one back for a
    // password that has just been reset to empty.
    m_unreadableSecret[0].clear();
    m_unreadableSecret[1].clear();
    (void)LocalMacAddress(m_record.macAddress);
  }
  SetModified(false);
}

int TProjectInfo::LoadData(TXmlElement element, int flags) {
  if ((flags & CDF_PROJECT) == 0) return 0;
  // Results of the attribute reads are dropped, so a missing attribute does not make the load
  // fail.
  for (const TAttribute& attribute : kAttributes) {
    if (attribute.number != nullptr) {
      (void)GetIntAttr(element, attribute.name, m_record.*attribute.number);
    } else if (attribute.secret < 0) {
      (void)GetStrAttr(element, attribute.name, m_record.*attribute.text);
    } else {
      LoadSecret(element, attribute.name, m_record.*attribute.text, m_unreadableSecret[attribute.secret]);
    }
  }
  return 0;
}

int TProjectInfo::SaveData(TXmlElement element, int flags) {
  if ((flags & CDF_PROJECT) == 0) return 0;
  // The record's macAddress has no row in the table and is therefore not stored; ResetData takes
  // it from the machine.
  for (const TAttribute& attribute : kAttributes) {
    if (attribute.number != nullptr) {
      SetIntAttr(element, attribute.name, m_record.*attribute.number);
    } else if (attribute.secret < 0) {
      SetStrAttr(element, attribute.name, m_record.*attribute.text);
    } else {
      const std::string& value = m_record.*attribute.text;
      // Starts from the text that could not be unprotected. A non-empty password replaces it with
      // newly protected text, an empty one lets it go back to the file unchanged, and when both
      // are empty an empty attribute is written.
      std::string stored = m_unreadableSecret[attribute.secret];
      // Leaving here on a failure keeps the clear password out of the element, though attributes
      // earlier in the table are already set.
      if (!value.empty() && Platform::ProtectData(value, stored) != 0) return XI_WRITE_FILE_FAIL;
      SetStrAttr(element, attribute.name, stored);
    }
  }
  return 0;
}

void TProjectInfo::LoadSecret(TXmlElement element, const char* name, std::string& value,
                              std::string& unreadable) {
  // Emptied first so that text from an earlier load cannot survive. On return, value and
  // unreadable are not both filled by this load.
  unreadable.clear();
  std::string stored;
  // Without the attribute the password keeps the value it had before the load, such as the default
  // from ResetData.
  if (GetStrAttr(element, name, stored) != 0) return;
  if (!Platform::IsProtectedText(stored)) {
    value = stored;  // a clear value of an older file; protected at the next save
  } else if (Platform::UnprotectData(stored, value) != 0) {
    // Another user's or a lost key: the value is unknown here, and written back as it was.
    value.clear();
    unreadable = stored;
  }
}

void* TProjectInfo::DataRecord(int /*index*/) {
  return &m_record;
}

// No text is taken over here: the editor rows are bound to record members by pointer, and the
// passwords are fetched from their buffers in OnFieldChanged.
void TProjectInfo::SetFieldText(int32_t /*fieldId*/, const std::string& /*text*/, bool& /*accepted*/,
                                int& /*refreshFlags*/) {}

void TProjectInfo::OnFieldChanged(int32_t fieldId, int& /*refreshFlags*/, IFieldEditor* editor) {
  if (fieldId == FID_TARGET_PASSWORD) {
    m_record.targetPassword = EditText(m_passwordEdit, sizeof(m_passwordEdit));
    // A newly entered password, even an empty one, replaces the unreadable one. Without this,
    // emptying the field would make SaveData write the old protected text again.
    m_unreadableSecret[0].clear();
    return;
  }
  if (fieldId == FID_PROXY_PASSWORD) {
    m_record.proxyPassword = EditText(m_proxyPasswordEdit, sizeof(m_proxyPasswordEdit));
    m_unreadableSecret[1].clear();
    return;
  }
  // Shows and hides rows by the same conditions as BuildFieldTable, so a change must be made in
  // both. With plugMode 1 and accessResource 1, the server group, the target server rows and the
  // MAC address appear, while FID_SERVER_PORT_FOR_DC stays hidden because direct is false.
  if (fieldId == FID_PLUG_MODE && editor != nullptr) {
    const bool client = m_record.plugMode == 0;
    const bool server = m_record.plugMode == 1;
    const bool direct = m_record.accessResource == 0;
    for (int32_t id : {FID_CLIENT_GROUP, FID_TARGET_USER, FID_TARGET_PASSWORD, FID_CLIENT_LISTEN_PORT}) {
      (void)editor->SetFieldVisible(id, client);
    }
    for (int32_t id : {FID_SERVER_PLUG_ADDRESS, FID_SERVER_PLUG_PORT})
      (void)editor->SetFieldVisible(id, client && direct);
    for (int32_t id : {FID_SERVER_GROUP, FID_TARGET_SERVER_ADDRESS, FID_TARGET_SERVER_PORT}) {
      (void)editor->SetFieldVisible(id, server);
    }
    (void)editor->SetFieldVisible(FID_SERVER_PORT_FOR_DC, server && direct);
    for (int32_t id : {FID_INFORMATIONS, FID_MAC_ADDRESS}) (void)editor->SetFieldVisible(id, server);
  }
  // The plug stops at once and builds its links again, when enabled, with the new values.
  PostToMainWindow(WindowMessages::WMS_PLUG_STOP);
  (void)Platform::ProcessMessages();
  // Queued after the pending messages were dispatched, so that the stop is handled before this
  // check. Other window handlers can therefore run inside this method.
  PostToMainWindow(WindowMessages::WMS_PLUG_CHECK_ENABLED);
}

void TProjectInfo::OnFieldAction(int32_t fieldId, int& /*refreshFlags*/, IFieldEditor* /*editor*/) {
  (void)PostFieldValue(fieldId, nullptr);
}

// The password rows show these copies, not the record, so they must be refreshed when the record
// changes. A password that could not be unprotected appears empty.
void TProjectInfo::UpdateFieldValues() {
  CopyEdit(m_passwordEdit, sizeof(m_passwordEdit), m_record.targetPassword);
  CopyEdit(m_proxyPasswordEdit, sizeof(m_proxyPasswordEdit), m_record.proxyPassword);
}

void TProjectInfo::BuildFieldTable() {
  const bool gateway = m_record.accessResource == 1;
  const bool client = m_record.plugMode == 0;
  const bool server = m_record.plugMode == 1;
  const bool direct = m_record.accessResource == 0;
  const bool proxy = gateway && m_record.protocol == 1;
  // Rows that do not apply are added hidden instead of being left out, so OnFieldChanged can show
  // them later without a new table. With the default record the gateway and client rows are
  // visible, but the proxy rows are hidden because protocol is 0.
  const auto shown = [](bool condition) { return condition ? 0 : ROW_HIDDEN; };
  const std::string yes = Messages::GetMessageTextCurrent(45001);
  const std::string no = Messages::GetMessageTextCurrent(45002);

  NewFieldTable();
  AddGroupField(FID_PLUG_CONFIGURATION, 0);
  AddListField(FID_ENABLED, &m_yesNoList, &m_record.enabled, 0);
  AddStringField(FID_APPLICATION_ADDRESS, &m_record.applicationAddress, 0);
  AddListField(FID_PLUG_MODE, &m_modeList, &m_record.plugMode, 0);
  AddStringField(FID_K3V_URL, &m_record.k3vUrl, shown(gateway));
  AddIntegerField(FID_K3V_PORT, 1, 65535, &m_record.k3vPort, shown(gateway));
  AddBooleanField(FID_USE_PROXY, no.c_str(), yes.c_str(), &m_record.useProxy, MAIN_GROUP | shown(proxy));
  AddStringField(FID_PROXY_URL, &m_record.proxyUrl, GROUP_ITEM | shown(proxy));
  AddIntegerField(FID_PROXY_PORT, 1, 65535, &m_record.proxyPort, GROUP_ITEM | shown(proxy));
  AddStringField(FID_PROXY_USER, &m_record.proxyUser, GROUP_ITEM | shown(proxy));
  AddTextField(FID_PROXY_PASSWORD, PASSWORD_EDIT_LENGTH, m_proxyPasswordEdit,
               PASSWORD | GROUP_ITEM | shown(proxy));
  AddGroupField(FID_CLIENT_GROUP, shown(client));
  AddStringField(FID_TARGET_USER, &m_record.targetUser, shown(client));
  AddTextField(FID_TARGET_PASSWORD, PASSWORD_EDIT_LENGTH, m_passwordEdit, PASSWORD | shown(client));
  AddIntegerField(FID_CLIENT_LISTEN_PORT, 1, 65535, &m_record.clientListenPort, shown(client));
  AddStringField(FID_SERVER_PLUG_ADDRESS, &m_record.serverPlugAddress, shown(client && direct));
  AddIntegerField(FID_SERVER_PLUG_PORT, 1, 65535, &m_record.serverPlugPort, shown(client && direct));
  AddGroupField(FID_SERVER_GROUP, shown(server));
  AddStringField(FID_TARGET_SERVER_ADDRESS, &m_record.targetServerAddress, shown(server));
  AddIntegerField(FID_TARGET_SERVER_PORT, 1, 65535, &m_record.targetServerPort, shown(server));
  AddIntegerField(FID_SERVER_PORT_FOR_DC, 1, 65535, &m_record.serverPortForDc, shown(server && direct));
  AddGroupField(FID_INFORMATIONS, shown(server));
  AddStringField(FID_MAC_ADDRESS, &m_record.macAddress, READ_ONLY | shown(server));
}

// --- The MAC address

int MacAddressText(const std::vector<Platform::TNetAdapter>& adapters, std::string& text) {
  // Cleared before the search, so a failure does not leave an earlier address in the text.
  text.clear();
  const Platform::TNetAdapter* first = nullptr;
  for (const Platform::TNetAdapter& adapter : adapters) {
    // The formatting below reads six bytes, so an address of another length has to be skipped
    // here.
    if (adapter.loopback || adapter.address.size() != 6) continue;
    // The lowest index wins, whatever the order of the list: usable adapters 7, 3 and 5 give 3. Of
    // two with the same index the earlier one stays.
    if (first == nullptr || adapter.index < first->index) first = &adapter;
  }
  if (first == nullptr) return -1;
  // Six pairs of digits, five hyphens and the terminator: 12 + 5 + 1 = 18.
  char buffer[18];
  const std::vector<uint8_t>& a = first->address;
  std::snprintf(buffer, sizeof(buffer), "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  text = buffer;
  return 0;
}

int LocalMacAddress(std::string& text) {
  std::vector<Platform::TNetAdapter> adapters;
  if (Platform::ListNetAdapters(adapters) != 0) {
    // MacAddressText is not reached on this path, so the text has to be cleared here as well.
    text.clear();
    return -1;
  }
  return MacAddressText(adapters, text);
}
