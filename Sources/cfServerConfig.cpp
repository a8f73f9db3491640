/*
 * Keeps the program's settings in one record and moves them between that record, the settings XML
 * and the log rows of the property grid. The constructor fetches the grid texts and resets the
 * record; LoadData then overlays what the file holds, and SaveData writes the same five sections
 * back. The grid rows point straight into the record, so it is changed in place and never replaced
 * by another object. Project folder texts pass through one process-wide resolver, with a built-in
 * rule when none is set.
 */
#include "Sources/cfServerConfig.h"

#include <algorithm>
#include <utility>

#include "Platform/pfFolders.h"
#include "Sources/cfServerLinks.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemResults.h"
#include "Support/xiItemTypes.h"
#include "Support/xiItemXml.h"
#include "Support/xiXmlText.h"

namespace {

constexpr int32_t FILE_WORD_ID = 63020;
constexpr int32_t TEXT_NO = 45002;
constexpr int32_t TEXT_YES = 45001;

// Position i belongs to kind bit 1 << i and to logKinds[i]: log_Warning is at 4, bit 0x0010.
// LoadData, SaveData and the fixed indices in BuildFieldTable rely on this order.
constexpr const char* LOG_KIND_ATTRIBUTES[LOG_KIND_COUNT] = {
    "log_Info",   "log_Status",    "log_Events", "log_Report", "log_Warning", "log_Trace",
    "log_Errors", "log_DataTrace", "log_UserL0", "log_UserL1", "log_UserL2",  "log_UserL3",
    "log_UserL4", "log_UserL5",    "log_UserL6", "log_UserL7",
};

// A function-local static is constructed on first use, so a resolver can be set even while other
// statics are being initialised. It begins empty, which ResolveProjectFolder takes as the built-in
// rule.
TServerConfig::TProjectFolderResolver& Resolver() {
  static TServerConfig::TProjectFolderResolver resolver;
  return resolver;
}

// The program's own rule: the text when that folder exists, else the user data folder (made when
// missing) followed by "Projects/".
std::string DefaultResolveProjectFolder(const std::string& text) {
  if (!text.empty() && Platform::FolderExists(text)) return text;
  std::string folder;
  // Without a user data folder the answer is empty rather than a relative "Projects/" path.
  if (Support::GetRegistryDirectory()->UserDataFolder(true, folder) != 0) return {};
  return folder + "Projects/";
}

// Reads a number attribute; a missing one or one that is no number keeps the value.
void ReadInt(TXmlElement section, const char* name, int32_t& value) {
  (void)GetIntAttr(section, name, value);
}

void ReadText(TXmlElement section, const char* name, std::string& value) {
  (void)GetStrAttr(section, name, value);
}

}  // namespace

TServerConfig::TServerConfig(std::string name, int32_t group)
    : TPropertyXItem(std::move(name), ITEM_TYPE_SERVER_CONFIG, group) {
  SetSorted(IsSortedItemType(ITEM_TYPE_SERVER_CONFIG));
  SetFullPathNames(false);
  SetSuffixFormat("");
  // The rows keep the list index as the stored number, so No must be added first to be 0 and Yes
  // second to be 1.
  m_yesNo.Add(Messages::GetMessageText(TEXT_NO));
  m_yesNo.Add(Messages::GetMessageText(TEXT_YES));
  m_openLogText = Messages::GetMessageText(SCF_OPEN_LOG_BUTTON_TEXT);
  TServerConfig::ResetData(CDF_ALL);
}

TServerConfig::~TServerConfig() = default;

void TServerConfig::SetProjectFolderResolver(TProjectFolderResolver resolver) {
  Resolver() = std::move(resolver);
}

std::string TServerConfig::ResolveProjectFolder(const std::string& text) {
  return Resolver() ? Resolver()(text) : DefaultResolveProjectFolder(text);
}

// Spaces become underscores before the ending is added: a word such as "Link List" would give
// "Link_List.SAF".
std::string TServerConfig::DefaultServerAccessFileName() {
  std::string word = Messages::GetMessageText(FILE_WORD_ID);
  std::replace(word.begin(), word.end(), ' ', '_');
  return word + ".SAF";
}

