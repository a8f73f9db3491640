// The main window's application states, its project commands, the settings load, the switching of
// the listening port, the tray refresh and the ordered stop.
#include <cassert>
#include <cstring>
#include <string>

#include "Platform/pfFiles.h"
#include "Platform/pfShell.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfServerConfig.h"
#include "Sources/mdAppStart.h"
#include "Sources/mdMainWindow.h"
#include "Sources/mdPlugListener.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemFactory.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemTypes.h"
#include "Support/xiItemXml.h"

using namespace WindowMessages;

namespace {

constexpr int32_t kPortInUse = 20067;           // "Ethernet port not available": survives a project load
constexpr int32_t kListeningEnabled = 45010;    // "Ethernet server interface enabled"
constexpr int32_t kListeningDisabled = 45011;   // "Ethernet server interface disabled"
constexpr int32_t kListeningFailed = 45012;     // "Fail to enable ethernet server interface: "
constexpr int32_t kProjectExtensionId = 30010;  // ".PRJ"
// OpenProjectFile turns this code of the project manager into 0, so a cancelled open is neither
// logged nor shown as an error.
constexpr int32_t kOpenCancelled = -2;

// Tray bits of the framework's refresh.
constexpr int32_t kTrayListening = 1;
constexpr int32_t kTrayClients = 2;
constexpr int32_t kTrayError = 4;

}  // namespace

// --- States

void TfmSrvMain::HandleAppState(uint32_t state, Platform::LPARAM /*lParam*/) {
  switch (state) {
    case APP_STATE_START:
      (void)StartApplication();
      break;
    case APP_STATE_SHUTDOWN:
      ShutdownApplication();
      break;
    // A load and a save share one report; the flags differ because only a save clears every error
    // and calls the saved hook.
    case APP_STATE_PROJECT_LOADED:
      ReportLoadedProject(false, false);
      break;
    case APP_STATE_PROJECT_SAVED:
      ReportLoadedProject(true, true);
      break;
    case APP_STATE_PROJECT_CLOSED:
      m_hooks.UpdateStatusText(std::nullopt);
      m_hooks.OnProjectClosed();
      break;
    case APP_STATE_CALL_600:
      m_hooks.OnAppState600();
      break;
    case APP_STATE_PROJECT_READY:
      m_hooks.OnProjectReadyChanged();
      break;
    default:
      break;
  }
}

// The order matters: lastError is settled before the tray update, which derives its error bit from
// it. With lastError at 20067, a load leaves 20067 and the error bit stays, while a save sets it
// to 0.
void TfmSrvMain::ReportLoadedProject(bool clearAnyError, bool saved) {
  (void)SaveSettings();
  if (IPlugListener* listener = Listener(); listener != nullptr)
    (void)listener->SendReportLoadedProject(LISTEN_TARGET_MONITORS, 0);
  // A port already in use stays reported over a project load.
  if (clearAnyError || lastError != kPortInUse) lastError = 0;
  m_hooks.UpdateStatusText(GetProjectName());
  UpdateTrayStatus();
  if (saved) {
    m_hooks.OnProjectSaved();
  } else {
    m_hooks.OnProjectLoaded();
  }
}

int32_t TfmSrvMain::SaveSettings() const {
  return baseMan->SaveItemOfClass(baseMan->SettingsFilePath(), FILE_CLASS_SERVER_CONFIG);
}

