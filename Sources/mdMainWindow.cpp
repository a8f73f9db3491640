// The main window's creation, its close and end, and its staged window procedure.
#include "Sources/mdMainWindow.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "ComClass/csRemoteCommands.h"
#include "Sources/Threads/mdListenThread.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfItemFactory.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/mdAboutTexts.h"
#include "Sources/mdAppStart.h"
#include "Sources/mdDebugLog.h"
#include "Sources/mdListenerAccess.h"
#include "Sources/mdPlugListener.h"
#include "Sources/mdRemoteFunctions.h"
#include "Support/mnMessagesMan.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suWindowMessages.h"
#include "Support/tvTreeKeys.h"
#include "Support/xiClipboard.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"

using namespace WindowMessages;

namespace {

// The main messages manager's pool.
constexpr uint32_t kMainPriorities = 6;
constexpr int32_t kMainMessages = 2000;
constexpr int32_t kMainDataSize = 384;
constexpr const char* kMainManagerName = "MainMsgMan";

constexpr int32_t kApplicationTitleId = 63031;  // "K3V Plug"
constexpr int32_t kServerReadyVersion = 1205;

}  // namespace

TMainWindowHooks::TMainWindowHooks() = default;

TMainWindowHooks::~TMainWindowHooks() {
  // The qualified call runs this class's own version, since a derived part is already gone in a
  // base destructor. It does nothing if the thread was ended before.
  TMainWindowHooks::DestroyListenThread();
}

void TMainWindowHooks::CreateListenThread() {
  // Needs an attached window; a second call keeps the existing thread. The window's logger is
  // handed over below, so FormCreate must have set it by then.
  if (m_window == nullptr || m_listenThread != nullptr) return;
  m_listenThread = std::make_unique<TListenThread>(GetMessagesMan(), TListenThread::THREAD_NAME,
                                                   m_window->Handle(), m_window->logger);
  m_listenerAccess = std::make_unique<TListenThreadAccess>(*m_listenThread);
  // Published last, when the thread object and its access both exist.
  GetAppComm()->listener = m_listenThread.get();
}

IPlugListener* TMainWindowHooks::Listener() {
  return m_listenerAccess.get();
}

void TMainWindowHooks::DestroyListenThread() {
  if (m_listenThread == nullptr) return;
  // The reverse of the creation: the shared pointer is cleared first so that nobody finds a
  // listener being destroyed, then the access goes, because it holds a reference to the thread
  // object.
  GetAppComm()->listener = nullptr;
  m_listenerAccess.reset();
  m_listenThread.reset();  // ends its connections, then its thread
}

void TMainWindowHooks::ShowMainWindow(bool show) {
  if (m_window != nullptr) m_window->SetInterfaceShown(show);
}

void TMainWindowHooks::HandlePlugMessage(const TWindowMessage& message, bool& handled) {
  // For other messages handled stays as it was, so WndProc goes on to its next stage.
  if (message.msg != WMS_OPEN_LOG_FILE || m_window == nullptr) return;
  (void)m_window->ShowLogFile();
  handled = true;
}

TfmSrvMain::TfmSrvMain(IMainForm& form, TMainWindowHooks& hooks)
    : m_form(form), m_hooks(hooks), m_ownerThread(std::this_thread::get_id()) {
  // The window comes first because the item notifications and the base manager are given its
  // handle below. The callback captures this, so the object must stay at its address until the
  // destructor destroys the window.
  m_handle =
      Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        (void)WndProc(msg, wParam, lParam);
      });
  SetItemNotifyWindow(m_handle);
  (void)GetAppComm();
  baseMan = GetBaseMan();
  baseMan->SetMainWindow(m_handle);
  // Attached before the hook runs, so that OnMainFormCreate can already reach the window.
  m_hooks.Attach(this);
  m_hooks.OnMainFormCreate();
}

TfmSrvMain::~TfmSrvMain() {
  assert(IsOwnerThread());
  // The base manager loses its window before it is freed, so it holds no handle to a window that
  // is about to go. The member is cleared too, which makes SettingsItem return null from here on.
  baseMan->SetMainWindow(Platform::NULL_HWND);
  baseMan = nullptr;
  FreeBaseMan();
  Support::FreeRegistryDirectory();
  m_hooks.FreeAppSingleton();
  FreeAppComm();
  SetItemNotifyWindow(Platform::NULL_HWND);
  m_hooks.Attach(nullptr);
  // The window is destroyed last, after the item notifications and the hooks have let go of it.
  Platform::DestroyMessageWindow(m_handle);
}