// Builds a complete default record and moves it over the old one, so a member added to the struct
// is reset without a change here. The two start project texts are carried across by hand.
// serverLinks returns to null and startProjectGiven to 0, so whoever set them must set them again
// after a reset.
void TServerConfig::ResetData(int flags) {
  TPropertyXItem::ResetData(flags);
  ServerConfigStruct fresh;
  fresh.projectFolder = ResolveProjectFolder("");
  fresh.serverAccessFileName = DefaultServerAccessFileName();
  fresh.startProject = std::move(m_data.startProject);
  fresh.loadedStartProjectName = std::move(m_data.loadedStartProjectName);
  m_data = std::move(fresh);
  SetModified(false);
}

// Values go into the record as they are read, so a missing section ends the load with the earlier
// sections applied and the later ones left as they were. An absent number means its default only
// if the record was reset before.
int TServerConfig::LoadData(TXmlElement element, int flags) {
  if ((flags & CDF_SETTINGS) == 0) return 0;
  TXmlElement data = FindChildElement(element, XI_PRIVATE_DATA);
  if (data == nullptr) return SC_LOAD_FIELD_FAIL;

  TXmlElement section = FindChildElement(data, "SERVER_PARMS");
  if (section == nullptr) return SC_LOAD_FIELD_FAIL;
  ReadInt(section, "inactive_connection_tmo", m_data.inactivityTimeout);
  ReadInt(section, "shutdown_tmo", m_data.shutdownTimeout);
  ReadInt(section, "listen_port", m_data.listenPort);
  // The running port starts equal to the stored one. SaveData writes listenPort, so a later change
  // to the running value does not reach the file.
  m_data.effectiveListenPort = m_data.listenPort;

  section = FindChildElement(data, "PROJECT");
  if (section == nullptr) return SC_LOAD_FIELD_FAIL;
  ReadInt(section, "cur_language", m_data.language);
  // Read into an empty local, so that a missing attribute resolves to the default folder instead
  // of keeping the previous one.
  std::string folder;
  ReadText(section, "project_folder", folder);
  m_data.projectFolder = ResolveProjectFolder(folder);
  ReadText(section, "start_project_name", m_data.startProjectName);
  // startProject is the run-time copy; loadedStartProjectName remembers the file's text for
  // SaveData to put back when startProjectGiven is set.
  m_data.startProject = m_data.startProjectName;
  m_data.loadedStartProjectName = m_data.startProjectName;

  section = FindChildElement(data, "LOGGER");
  if (section == nullptr) return SC_LOAD_FIELD_FAIL;
  ReadInt(section, "log_enable", m_data.logEnable);
  ReadInt(section, "max_log_files", m_data.maxLogFiles);
  ReadInt(section, "max_log_file_size", m_data.maxLogFileSize);
  for (int i = 0; i < LOG_KIND_COUNT; ++i) ReadInt(section, LOG_KIND_ATTRIBUTES[i], m_data.logKinds[i]);

  section = FindChildElement(data, "PANELS");
  if (section == nullptr) return SC_LOAD_FIELD_FAIL;
  ReadInt(section, "main_left", m_data.mainLeft);
  ReadInt(section, "main_top", m_data.mainTop);
  ReadInt(section, "main_width", m_data.mainWidth);
  ReadInt(section, "main_height", m_data.mainHeight);
  ReadInt(section, "appMaximized", m_data.maximized);

  section = FindChildElement(data, "REMOTE_SERVER");
  if (section == nullptr) return SC_LOAD_FIELD_FAIL;
  ReadInt(section, "server_auto_connect", m_data.serverAutoConnect);
  // The name is joined to the data folder: anything but a bare file name keeps the default.
  std::string accessFile;
  if (GetStrAttr(section, "server_access_file_name", accessFile) == 0 && IsBareFileName(accessFile))
    m_data.serverAccessFileName = std::move(accessFile);
  ReadText(section, "server_registry_entry", m_data.serverRegistryEntry);
  return 0;
}