// The folder part goes first, so a dot in a folder name cannot cut the text.
// "/data/v1.2/plant.a.PRJ" becomes "plant.a.PRJ" and then "plant.a", since only the last dot
// counts. Without a base manager the name is empty.
std::string TfmSrvMain::GetProjectName() const {
  std::string name = baseMan != nullptr ? baseMan->ProjectPath() : std::string();
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

// Runs on the owner thread in a fixed order: command line, settings, closing the old project,
// listening thread, start project, application hook. HandleAppState drops the returned code, so a
// failure that must stay visible has to reach lastError.
int32_t TfmSrvMain::StartApplication() {
  assert(IsOwnerThread());
  bool endFlag = false;
  // An error and a plain request to end both close the program here; only the error sets exit code
  // 1. Both return 0.
  if (const int32_t code = ParseCommandLine(endFlag); code != 0 || endFlag) {
    if (code != 0) m_exitCode = 1;
    CloseRequest();
    return 0;
  }
  TServerConfig* settings = SettingsItem();
  if (settings == nullptr) return ERR_INVALID_CONFIGURATION_BASE;
  int32_t code = 0;

  m_hooks.UpdateStatusText(std::string());
  (void)Post(WMS_PROJECT_CLOSE, 0, 0);
  (void)Platform::ProcessMessages();
  // The posted close was given its chance to run just above. An error noted by now ends the start
  // quietly, before the listening thread or a project exists.
  if (lastError != 0) return 0;

  m_hooks.CreateListenThread();
  (void)Platform::ProcessMessages();
  (void)Post(WMS_TRANSPORT_LOAD, 0, 0);

  // The start project, else the default project in the user data folder's "Projects" folder.
  const Support::TRegistryDirectory* directory = Support::GetRegistryDirectory();
  std::string startProject;
  (void)directory->MakeAbsolutePath(settings->Data().startProject, startProject);
  std::string path = startProject;
  // Falls back both when no start project is configured and when its file has gone.
  if (startProject.empty() || !Platform::FileExists(startProject)) {
    std::string projects;
    code = directory->UserDataFolder(false, projects);
    // An empty path makes PostProjectOpen do nothing, which is how a missing user data folder
    // leads to no open at all.
    path.clear();
    if (code == 0) {
      projects += "Projects/";
      code = Support::TRegistryDirectory::EnsureFolder(projects, true, Support::FOLDER_USER);
      // Without the user data folder the default project has no place: none is made or opened.
      const std::string defaultProject = "Projects/default" + Messages::GetMessageText(kProjectExtensionId);
      (void)directory->MakeAbsolutePath(defaultProject, path);
      if (!Platform::FileExists(path)) code = NewProjectFile(path);
    }
  }
  // Only posted: the open runs when the message is dispatched. Its errors therefore arrive through
  // ShowStatusError and are not part of the code returned here.
  PostProjectOpen(path);

  // An earlier error is kept, and code fills lastError only when that is still 0.
  if (lastError == 0) {
    lastError = code;
    if (lastError != 0) m_hooks.UpdateStatusText(std::string());
  }
  if (code == 0) code = m_hooks.OnApplicationStart();
  return code;
}

// Stops in dependency order: hook, timers, project, listening port, listening thread, program.
// Each wait is limited by SHUTDOWN_WAIT_MS and its result is ignored, so a project or port that
// does not close in time delays the stop but cannot block it.
void TfmSrvMain::ShutdownApplication() {
  assert(IsOwnerThread());
  if (!closingRequested) return;
  // A nonzero answer calls the stop off. Clearing closingRequested is needed because the flag
  // would otherwise still mark a stop as wanted, and a later shutdown state would pass the check
  // above.
  if (m_hooks.OnApplicationStop() != 0) {
    closingRequested = false;
    return;
  }
  // Nothing is rebuilt while the program stops.
  if (restartTimer != nullptr) restartTimer->SetEnabled(false);
  if (keepAliveTimer != nullptr) keepAliveTimer->SetEnabled(false);

  (void)Post(WMS_PROJECT_CLOSE, 0, 0);
  (void)Platform::WaitDispatching([this] { return !baseMan->Loaded(); }, SHUTDOWN_WAIT_MS);

  if (IPlugListener* listener = Listener(); listener != nullptr) {
    (void)Post(WMS_SWITCH_LISTENING, 0, 0);
    (void)Platform::WaitDispatching(
        [this] {
          // Fetched again at each check, because a handler that runs during the wait may have
          // removed the listener.
          const IPlugListener* current = Listener();
          return current == nullptr || !current->IsListening();
        },
        SHUTDOWN_WAIT_MS);
    m_hooks.DestroyListenThread();
  }
  shutdownDone = true;
  EndProgram();
}

// --- Settings

int32_t TfmSrvMain::LoadServerConfig(const std::string& fileName, std::string& settingsPath) {
  // The path stays empty unless the settings were read from, or written to, that file. Callers can
  // thus tell settings backed by a file from defaults held only in memory.
  settingsPath.clear();
  // One settings item at most: a second load is refused with -1 and leaves the present item alone.
  if (SettingsItem() != nullptr) return -1;
  std::string folder;
  const int32_t folderCode = Support::GetRegistryDirectory()->AppDataFolder(true, folder);
  std::string path;
  if (folderCode == 0) {
    path = folder + fileName;
    // A file that loads without yielding a settings item counts as unreadable too, and the
    // defaults take over.
    if (baseMan->LoadItemFile(path) == 0 && SettingsItem() != nullptr) {
      settingsPath = path;
      return 0;
    }
  }
  // A missing or unreadable settings file is replaced by the defaults, written over it at once.
  TCustomXItem* item = CreateItemOfType(ITEM_TYPE_SERVER_CONFIG, ItemTypeName(ITEM_TYPE_SERVER_CONFIG), 0);
  if (item == nullptr) return folderCode != 0 ? folderCode : XI_FAIL_CREATE_ITEM;
  // Added before saving, because SaveItemOfClass is given only a class and has to find the item in
  // the base. This also happens when the data folder failed, so the program still has settings to
  // run with while the folder's code is returned.
  baseMan->AddTopItem(item->Id());
  if (folderCode != 0) return folderCode;
  const int32_t code = baseMan->SaveItemOfClass(path, FILE_CLASS_SERVER_CONFIG);
  if (code == 0) settingsPath = path;
  return code;
}

// --- Project commands

int32_t TfmSrvMain::EndProjectCommand(int32_t code, const std::string& path) {
  // Any failed open or creation closes the current project, including one refused by a hook.
  // Success records the path, relative, in the settings in memory; writing them to disk is left to
  // SaveSettings.
  if (code != 0) {
    (void)CloseProjectFile();
  } else if (TServerConfig* settings = SettingsItem(); settings != nullptr) {
    (void)Support::GetRegistryDirectory()->MakeRelativePath(path, settings->Data().startProjectName);
  }
  return code;
}

void TfmSrvMain::PostProjectOpen(const std::string& path) {
  // A path that does not fit the buffer is not posted.
  if (path.empty() || path.size() >= PROJECT_PATH_CAPACITY) return;
  // The message carries only a pointer and is handled after this method returns, so the text must
  // live in the window, not in a local string. The buffer holds one path: a second post before the
  // first is handled replaces it. The copy takes size + 1 bytes for the closing zero.
  std::memcpy(projectPathBuffer, path.c_str(), path.size() + 1);
  (void)Post(WMS_PROJECT_OPEN, 0, reinterpret_cast<Platform::LPARAM>(projectPathBuffer));
}

int32_t TfmSrvMain::OpenProjectFile(const std::string& path) {
  bool handled = false;
  // The hook can refuse with a nonzero code or do the work itself by setting handled; either way
  // the base manager is not asked. EndProjectCommand runs in every case.
  int32_t code = m_hooks.BeforeOpenProject(path, handled);
  if (code == 0 && !handled) {
    code = baseMan->OpenProject(path);
    if (code == kOpenCancelled) code = 0;
  }
  return EndProjectCommand(code, path);
}

int32_t TfmSrvMain::NewProjectFile(const std::string& path) {
  bool handled = false;
  int32_t code = m_hooks.BeforeNewProject(path, handled);
  if (code == 0 && !handled) code = baseMan->NewProject(path);
  return EndProjectCommand(code, path);
}

// Does not end in EndProjectCommand, which itself calls this method after a failure; going through
// it could recurse.
int32_t TfmSrvMain::CloseProjectFile() {
  bool handled = false;
  int32_t code = m_hooks.BeforeCloseProject(handled);
  if (code == 0 && !handled) code = baseMan->CloseProject();
  return code;
}

int32_t TfmSrvMain::SaveProjectFile(const std::string& path, bool noAsk, int32_t& answer) {
  bool handled = false;
  const int32_t hookCode = m_hooks.BeforeSaveProject(path, noAsk, handled, answer);
  // When the hook refuses or handles the save, answer stays as the hook left it and the settings
  // are not written here.
  if (hookCode != 0 || handled) return hookCode;
  bool postSaved = false;
  // Settings are saved before the question about the project, so declining that question does not
  // lose them.
  if (TServerConfig* settings = SettingsItem(); settings != nullptr && settings->IsModified())
    postSaved = SaveSettings() == 0;
  answer = 0;
  const bool modified = baseMan->IsProjectModified();
  if (modified && !noAsk) answer = Messages::ShowMessageById(MSG_SAVE_MODIFIED_PROJECT);
  int32_t code = 0;
  if (answer == Messages::BOX_OK && modified) {
    code = baseMan->SaveProject(path);
    if (code == 0) postSaved = false;  // the project manager reported the save itself
  }
  // Posted only for settings saved without a successful project save, so one command does not
  // report twice. Changed settings with an unmodified project give exactly one report.
  if (postSaved) (void)Post(WMS_APP_STATE, APP_STATE_PROJECT_SAVED, 0);
  // A declined question also returns 0; callers must look at answer to tell it from a save.
  return code;
}

int32_t TfmSrvMain::SaveProjectFileAs(const std::string& path) {
  bool handled = false;
  int32_t code = m_hooks.BeforeSaveProjectAs(path, handled);
  if (code == 0 && !handled) {
    code = baseMan->SaveProject(path);
    // Reopening under the new path makes the saved copy the current project, and EndProjectCommand
    // then records that path.
    if (code == 0) PostProjectOpen(path);
  }
  return code;
}

void TfmSrvMain::WmProjectOpen(const char* posted) {
  // A copy: the buffer may be filled again by a handler that runs inside the open.
  const std::string path = posted != nullptr ? posted : "";
  int32_t code = OpenProjectFile(path);
  // Only a missing file leads to a new project; other errors go straight to the status. The second
  // open runs only after the creation succeeded, and its code replaces the first one.
  if (code == XI_FILE_NOT_FOUND) {
    code = NewProjectFile(path);
    if (code == 0) code = OpenProjectFile(path);
  }
  (void)ShowStatusError(code);
}

int32_t TfmSrvMain::ShowStatusError(int32_t code) {
  if (code == 0) return 0;
  // The first error stays in lastError until it is cleared, while each later one is still logged.
  // With 20067 stored, a following XI_FILE_NOT_FOUND is logged and returned, but lastError remains
  // 20067.
  if (lastError == 0) lastError = code;
  LogMessage(code, LogKind::ERRORS);
  m_hooks.UpdateStatusText(GetProjectName());
  UpdateTrayStatus();
  return code;
}

int32_t TfmSrvMain::ShowLogFile() {
  std::string folder;
  int32_t code = Support::GetRegistryDirectory()->AppDataSubFolder("Logs/", false, folder);
  if (code == 0 && Platform::ShellOpen(folder + FileWordOf(FILE_WORD_ID) + ".log") != 0) code = -1;
  if (code != 0) (void)Messages::ShowMessageById(code);
  return code;
}

// --- Listening and tray

uint16_t TfmSrvMain::ListeningPort(const TServerConfig* settings) const {
  // The port opened counts, not a later change of the settings.
  if (const IPlugListener* listener = Listener(); listener != nullptr && listener->IsListening())
    if (const uint16_t port = listener->ListenPort(); port != 0) return port;
  // Used while nothing listens or the listener gives port 0. Without settings the answer is 0,
  // meaning no port is known.
  return settings != nullptr ? static_cast<uint16_t>(settings->Data().effectiveListenPort) : 0;
}

// Switching to the state already in force logs nothing and returns 0. The tray refresh is posted
// in each case except when there is no listener.
int32_t TfmSrvMain::SwitchListening(bool on, TServerConfig* item) {
  IPlugListener* listener = Listener();
  if (listener == nullptr) return -1;
  int32_t result = 0;
  int32_t logCode = 0;
  if (on) {
    if (item == nullptr) {
      result = ERR_NO_SERVER_ITEM;
    } else if (!listener->IsListening()) {
      (void)listener->StartListening(item);
      logCode = kListeningEnabled;
    }
  } else {
    // Must come before StopListening: ListeningPort gives the port really opened only while the
    // listener is listening, and afterwards would fall back to the settings, which may have
    // changed.
    if (item != nullptr) listener->DropClientsOfPort(ListeningPort(item));
    if (listener->IsListening()) {
      (void)listener->StopListening();
      logCode = kListeningDisabled;
    }
  }
  if (logCode != 0) LogMessage(logCode, LogKind::STATUS);
  if (result == ERR_NO_SERVER_ITEM)
    Log(Messages::GetMessageText(kListeningFailed) + Messages::GetMessageText(ERR_NO_SERVER_ITEM),
        LogKind::ERRORS);
  (void)Post(WMS_TRAY_REFRESH, 0, 0);
  return result;
}

void TfmSrvMain::UpdateTrayStatus() {
  bool handled = false;
  m_hooks.SelectPlugTrayIcon(handled);
  if (handled) return;
  int32_t bits = lastError != 0 ? kTrayError : 0;
  const IPlugListener* listener = Listener();
  if (listener == nullptr || trayIcon == nullptr) return;
  const std::vector<TListenPortState> ports = listener->PortStates();
  // No port at all is shown as an error, even when lastError is 0.
  if (ports.empty()) bits |= kTrayError;
  for (const TListenPortState& port : ports) {
    if (port.error != 0) {
      bits |= kTrayError;
    } else {
      bits |= kTrayListening;
      if (port.clients > 0) bits |= kTrayClients;
    }
  }
  // The listener's own state and client total are added to what the single ports gave; they can
  // set bits but never clear them.
  if (listener->IsListening()) bits |= kTrayListening;
  if (listener->TotalClientCount() > 0) bits |= kTrayClients;
  // The sum of the bits is the icon index. One working port with clients beside one failed port
  // gives 1 + 2 + 4 = 7; a working port without clients or errors gives 1.
  trayIcon->SetIconIndex(bits);
}