bool TfmSrvMain::Post(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) const noexcept {
  // The message is queued, not run: WndProc sees it only when messages are next dispatched.
  // Whatever lParam points to must live until then.
  return Platform::PostMessage(m_handle, msg, wParam, lParam);
}

void TfmSrvMain::Log(const std::string& text, uint32_t kind) const noexcept {
  if (logger != nullptr) logger->Log(text, kind);
}

void TfmSrvMain::LogMessage(int32_t id, uint32_t kind) const noexcept {
  if (logger != nullptr) logger->LogMessageId(id, kind);
}

TServerConfig* TfmSrvMain::SettingsItem() const {
  if (baseMan == nullptr) return nullptr;
  // Null when there is no settings item or it is of another class. The item is looked up anew at
  // each call, so no pointer to a replaced one is kept here.
  return dynamic_cast<TServerConfig*>(FindItemById(baseMan->FindItemIdByType(ITEM_TYPE_SERVER_CONFIG)));
}

void TfmSrvMain::SetInterfaceShown(bool shown) {
  // FormClose reads this flag to tell putting the window away from ending the program. Hiding
  // leaves the window state alone; showing brings a minimised or maximised window back as normal.
  m_interfaceShown = shown;
  m_form.ShowForm(shown);
  if (shown) m_form.SetWindowState(TWindowState::Normal);
}

// --- Creation

int32_t TfmSrvMain::FormCreate() {
  assert(IsOwnerThread());
  m_form.SetCaption(Messages::GetMessageText(CAPTION_ID));
  Messages::SetApplicationTitle(Messages::GetMessageText(kApplicationTitleId));
  m_form.SetApplicationTitle(Messages::GetMessageText(kApplicationTitleId));

  // A missing icon never stops the program: the form draws its own (logged once the log is open).
  const std::string iconFile = ApplicationIconFile();
  if (!m_form.LoadApplicationIcon(iconFile))
    m_startWarnings.push_back("Picture not loaded, a drawn one stands in: " + iconFile);

  trayIcon = m_form.CreateTrayIcon();
  trayIcon->SetIconIndex(0);
  trayIcon->SetTrayTip(Messages::GetMessageText(CAPTION_ID));
  trayIcon->SetVisible(true);

  // The pool is set up before the logger is handed over, and both before the settings are loaded.
  TMessagesMan* messages = GetMessagesMan();
  messages->initPool(kMainPriorities, kMainMessages, kMainDataSize, kMainManagerName);
  logger = &GetAppDebugLog()->logger;
  messages->setLogger(logger);

  (void)m_form.TranslateForm();

  std::string settingsPath;
  const int32_t code =
      LoadServerConfig(AppFileName(FileClassExtension(FILE_CLASS_SERVER_CONFIG)), settingsPath);
  // Leaves with m_formCreated still false, so FormDestroy will not write a geometry over the
  // settings. The tray icon, the pool and the logger exist by now and are released there.
  if (code != 0) return code;
  baseMan->SetSettingsFilePath(settingsPath);
  TServerConfig* settings = SettingsItem();
  const ServerConfigStruct& data = settings->Data();
  (void)Post(WMS_DEBUG_LOG_SWITCH, static_cast<Platform::WPARAM>(data.logEnable), 0);

  // The normal size is set before the maximising, so that the window has it to go back to.
  m_form.SetGeometry(TWindowGeometry{data.mainLeft, data.mainTop, data.mainWidth, data.mainHeight, true});
  if (data.maximized != 0) m_form.SetWindowState(TWindowState::Maximized);

  remoteCommands = std::make_unique<TCustomRemoteCommand>();
  (void)RegisterMainRemoteFunctions(*remoteCommands, GetAppComm());
  // From here the form carries the stored geometry, and FormDestroy may save it back.
  m_formCreated = true;
  m_hooks.CreateProjectView();

  (void)Platform::ProcessMessages();  // runs the log switch
  // The log switch was only posted above; warnings logged before it was dispatched would miss the
  // file. The start state is posted after them, so its work runs later, from the message loop.
  LogStartWarnings();
  (void)Post(WMS_APP_STATE, APP_STATE_START, 0);
  return 0;
}

