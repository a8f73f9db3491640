// TMainWindowHooks: the methods through which the plug fills the main window's framework.
//
// The main window (TfmSrvMain) calls these at its start, stop, project and item events, offers
// every window message that its own cases leave to HandlePlugMessage and the transport numbers to
// HandleTransportMessage, and reaches the listen thread through Listener. The bodies here are
// those of a framework without plug: they do nothing, return 0, leave every handled flag as it is
// (HandleTransportMessage handles nothing, HandlePlugMessage only the log viewer), and there is no listen
// thread. The plug derives from this class and gives its own bodies.
//
// The window attaches itself on construction (Window()). Main thread only, like the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/pfMessageQueue.h"

class IPlugListener;
class TListenThread;
class TListenThreadAccess;
class TfmSrvMain;

// A window message as the item hooks get it.
struct TWindowMessage {
  uint32_t msg = 0;
  Platform::WPARAM wParam = 0;
  Platform::LPARAM lParam = 0;
};

class TMainWindowHooks {
 public:
  TMainWindowHooks();
  // Destroys a listen thread that is still there.
  virtual ~TMainWindowHooks();
  TMainWindowHooks(const TMainWindowHooks&) = delete;
  TMainWindowHooks& operator=(const TMainWindowHooks&) = delete;

  // Called by the window's constructor.
  void Attach(TfmSrvMain* window) noexcept { m_window = window; }

  // --- Start and stop.
  virtual void OnMainFormCreate() {}
  virtual void CreateProjectView() {}
  virtual void DestroyProjectView() {}
  virtual void FreeAppSingleton() {}
  virtual int32_t OnApplicationStart() { return 0; }
  // Nonzero cancels the stop.
  virtual int32_t OnApplicationStop() { return 0; }
  // true: the application shows its main window again (the interface is shown); false: it no
  // longer does and the window is hidden.
  virtual void ShowMainWindow(bool show);

  // --- The listen thread "ListenPlug": created by the start state on the main messages manager and
  // kept in the communication context (TAppComm), destroyed by the stop; null while there is none.
  virtual void CreateListenThread();
  [[nodiscard]] virtual IPlugListener* Listener();
  virtual void DestroyListenThread();

  // --- Window messages.
  // Every message that the window's own cases leave; handled true stops the dispatch. Without the
  // plug only WMS_OPEN_LOG_FILE is handled: the log file opens in the desktop's viewer.
  virtual void HandlePlugMessage(const TWindowMessage& message, bool& handled);
  // Numbers WMS_TRANSPORT_FIRST to WMS_TRANSPORT_LAST that the plug left: whether handled.
  virtual bool HandleTransportMessage(const TWindowMessage& message) {
    (void)message;
    return false;
  }

  // --- Application states.
  virtual void OnProjectLoaded() {}
  virtual void OnProjectSaved() {}
  virtual void OnProjectClosed() {}
  virtual void OnAppState600() {}
  virtual void OnProjectReadyChanged() {}

  // --- Before the project commands: 0 goes on; handled skips the framework's own step.
  virtual int32_t BeforeNewProject(const std::string& path, bool& handled) {
    (void)path, (void)handled;
    return 0;
  }
  virtual int32_t BeforeOpenProject(const std::string& path, bool& handled) {
    (void)path, (void)handled;
    return 0;
  }
  virtual int32_t BeforeSaveProjectAs(const std::string& path, bool& handled) {
    (void)path, (void)handled;
    return 0;
  }
  virtual int32_t BeforeCloseProject(bool& handled) {
    (void)handled;
    return 0;
  }
  virtual int32_t BeforeSaveProject(const std::string& path, bool noAsk, bool& handled, int32_t& answer) {
    (void)path, (void)noAsk, (void)handled, (void)answer;
    return 0;
  }

  // --- Status and tray.
  // After project and error changes: the project's name, or none.
  virtual void UpdateStatusText(const std::optional<std::string>& projectName) { (void)projectName; }
  // handled: the plug set the tray image itself.
  virtual void SelectPlugTrayIcon(bool& handled) { (void)handled; }
  virtual void OnTrayUpdateRequest() {}

  // --- Items.
  virtual void OnItemFieldChanged(const TWindowMessage& message) { (void)message; }
  virtual void OnItemRenamed(const TWindowMessage& message) { (void)message; }
  virtual void OnItemMoved(const TWindowMessage& message) { (void)message; }
  virtual void OnItemCreated(const TWindowMessage& message) { (void)message; }
  virtual void OnItemDeleting(const TWindowMessage& message) { (void)message; }
  virtual void OnItemDeleted(const TWindowMessage& message) { (void)message; }
  virtual void OnItemOpen(const TWindowMessage& message) { (void)message; }
  virtual void OnItemNotifyA(const TWindowMessage& message) { (void)message; }
  virtual void OnItemNotifyB(const TWindowMessage& message) { (void)message; }
  virtual void OnItemSelected(uint32_t itemId, bool& handled, bool clipboardHoldsItems) {
    (void)itemId, (void)handled, (void)clipboardHoldsItems;
  }
  virtual void OnEditItem(int32_t itemType, Platform::LPARAM data) { (void)itemType, (void)data; }
  // The server-links editing of WMS_EDIT_ITEM (types 40000 and 40001): 0 or a code to show.
  // Without a current server transport there is nothing to edit: "Item not found".
  virtual int32_t EditServerLinksItem() { return 15441; }

  // --- Events of the form that reach the plug.
  // The window was shown.
  virtual void FormShow() {}
  // A context menu is asked for on the tree's panel: whether its two item commands are offered.
  virtual void Panel1ContextPopup(bool& addItemVisible, bool& delItemVisible) {
    addItemVisible = false;
    delItemVisible = false;
  }
  // The context menu's commands.
  virtual void acAddItemExecute() {}
  virtual void acDelItemExecute() {}

  // --- Transport library and local clients.
  virtual int32_t OnTransportLoaded(int32_t result) { return result; }
  virtual int32_t OnTransportUnloaded(int32_t result) { return result; }
  virtual void OnServerConnectionReady(void* closure, int32_t& result) { (void)closure, (void)result; }
  virtual void OnListenPortEvent(uint16_t port, int32_t code) { (void)port, (void)code; }
  virtual void OnClientConnected(uint32_t clientId) { (void)clientId; }
  virtual void OnClientDisconnected(uint32_t clientId) { (void)clientId; }
  // The connection is about to be removed (WMS_CLIENT_REMOVE): after its close, or alone when it
  // stayed silent past the inactivity limit.
  virtual void OnClientRemoved(uint32_t clientId) { (void)clientId; }

 protected:
  [[nodiscard]] TfmSrvMain* Window() const noexcept { return m_window; }

 private:
  TfmSrvMain* m_window = nullptr;
  std::unique_ptr<TListenThread> m_listenThread;
  std::unique_ptr<TListenThreadAccess> m_listenerAccess;
};