// Section and attribute names must match those in LoadData, which fails on a missing section, so
// all five are written even when they hold defaults. A failed allocation returns at once and
// leaves the element partly filled.
int TServerConfig::SaveData(TXmlElement element, int flags) {
  if ((flags & CDF_SETTINGS) == 0) return 0;
  TXmlElement data = NewChildElement(element, XI_PRIVATE_DATA);
  if (data == nullptr) return XI_FAIL_ALLOCATE;

  TXmlElement section = NewChildElement(data, "SERVER_PARMS");
  if (section == nullptr) return XI_FAIL_ALLOCATE;
  SetIntAttr(section, "listen_port", m_data.listenPort);
  SetIntAttr(section, "inactive_connection_tmo", m_data.inactivityTimeout);
  SetIntAttr(section, "shutdown_tmo", m_data.shutdownTimeout);

  section = NewChildElement(data, "PROJECT");
  if (section == nullptr) return XI_FAIL_ALLOCATE;
  SetIntAttr(section, "cur_language", m_data.language);
  SetStrAttr(section, "project_folder", m_data.projectFolder);
  // A project opened only through the command line does not replace the remembered one.
  SetStrAttr(section, "start_project_name",
             m_data.startProjectGiven != 0 ? m_data.loadedStartProjectName : m_data.startProjectName);

  section = NewChildElement(data, "LOGGER");
  if (section == nullptr) return XI_FAIL_ALLOCATE;
  SetIntAttr(section, "log_enable", m_data.logEnable);
  SetIntAttr(section, "max_log_files", m_data.maxLogFiles);
  SetIntAttr(section, "max_log_file_size", m_data.maxLogFileSize);
  for (int i = 0; i < LOG_KIND_COUNT; ++i) SetIntAttr(section, LOG_KIND_ATTRIBUTES[i], m_data.logKinds[i]);

  section = NewChildElement(data, "PANELS");
  if (section == nullptr) return XI_FAIL_ALLOCATE;
  SetIntAttr(section, "main_left", m_data.mainLeft);
  SetIntAttr(section, "main_top", m_data.mainTop);
  SetIntAttr(section, "main_width", m_data.mainWidth);
  SetIntAttr(section, "main_height", m_data.mainHeight);
  SetIntAttr(section, "appMaximized", m_data.maximized);

  section = NewChildElement(data, "REMOTE_SERVER");
  if (section == nullptr) return XI_FAIL_ALLOCATE;
  SetIntAttr(section, "server_auto_connect", m_data.serverAutoConnect);
  SetStrAttr(section, "server_access_file_name", m_data.serverAccessFileName);
  SetStrAttr(section, "server_registry_entry", m_data.serverRegistryEntry);
  return 0;
}

void* TServerConfig::DataRecord(int) {
  return &m_data;
}

void TServerConfig::SetFieldText(int32_t, const std::string&, bool&, int&) {}

void TServerConfig::OnFieldChanged(int32_t, int&, IFieldEditor*) {}

void TServerConfig::OnFieldAction(int32_t fieldId, int&, IFieldEditor*) {
  if (fieldId == SCF_OPEN_LOG_FILE) (void)PostItemMessage(WindowMessages::WMS_OPEN_LOG_FILE, 0, 0);
}

void TServerConfig::UpdateFieldValues() {}

// The rows hold addresses of m_yesNo, m_openLogText and members of m_data, which must therefore
// outlive the table. Five of the sixteen log kinds have a row; the others still pass through load
// and save.
void TServerConfig::BuildFieldTable() {
  NewFieldTable();
  AddGroupField(SCF_LOG_GROUP, 0);
  AddListField(SCF_LOG_ENABLE, &m_yesNo, &m_data.logEnable, MAIN_GROUP);
  AddListField(SCF_LOG_INFO, &m_yesNo, &m_data.logKinds[0], GROUP_ITEM);
  AddListField(SCF_LOG_STATUS, &m_yesNo, &m_data.logKinds[1], GROUP_ITEM);
  AddListField(SCF_LOG_EVENTS, &m_yesNo, &m_data.logKinds[2], GROUP_ITEM);
  AddListField(SCF_LOG_WARNING, &m_yesNo, &m_data.logKinds[4], GROUP_ITEM);
  AddListField(SCF_LOG_ERRORS, &m_yesNo, &m_data.logKinds[6], GROUP_ITEM);
  AddIntegerField(SCF_MAX_LOG_FILE_SIZE, 100000, 100000000, &m_data.maxLogFileSize, 0);
  AddIntegerField(SCF_MAX_LOG_FILES, 1, 50, &m_data.maxLogFiles, 0);
  AddActionField(SCF_OPEN_LOG_FILE, &m_openLogText, 0);
}
