// TfmSrvMain: the plug's main window, the one receiver of every window message of the program.
//
// This is the window's core, without any interface library: its fields, its creation and its end
// (FormCreate, FormClose, FormDestroy), the staged dispatch of window messages (WndProc), the
// application states and project commands, the command line and the ordered shutdown. What it
// shows goes through its form (IMainForm, the Qt window of Sources/Forms or a test's fake); what
// the plug adds comes through its hooks (TMainWindowHooks), and the listen thread through them.
//
// Life: the program creates the form, then this window (constructor), calls FormCreate and runs
// the message loop until the window closes (IMainForm::EndApplication); then FormDestroy and the
// destructor free every singleton of the program in order.
//
// A message goes through four stages until one handles it: the window's own cases, the plug's
// HandlePlugMessage, for WMS_TRANSPORT_FIRST to WMS_TRANSPORT_LAST the transport handler, then the
// message map; anything left gets the default handling (WM_CLOSE closes the window, WM_SYSCOMMAND
// minimises or restores it).
//
// Ownership of posted payloads: a WMS_ITEM_FIELD_VALUE and a WMS_MONITOR_UPDATE text (lParam) is a
// malloc'd, NUL-terminated text that the handler frees; a WMS_TREE_COPY, WMS_TREE_CUT and
// WMS_TREE_DELETE list (wParam) is a copy of the tree's selection (Support/tvTreeKeys.h) that the
// last stage frees when no stage before it handled the message (a plug that handles one frees
// it); every other message carries numbers or pointers that the window does not own. The path of
// WMS_PROJECT_OPEN, WMS_PROJECT_SAVE_AS and WMS_PROJECT_NEW (lParam) is a NUL-terminated text that stays
// valid until the message is handled.
//
// Threads: main thread only (asserted); other threads reach the window by PostMessage on Handle().
// Handlers run re-entrantly inside the waits that dispatch messages (the shutdown, the start, the
// command line, the project manager's operations, modal boxes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/pfMessageQueue.h"
#include "Sources/mdMainForm.h"
#include "Sources/mdMainWindowHooks.h"

class IPlugListener;
class TBaseMan;
class TCustomRemoteCommand;
class TCustomXItem;
class TDebugEventLogger;
class TServerConfig;

// System messages and commands the window handles.
inline constexpr uint32_t WM_SHOWWINDOW = 24;
inline constexpr uint32_t WM_SYSCOMMAND = 274;
inline constexpr Platform::WPARAM SC_CLOSE = 0xF060;
inline constexpr Platform::WPARAM SC_MINIMIZE = 0xF020;
inline constexpr Platform::WPARAM SC_RESTORE = 0xF120;
// The state that nothing posts (it only calls a hook).
inline constexpr uint32_t APP_STATE_CALL_600 = 600;

// Result codes of the start.
inline constexpr int32_t ERR_INVALID_CONFIGURATION_BASE = 42001;  // "Invalid enviromment configuration base"
inline constexpr int32_t ERR_INVALID_COMMAND_LINE = 42009;        // "Invalid command line parameters"
inline constexpr int32_t ERR_NO_SERVER_ITEM = 55100;              // "No server item present"
inline constexpr int32_t MSG_SAVE_MODIFIED_PROJECT = 28004;  // YC3 "Current project was modified. Save it ?"
inline constexpr int32_t MSG_CLOSE_ENVIRONMENT = 45023;      // YN2 "Close the environment ?"

// What the form does with the window after FormClose.
enum class TCloseAction { None, Hide, Free, Minimize };

// The stage that handled a message (WndProc's result).
enum class TDispatchStage { Window, Plug, Transport, MessageMap, Default };

class TfmSrvMain {
 public:
  static constexpr size_t PROJECT_PATH_CAPACITY = 2051;  // 2050 characters and a zero
  static constexpr uint32_t SHUTDOWN_WAIT_MS = 3000;     // each wait of the ordered stop

  // Makes the window's message handle, takes the communication context and the project manager
  // (which posts to this window), attaches the hooks, then calls OnMainFormCreate.
  TfmSrvMain(IMainForm& form, TMainWindowHooks& hooks);
  // After FormDestroy: frees the project manager, the directory, the plug's singleton and the
  // communication context, then the message handle.
  ~TfmSrvMain();
  TfmSrvMain(const TfmSrvMain&) = delete;
  TfmSrvMain& operator=(const TfmSrvMain&) = delete;