void TfmSrvMain::LogStartWarnings() {
  for (const std::string& warning : m_startWarnings) Log(warning, LogKind::WARNING);
  // Emptied so that another call does not log the same warnings twice.
  m_startWarnings.clear();
}

// --- Close and end

void TfmSrvMain::FormClose(TCloseAction& action) {
  // The action is left as the caller set it in one case, when shutdownDone is set; every other
  // path turns it into None. Close passes Free, so the program ends only after the staged stop has
  // finished.
  assert(IsOwnerThread());
  if (m_interfaceShown) {
    // Closing the shown interface only puts it away.
    m_interfaceShown = false;
    m_form.SetWindowState(TWindowState::Minimized);
    action = TCloseAction::None;
    return;
  }
  if (shutdownDone) return;
  // A close while the stop is under way, or while the save question of an earlier close is open,
  // changes nothing.
  if (closingRequested || m_closeQuestionOpen) {
    action = TCloseAction::None;
    return;
  }
  if (!closeWithoutAsking && baseMan != nullptr) {
    int32_t answer = 0;
    // The flag spans just the save call and is reset before the returns below, so a failed or
    // cancelled save does not block the next close.
    m_closeQuestionOpen = true;
    const int32_t code = SaveProjectFile(baseMan->ProjectPath(), false, answer);
    m_closeQuestionOpen = false;
    // A project that could not be saved keeps the program running; the user sees the reason and
    // can close again.
    if (code != 0) {
      (void)Messages::ShowMessageById(code);
      action = TCloseAction::None;
      return;
    }
    // A request to end that came while the question was open (a signal) is not cancelled.
    if (answer == Messages::BOX_CANCEL && !closeWithoutAsking) {
      action = TCloseAction::None;
      return;
    }
  }
  // This close only starts the stop: the shutdown state is posted, and the program ends with a
  // later Close that finds shutdownDone set.
  action = TCloseAction::None;
  closingRequested = true;
  (void)Post(WMS_APP_STATE, APP_STATE_SHUTDOWN, 0);
}

void TfmSrvMain::Close() {
  // m_closed makes EndApplication run once, however often Close is called.
  if (m_closed) return;
  TCloseAction action = TCloseAction::Free;
  FormClose(action);
  if (action == TCloseAction::None) return;
  m_closed = true;
  m_form.EndApplication();
}

void TfmSrvMain::EndProgram() {
  // With the flag still set, FormClose would only minimise the window and the program would go on
  // running.
  if (m_interfaceShown) {
    m_interfaceShown = false;
    m_form.ShowForm(false);
  }
  Close();
}

void TfmSrvMain::CloseRequest() {
  // Set before EndProgram so that FormClose skips the save question. It is not reset here, so a
  // close repeated after the stop goes through without a question as well.
  closeWithoutAsking = true;
  EndProgram();
}

void TfmSrvMain::FormDestroy() {
  assert(IsOwnerThread());
  m_hooks.DestroyProjectView();
  // A listen thread that the stop did not end (the loop ended otherwise) ends before the pool goes.
  if (Listener() != nullptr) m_hooks.DestroyListenThread();
  // The listen thread was created with this manager, so the manager may go only after it.
  FreeMessagesMan();
  // Without m_formCreated the form never received the stored geometry, and saving would replace it
  // with the form's initial one.
  if (TServerConfig* settings = SettingsItem(); settings != nullptr && m_formCreated) {
    ServerConfigStruct& data = settings->Data();
    const TWindowState state = m_form.WindowState();
    // Size and position are taken from a normal window only. With 800 by 600 stored, closing
    // maximised keeps 800 by 600 and sets maximized to 1, so the next start can still restore the
    // old size.
    if (state == TWindowState::Normal) {
      const TWindowGeometry geometry = m_form.Geometry();
      // Where the position is unknown the stored left and top stay, while the size is still
      // updated.
      if (geometry.positionKnown) {
        data.mainLeft = geometry.left;
        data.mainTop = geometry.top;
      }
      data.mainWidth = geometry.width;
      data.mainHeight = geometry.height;
    }
    data.maximized = state == TWindowState::Maximized ? 1 : 0;
    (void)SaveSettings();
  }
  remoteCommands.reset();
  trayIcon.reset();
  // The log closes after the steps above, which may still log. CloseDebugLog fetches the logger
  // through GetAppDebugLog, which would make a new holder, so it must run before the holder is
  // freed.
  CloseDebugLog();
  // Cleared before the logger is deleted; Log and LogMessage then do nothing instead of using a
  // dead pointer.
  logger = nullptr;
  FreeAppDebugLog();
}

