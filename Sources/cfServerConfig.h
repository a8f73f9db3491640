// TServerConfig: the plug program's own settings item (item type 100), one per process.
//
// It holds the local listening port and the idle limits, the project folder and the project to open
// at start, the log's switches and limits, the main window's geometry and the name of the
// server-links file, plus a few values that the running program sets (the current server link, the
// server-links item, the effective listening port, the start project). The log settings are rows
// of the property grid; the other settings have none.
//
// Stored in the settings file (data folder + file word + ".SXF", file class "FCN_SRVCFG") as an item
// element with one "PrivateData" child holding the sections SERVER_PARMS, PROJECT, LOGGER, PANELS
// and REMOTE_SERVER; read and written only when the flags hold CDF_SETTINGS. A missing section makes
// LoadData answer SC_LOAD_FIELD_FAIL; a number attribute that is not a number keeps its default, and
// so does a server access file name that is not a bare file name (it is joined to the data folder).
//
// Main thread only, like every item; other threads get copies of the values they need.
// The server-links item is not owned here (it is a child of this item while the transport library
// is loaded).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Support/suStringList.h"
#include "Support/xiPropertyXItem.h"

class TServerLinks;

inline constexpr int32_t ITEM_TYPE_SERVER_CONFIG = 100;
inline constexpr int32_t SERVER_CONFIG_DEFAULT_GROUP = 1;

inline constexpr int SC_LOAD_FIELD_FAIL = 15454;  // "Fail to load item field"

// Field ids of the grid rows (also their caption ids).
inline constexpr int32_t SCF_LOG_GROUP = 30260;
inline constexpr int32_t SCF_LOG_ENABLE = 30262;
inline constexpr int32_t SCF_LOG_INFO = 30265;
inline constexpr int32_t SCF_LOG_STATUS = 30266;
inline constexpr int32_t SCF_LOG_EVENTS = 30267;
inline constexpr int32_t SCF_LOG_WARNING = 30269;
inline constexpr int32_t SCF_LOG_ERRORS = 30271;
inline constexpr int32_t SCF_MAX_LOG_FILE_SIZE = 30272;
inline constexpr int32_t SCF_MAX_LOG_FILES = 30273;
inline constexpr int32_t SCF_OPEN_LOG_BUTTON_TEXT = 30305;
inline constexpr int32_t SCF_OPEN_LOG_FILE = 30306;

inline constexpr int32_t LOG_KIND_COUNT = 16;  // the kind bits 0x0001 ... 0x8000 of the logger

// The settings record, in order; defaults are those of ResetData.
struct ServerConfigStruct {
  int32_t mainLeft = 10;
  int32_t mainTop = 10;
  int32_t mainWidth = 750;
  int32_t mainHeight = 550;
  int32_t maximized = 0;
  int32_t logEnable = 1;
  int32_t maxLogFiles = 10;
  int32_t maxLogFileSize = 10000000;
  // log_Info, log_Status, log_Events, log_Report, log_Warning, log_Trace, log_Errors,
  // log_DataTrace, log_UserL0 ... log_UserL7: the kind bits 0x0001 ... 0x8000.
  int32_t logKinds[LOG_KIND_COUNT] = {1, 1, 1, 0, 1, 0, 1, 0};
  std::string projectFolder;
  std::string startProjectName;
  int32_t language = 2048;  // stored and written back only
  int32_t listenPort = 2500;
  int32_t inactivityTimeout = 0;  // minutes; 0 never
  int32_t shutdownTimeout = 0;    // minutes; 0 never
  int32_t serverAutoConnect = 0;  // stored and written back only
  std::string serverAccessFileName;
  std::string serverRegistryEntry;  // stored and written back only
  // Run time, not stored.
  uint32_t currentServerLink = 0;  // id of the server link the plug uses
  int32_t libraryInterfaceVersion = 0;
  std::string serverText = "?";
  TServerLinks* serverLinks = nullptr;  // not owned
  int32_t effectiveListenPort = 2500;
  std::string startProject;            // not changed by ResetData
  std::string loadedStartProjectName;  // not changed by ResetData
  int32_t startProjectGiven = 0;
};

class TServerConfig : public TPropertyXItem {
 public:
  // The project folder for a stored text: the text when that folder exists, otherwise the default
  // project folder (the user data folder followed by "Projects/"); empty when neither can be had.
  using TProjectFolderResolver = std::function<std::string(const std::string& text)>;

  TServerConfig(std::string name, int32_t group);
  ~TServerConfig() override;

  [[nodiscard]] ServerConfigStruct& Data() noexcept { return m_data; }
  [[nodiscard]] const ServerConfigStruct& Data() const noexcept { return m_data; }
  [[nodiscard]] const TStringList& YesNoList() const noexcept { return m_yesNo; }

  // Every stored and run-time value to its default, whatever the flags (the start project and the
  // loaded start project name excepted); then the modified flag is cleared.
  void ResetData(int flags) override;
  [[nodiscard]] int LoadData(TXmlElement element, int flags) override;
  [[nodiscard]] int SaveData(TXmlElement element, int flags) override;
  [[nodiscard]] void* DataRecord(int index) override;

  void SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& refreshFlags) override;
  void OnFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) override;
  // SCF_OPEN_LOG_FILE posts WMS_OPEN_LOG_FILE (0, 0) to the main window.
  void OnFieldAction(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) override;
  void UpdateFieldValues() override;
  void BuildFieldTable() override;

  // The resolver used by ResetData and LoadData; null restores the program's own. Main thread.
  static void SetProjectFolderResolver(TProjectFolderResolver resolver);
  [[nodiscard]] static std::string ResolveProjectFolder(const std::string& text);

  // The server-links file name by default: the file word followed by ".SAF".
  [[nodiscard]] static std::string DefaultServerAccessFileName();

 private:
  std::string m_openLogText;  // the text of the "open log file" row's button
  TStringList m_yesNo;        // "No", "Yes": index 0 means no
  ServerConfigStruct m_data;
};