  // The program's arguments after its name, read by the start state.
  void SetCommandLine(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

  // --- Events of the form.
  // The window's set-up. 0, or the code that stopped it (the settings could be neither read nor
  // written): the caller shows it, and the window then lacks its remote functions, project view
  // and start state, as the form library leaves a form whose creation handler failed.
  [[nodiscard]] int32_t FormCreate();
  // A close of the window: see the unit. action starts as the form's and may become None.
  void FormClose(TCloseAction& action);
  // The form's Close(): FormClose, then, unless the action is None, the end of the application.
  void Close();
  // The window's end, after the message loop stopped: project view, messages manager, geometry and
  // settings, remote functions and tray icon, log.
  void FormDestroy();
  // The tray menu's commands.
  void acRestoreAppExecute();
  void acEndExecute();
  void acInfoExecute();
  void pmTrayIconPopup();
  // The program is asked to end without the save question (the command line, a termination
  // signal). Closes the window; a second request while the stop runs changes nothing.
  void CloseRequest();

  // The window procedure: the stage that handled the message.
  TDispatchStage WndProc(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam);

  // --- Application states and project commands.
  void HandleAppState(uint32_t state, Platform::LPARAM lParam);
  int32_t StartApplication();
  void ShutdownApplication();
  // Reads the settings file (the data folder + fileName) or replaces it by a written default item.
  int32_t LoadServerConfig(const std::string& fileName, std::string& settingsPath);
  int32_t NewProjectFile(const std::string& path);
  int32_t OpenProjectFile(const std::string& path);
  int32_t CloseProjectFile();
  int32_t SaveProjectFile(const std::string& path, bool noAsk, int32_t& answer);
  int32_t SaveProjectFileAs(const std::string& path);
  int32_t SwitchListening(bool on, TServerConfig* item);
  void UpdateTrayStatus();
  // Reports an error of a command: kept as lastError when it was 0, logged, shown in the status.
  int32_t ShowStatusError(int32_t code);
  // Opens the log file (the data folder's "Logs/" folder, not created) in the desktop's viewer: 0,
  // or the code shown in a box (the folder's, or -1 when the viewer could not be started).
  int32_t ShowLogFile();
  // The options of the command line; endFlag says that the program is to end after them.
  int32_t ParseCommandLine(bool& endFlag);

  // --- State for the plug and the form.
  [[nodiscard]] Platform::HWND Handle() const noexcept { return m_handle; }
  [[nodiscard]] IMainForm& Form() const noexcept { return m_form; }
  [[nodiscard]] TMainWindowHooks& Hooks() const noexcept { return m_hooks; }
  // The settings item (type 100) among the project manager's items, or null.
  [[nodiscard]] TServerConfig* SettingsItem() const;
  [[nodiscard]] IPlugListener* Listener() const { return m_hooks.Listener(); }
  // The settings' listening port: the one the listen thread opened while it listens.
  [[nodiscard]] uint16_t ListeningPort(const TServerConfig* settings) const;
  // The application shows its main window (the interface was opened from the tray menu).
  [[nodiscard]] bool InterfaceShown() const noexcept { return m_interfaceShown; }
  void SetInterfaceShown(bool shown);
  // The name of the open project: its file name without folder and extension; empty without one.
  [[nodiscard]] std::string GetProjectName() const;
  // The program's exit code: 1 when it ended because the command line failed, else 0.
  [[nodiscard]] int ExitCode() const noexcept { return m_exitCode; }
  // Whether the window has closed (the application is to end).
  [[nodiscard]] bool Closed() const noexcept { return m_closed; }

  // --- Fields of the window (Part of the plug's framework; the plug's hooks use them too).
  bool closingRequested = false;    // a close was accepted and the stop state posted
  bool shutdownDone = false;        // the ordered stop has run; the next close ends the program
  int32_t lastError = 0;            // first error of the start or of the plug; 0 none
  bool closeWithoutAsking = false;  // the close does not offer to save the project
  char projectPathBuffer[PROJECT_PATH_CAPACITY] = {};  // the path handed with WMS_PROJECT_OPEN
  std::unique_ptr<Platform::TTimer> restartTimer;      // the plug's, made by its hooks
  std::unique_ptr<Platform::TTimer> keepAliveTimer;    // the plug's, made by its hooks
  std::unique_ptr<IPlugTrayIcon> trayIcon;
  TBaseMan* baseMan = nullptr;          // not owned
  TDebugEventLogger* logger = nullptr;  // the program's logger, not owned
  std::string workText;
  std::unique_ptr<TCustomRemoteCommand> remoteCommands;
  TCustomXItem* serverLinksItem = nullptr;  // not owned

 private:
  [[nodiscard]] bool IsOwnerThread() const noexcept { return std::this_thread::get_id() == m_ownerThread; }
  [[nodiscard]] bool Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const noexcept;
  // Stage 1: the window's own cases.
  bool HandleOwnMessage(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam);
  // Stage 4: the message map.
  bool DispatchMessageMap(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam);
  void DefaultHandler(uint32_t msg, Platform::WPARAM wParam);
  // The end of the program from a command or a request: the shown interface is put away first,
  // so that the close goes on to the stop.
  void EndProgram();
  void Log(const std::string& text, uint32_t kind) const noexcept;
  void LogMessage(int32_t id, uint32_t kind) const noexcept;
  void LogStartWarnings();
  [[nodiscard]] int32_t SaveSettings() const;
  void ReportLoadedProject(bool clearAnyError, bool saved);
  // The end of an open or a new project: an error closes the project, a success makes the path
  // the settings' start project (relative to the user data folder where it lies there).
  int32_t EndProjectCommand(int32_t code, const std::string& path);
  // Copies the path into projectPathBuffer and posts WMS_PROJECT_OPEN for it.
  void PostProjectOpen(const std::string& path);
  void ExecuteRemoteCommand(Platform::LPARAM lParam);
  void WmProjectOpen(const char* path);
  void WmItemSelected(uint32_t itemId);
  void WmEditItem(int32_t itemType, Platform::LPARAM data);

  IMainForm& m_form;
  TMainWindowHooks& m_hooks;
  const std::thread::id m_ownerThread;
  Platform::HWND m_handle = Platform::NULL_HWND;
  std::vector<std::string> m_arguments;
  std::vector<std::string> m_startWarnings;  // logged once the log is open
  bool m_interfaceShown = false;
  bool m_closeQuestionOpen = false;  // FormClose is asking whether to save the project
  bool m_closed = false;
  bool m_formCreated = false;  // FormCreate ran up to the remote functions
  int m_exitCode = 0;
};