// --- Tray menu

void TfmSrvMain::acRestoreAppExecute() {
  // There is no tray icon before FormCreate or after FormDestroy. The hook is called in either
  // case, as it sets the flag that FormClose reads.
  if (trayIcon != nullptr) trayIcon->RestoreApp();
  m_hooks.ShowMainWindow(true);
}

void TfmSrvMain::acEndExecute() {
  // Unlike CloseRequest, this leaves the save question on.
  EndProgram();
}

void TfmSrvMain::pmTrayIconPopup() {
  m_form.BringToFront();
}

void TfmSrvMain::acInfoExecute() {
  m_form.ShowAboutBox(AboutPanelTexts());
}

// --- Window procedure

TDispatchStage TfmSrvMain::WndProc(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
  assert(IsOwnerThread());
  // The system menu's close puts the window away like a minimise.
  if (msg == WM_SYSCOMMAND && wParam == SC_CLOSE) wParam = SC_MINIMIZE;
  // A message passes down the stages until one takes it: the window's own cases, the plug hook,
  // the transport hook, the message map, the default. Returning false does not mean that nothing
  // was done, only that the later stages shall see it too.
  if (HandleOwnMessage(msg, wParam, lParam)) return TDispatchStage::Window;
  bool handled = false;
  m_hooks.HandlePlugMessage(TWindowMessage{msg, wParam, lParam}, handled);
  if (handled) return TDispatchStage::Plug;
  // Both ends of the range belong to it. A transport message that the hook declines still goes on
  // to the message map.
  if (msg >= WMS_TRANSPORT_FIRST && msg <= WMS_TRANSPORT_LAST &&
      m_hooks.HandleTransportMessage(TWindowMessage{msg, wParam, lParam}))
    return TDispatchStage::Transport;
  if (DispatchMessageMap(msg, wParam, lParam)) return TDispatchStage::MessageMap;
  DefaultHandler(msg, wParam);
  return TDispatchStage::Default;
}

bool TfmSrvMain::HandleOwnMessage(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
  IPlugListener* listener = Listener();
  TServerConfig* settings = nullptr;
  switch (msg) {
    case WM_SHOWWINDOW:  // the window is never shown by the system
      return true;
    case WM_SYSCOMMAND:
      // The system menu's close arrives here as SC_MINIMIZE: the hook hides the interface, false
      // lets the message go on, and DefaultHandler sets the form's state to minimised.
      if (wParam == SC_MINIMIZE) m_hooks.ShowMainWindow(false);
      return false;  // the form's own handling follows
    case WMS_ITEM_FIELD_VALUE:
      // The message owns this malloc block. The window has no use for the value, but returning
      // without the free would leak it.
      std::free(reinterpret_cast<void*>(lParam));
      return true;
    case WMS_ITEM_ID_CHANGED:
    case WMS_LOG_PENDING:
      // Entries queued for this window are written here, on the main thread.
      if (logger != nullptr) logger->FlushQueue(nullptr);
      return true;
    case WMS_DEBUG_LOG_SWITCH:
      if (wParam != 0) {
        (void)OpenDebugLog(SettingsItem(), m_handle);
      } else {
        (void)CloseDebugLog();
      }
      return true;
    case WMS_REMOTE_COMMAND:
      ExecuteRemoteCommand(lParam);
      return true;
    case WMS_SIGNAL_SERVER_READY:
      // While the base manager is not ready the request is dropped, not kept for later.
      if (listener != nullptr && baseMan->Ready())
        (void)listener->SignalServerReady(static_cast<uint32_t>(wParam), 0, kServerReadyVersion);
      return true;
    case WMS_MONITOR_UPDATE: {
      char* text = reinterpret_cast<char*>(lParam);
      // The call builds its own std::string from the text, so the block can be freed right after.
      // It is freed without a listener too, since the message owns it.
      if (listener != nullptr && text != nullptr)
        (void)listener->SendMonitorUpdate(LISTEN_TARGET_MONITORS, ItemIdFromWParam(wParam), text);
      std::free(text);
      return true;
    }
    case WMS_RESET_LISTEN_CLIENTS:
      settings = SettingsItem();
      if (listener != nullptr && settings != nullptr)
        (void)listener->ResetPortClients(ListeningPort(settings));
      if (logger != nullptr && logger->IsKindEnabled(LogKind::EVENTS))
        Log("Servidor reinicializado remotamente", LogKind::ERRORS);
      return true;
    case WMS_SWITCH_LISTENING:
      (void)SwitchListening(wParam != 0, reinterpret_cast<TServerConfig*>(lParam));
      return true;
    case WMS_CREATE_CHILD_ITEM:
      // The parent is looked up by id because it may have been deleted while the message was
      // waiting.
      if (TCustomXItem* parent = FindItemById(ItemIdFromWParam(wParam)); parent != nullptr) {
        int error = 0;
        const int32_t group = parent->Group();
        const uint32_t child =
            baseMan->CreateChildItem(parent->Id(), static_cast<int32_t>(lParam), group, error);
        // An id of 0 means that no child was made, so there is nothing to give default children
        // to. The child takes its parent's group, and so do its own children.
        if (child != 0) (void)baseMan->CreateDefaultChildren(child, false, group);
      }
      return true;
    case WMS_ADD_MONITOR_CLIENT:
      if (listener != nullptr) listener->AddMonitorClient(static_cast<uint32_t>(wParam));
      return true;
    case WMS_REPORT_LOADED_PROJECT:
      if (listener != nullptr)
        (void)listener->SendReportLoadedProject(static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam));
      return true;
    case WMS_REFRESH_REMOTE_ITEM:
      // Taken without any action, so the later stages do not see it.
      return true;
    case WMS_TRAY_UPDATE_REQUEST:
      m_hooks.OnTrayUpdateRequest();
      return true;
    case WMS_CLIENT_CLOSED:
      m_hooks.OnClientDisconnected(static_cast<uint32_t>(lParam));
      return true;
    case WMS_CLIENT_REMOVE:
      // The hook hears of the removal first, then the listener drops the client, and the tray
      // status is refreshed last, after both.
      m_hooks.OnClientRemoved(static_cast<uint32_t>(lParam));
      settings = SettingsItem();
      if (listener != nullptr && settings != nullptr)
        (void)listener->RemoveClient(static_cast<uint32_t>(lParam), ListeningPort(settings));
      UpdateTrayStatus();
      return true;
    case WMS_CLIENT_CONNECTED:
      m_hooks.OnClientConnected(static_cast<uint32_t>(wParam));
      return true;
    case WMS_LISTEN_PORT_STATE:
      m_hooks.OnListenPortEvent(static_cast<uint16_t>(wParam), static_cast<int32_t>(lParam));
      return true;
    case WMS_TRAY_REFRESH:
      UpdateTrayStatus();
      return true;
    default:
      return false;
  }
}

void TfmSrvMain::ExecuteRemoteCommand(Platform::LPARAM lParam) {
  // The request's block is answered or given back by then: it is no longer the window's.
  const int32_t code = ServeRemoteCommand(remoteCommands.get(), reinterpret_cast<MessageStruct*>(lParam));
  if (code != 0) Log("WMS_REMOTE_COMMAND error = code: " + std::to_string(code), LogKind::ERRORS);
}

bool TfmSrvMain::DispatchMessageMap(uint32_t msg, Platform::WPARAM wParam, Platform::LPARAM lParam) {
  const TWindowMessage message{msg, wParam, lParam};
  IPlugListener* listener = Listener();
  // Only the project messages use lParam as a text. For the others it holds an item id or other
  // data, so this pointer must not be read outside those cases.
  const char* path = reinterpret_cast<const char*>(lParam);
  // Filled by SaveProjectFile with the answer to its question; here it is not looked at, while
  // FormClose needs it to see a cancel.
  int32_t answer = 0;
  switch (msg) {
    case WMS_ITEM_RENAMED:
      // A rename whose item has gone by now is taken but not passed to the hook.
      if (FindItemById(ItemIdFromLParam(lParam)) != nullptr) m_hooks.OnItemRenamed(message);
      return true;
    case WMS_ITEM_MOVED:
      m_hooks.OnItemMoved(message);
      return true;
    case WMS_ITEM_FIELD_CHANGED:
      m_hooks.OnItemFieldChanged(message);
      return true;
    case WMS_APP_STATE:
      HandleAppState(static_cast<uint32_t>(wParam), lParam);
      return true;
    case WMS_PROJECT_OPEN:
      WmProjectOpen(path);
      return true;
    case WMS_PROJECT_SAVE:
      (void)ShowStatusError(SaveProjectFile(baseMan->ProjectPath(), wParam != 0, answer));
      return true;
    // A null path becomes an empty text here and in WMS_PROJECT_NEW, because a std::string must
    // not be built from a null pointer.
    case WMS_PROJECT_SAVE_AS:
      (void)ShowStatusError(SaveProjectFileAs(path != nullptr ? path : ""));
      return true;
    case WMS_PROJECT_CLOSE:
      (void)CloseProjectFile();
      return true;
    case WMS_PROJECT_NEW:
      (void)ShowStatusError(NewProjectFile(path != nullptr ? path : ""));
      return true;
    case WMS_ITEM_SELECTED:
      WmItemSelected(ItemIdFromLParam(lParam));
      return true;
    case WMS_DELETE_ITEM:
      (void)baseMan->DeleteItem(ItemIdFromWParam(wParam));
      return true;
    case WMS_EDIT_ITEM:
      WmEditItem(static_cast<int32_t>(wParam), lParam);
      return true;
    case WMS_ITEM_CREATED:
      if (listener != nullptr)
        (void)listener->SendRemoteItemByPath(LISTEN_TARGET_MONITORS, ItemIdFromLParam(lParam), 0);
      m_hooks.OnItemCreated(message);
      return true;
    case WMS_ITEM_DELETED:
      // Only the id is sent; the item itself is not looked up, as it may no longer exist.
      if (listener != nullptr)
        (void)listener->SendMonitorDelete(LISTEN_TARGET_MONITORS, ItemIdFromLParam(lParam));
      m_hooks.OnItemDeleted(message);
      return true;
    case WMS_ITEM_DELETING:
      m_hooks.OnItemDeleting(message);
      return true;
    case WMS_ITEM_NOTIFY_A:
      m_hooks.OnItemNotifyA(message);
      return true;
    case WMS_ITEM_NOTIFY_B:
      m_hooks.OnItemNotifyB(message);
      return true;
    case WMS_ITEM_OPEN:
      m_hooks.OnItemOpen(message);
      return true;
    default:
      return false;
  }
}

void TfmSrvMain::DefaultHandler(uint32_t msg, Platform::WPARAM wParam) {
  if (msg == WMS_TREE_COPY || msg == WMS_TREE_CUT || msg == WMS_TREE_DELETE) {
    (void)TakePostedSelection(wParam);  // the tree's commands have no handler: their lists go
  } else if (msg == Platform::WM_CLOSE) {
    // A system close request follows the same rules as Close: a shown interface is put away,
    // otherwise the staged stop begins.
    Close();
  } else if (msg == WM_SYSCOMMAND && wParam == SC_MINIMIZE) {
    m_form.SetWindowState(TWindowState::Minimized);
  } else if (msg == WM_SYSCOMMAND && wParam == SC_RESTORE) {
    m_form.SetWindowState(TWindowState::Normal);
  }
}

void TfmSrvMain::WmItemSelected(uint32_t itemId) {
  // The selection was posted, so its item may be gone by now; a stale id is dropped.
  if (FindItemById(itemId) == nullptr) return;
  bool handled = false;
  m_hooks.OnItemSelected(itemId, handled, ClipboardHasItems());
}

void TfmSrvMain::WmEditItem(int32_t itemType, Platform::LPARAM data) {
  // Both item types are edited through the same hook, and a failure is shown in a box. OnEditItem
  // below runs for every type, after a failed edit as well.
  if (itemType == ITEM_TYPE_SERVER_LINKS || itemType == ITEM_TYPE_SERVER_LINK) {
    if (const int32_t code = m_hooks.EditServerLinksItem(); code != 0) (void)Messages::ShowMessageById(code);
  }
  m_hooks.OnEditItem(itemType, data);
}
