// Test kit of the main window's core: a fake form and tray, hooks and a listen thread that record
// what the window asks of them, a scripted message box, and a fixture that runs the window for an
// install layout in a temporary folder (data, documents and registry folders inside it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/pfMessageBox.h"
#include "Sources/mdMainForm.h"
#include "Sources/mdMainWindow.h"
#include "Sources/mdMainWindowHooks.h"
#include "Sources/mdPlugListener.h"
#include "tempFolder.h"

namespace mwtest {

class TFakeTray final : public IPlugTrayIcon {
 public:
  void SetIconIndex(int32_t index) override { iconIndex = index; }
  [[nodiscard]] int32_t IconIndex() const override { return iconIndex; }
  void SetTrayTip(const std::string& text) override { tip = text; }
  [[nodiscard]] std::string TrayTip() const override { return tip; }
  void SetVisible(bool value) override { visible = value; }
  void RestoreApp() override { ++restores; }

  int32_t iconIndex = -1;
  std::string tip;
  bool visible = false;
  int restores = 0;
};

class TFakeForm final : public IMainForm {
 public:
  void SetCaption(const std::string& text) override { caption = text; }
  void SetApplicationTitle(const std::string& text) override { title = text; }
  bool LoadApplicationIcon(const std::string& path) override {
    iconFile = path;
    return false;
  }
  std::unique_ptr<IPlugTrayIcon> CreateTrayIcon() override;
  std::unique_ptr<IProjectView> CreateProjectView() override {
    return makeProjectView ? makeProjectView() : nullptr;
  }
  int32_t TranslateForm() override { return ++translations, 0; }
  [[nodiscard]] TWindowGeometry Geometry() const override { return geometry; }
  void SetGeometry(const TWindowGeometry& value) override { geometry = value; }
  [[nodiscard]] TWindowState WindowState() const override { return state; }
  void SetWindowState(TWindowState value) override { state = value; }
  void ShowForm(bool show) override { shown = show; }
  void BringToFront() override {}
  void ShowAboutBox(const TAboutTexts& texts) override { aboutTexts.push_back(texts); }
  void EndApplication() override { ++ends; }

  std::string caption, title, iconFile;
  TFakeTray* tray = nullptr;                                       // owned by the window
  std::function<std::unique_ptr<IProjectView>()> makeProjectView;  // none when unset
  int translations = 0;
  TWindowGeometry geometry;
  TWindowState state = TWindowState::Normal;
  bool shown = false;
  std::vector<TAboutTexts> aboutTexts;
  int ends = 0;
};

// Records every call as a line ("StartListening 2500").
class TFakeListener final : public IPlugListener {
 public:
  int32_t StartListening(TServerConfig* item) override;
  int32_t StopListening() override;
  [[nodiscard]] bool IsListening() const override;
  [[nodiscard]] uint16_t ListenPort() const override { return listening ? listenPort : 0; }
  void DropClientsOfPort(uint16_t port) override { Record("DropClientsOfPort " + std::to_string(port)); }
  int32_t RemoveClient(uint32_t clientId, uint16_t port) override;
  int32_t ResetPortClients(uint16_t port) override;
  void AddMonitorClient(uint32_t clientId) override {
    Record("AddMonitorClient " + std::to_string(clientId));
  }
  int32_t SignalServerReady(uint32_t target, int32_t first, int32_t second) override;
  int32_t SendReportLoadedProject(uint32_t target, int32_t flag) override;
  int32_t SendMonitorDelete(uint32_t target, uint32_t itemId) override;
  int32_t SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text) override;
  int32_t SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag) override;
  [[nodiscard]] std::vector<TListenPortState> PortStates() const override { return ports; }
  [[nodiscard]] int32_t TotalClientCount() const override { return totalClients; }

  std::vector<std::string> Take();
  void Record(const std::string& line) { calls.push_back(line); }

  bool listening = false;
  uint16_t listenPort = 0;              // the port StartListening opened
  bool stopsListening = true;           // false: StopListening leaves it listening
  std::function<void()> onIsListening;  // runs on every IsListening
  std::vector<TListenPortState> ports;
  int32_t totalClients = 0;
  std::vector<std::string> calls;
};

// Records every hook call as a line; handles the plug's and the transport's numbers it is told to.
class TRecordingHooks final : public TMainWindowHooks {
 public:
  void CreateProjectView() override { Record("CreateProjectView"); }
  void DestroyProjectView() override { Record("DestroyProjectView"); }
  int32_t OnApplicationStart() override { return Record("OnApplicationStart"), 0; }
  int32_t OnApplicationStop() override { return Record("OnApplicationStop"), stopResult; }
  void ShowMainWindow(bool show) override;
  void CreateListenThread() override;
  IPlugListener* Listener() override { return listener.get(); }
  void DestroyListenThread() override;
  void HandlePlugMessage(const TWindowMessage& message, bool& handled) override;
  bool HandleTransportMessage(const TWindowMessage& message) override;
  void OnProjectLoaded() override { Record("OnProjectLoaded"); }
  void OnProjectSaved() override { Record("OnProjectSaved"); }
  void OnProjectClosed() override { Record("OnProjectClosed"); }
  void OnAppState600() override { Record("OnAppState600"); }
  void OnProjectReadyChanged() override { Record("OnProjectReadyChanged"); }
  int32_t BeforeSaveProject(const std::string&, bool, bool&, int32_t&) override { return saveHookResult; }
  void UpdateStatusText(const std::optional<std::string>& name) override {
    Record("UpdateStatusText " + name.value_or("(none)"));
  }
  void SelectPlugTrayIcon(bool&) override { Record("SelectPlugTrayIcon"); }
  void OnTrayUpdateRequest() override { Record("OnTrayUpdateRequest"); }
  void OnItemFieldChanged(const TWindowMessage&) override { Record("OnItemFieldChanged"); }
  void OnItemRenamed(const TWindowMessage&) override { Record("OnItemRenamed"); }
  void OnItemMoved(const TWindowMessage&) override { Record("OnItemMoved"); }
  void OnItemCreated(const TWindowMessage&) override { Record("OnItemCreated"); }
  void OnItemDeleting(const TWindowMessage&) override { Record("OnItemDeleting"); }
  void OnItemDeleted(const TWindowMessage&) override { Record("OnItemDeleted"); }
  void OnItemOpen(const TWindowMessage&) override { Record("OnItemOpen"); }
  void OnItemNotifyA(const TWindowMessage&) override { Record("OnItemNotifyA"); }
  void OnItemNotifyB(const TWindowMessage&) override { Record("OnItemNotifyB"); }
  void OnItemSelected(uint32_t, bool&, bool) override { Record("OnItemSelected"); }
  void OnEditItem(int32_t type, Platform::LPARAM) override { Record("OnEditItem " + std::to_string(type)); }
  int32_t EditServerLinksItem() override { return Record("EditServerLinksItem"), 0; }
  void OnListenPortEvent(uint16_t port, int32_t code) override;
  void OnClientConnected(uint32_t id) override { Record("OnClientConnected " + std::to_string(id)); }
  void OnClientDisconnected(uint32_t id) override { Record("OnClientDisconnected " + std::to_string(id)); }

  std::vector<std::string> Take();
  void Record(const std::string& line) { calls.push_back(line); }

  int32_t stopResult = 0;
  int32_t saveHookResult = 0;
  bool makesListener = false;       // CreateListenThread makes a TFakeListener
  std::set<uint32_t> plugMessages;  // HandlePlugMessage handles these
  std::set<uint32_t> offered;       // every number HandlePlugMessage saw
  std::unique_ptr<TFakeListener> listener;
  std::vector<std::string> calls;
};

// Answers boxes from a script (then the default button) and records their texts.
class TScriptedBox final : public Platform::IMessageBox {
 public:
  int Show(const std::string& text, const std::string& caption, uint32_t style) override;
  std::deque<int> answers;           // IDYES, IDNO, ...
  std::function<void()> whileShown;  // runs inside the box (a nested dispatch)
  std::vector<std::string> texts;
};

// The fixture: an install layout below a temporary root, the program's folders inside it, English
// texts, and a window on the fake form and the recording hooks.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the window and runs FormCreate (its code), without dispatching the start state.
  int32_t CreateWindow(std::vector<std::string> arguments = {});
  // Dispatches until nothing is pending.
  void Pump();
  // Ends the window as the program does: FormDestroy and the destructor (once).
  void DestroyWindow();

  [[nodiscard]] std::string DataFolder() const;      // ends with "/"
  [[nodiscard]] std::string UserDataFolder() const;  // ends with "/"
  [[nodiscard]] std::string SettingsFile() const { return DataFolder() + "K3VPlug.SXF"; }
  [[nodiscard]] std::string LogFile() const { return DataFolder() + "Logs/K3VPlug.log"; }
  [[nodiscard]] TServerConfig& Settings() const;

  TestSupport::TTempFolder folder;
  TestSupport::TScopedEnv appData{"K3V_COMMON_APPDATA", folder / "appdata"};
  TestSupport::TScopedEnv documents{"K3V_COMMON_DOCUMENTS", folder / "docs"};
  TestSupport::TScopedEnv registry{"K3V_REGISTRY_ROOT", folder / "registry"};
  TestSupport::TScopedEnv configHome{"XDG_CONFIG_HOME", folder / "config"};
  std::string programPath;
  TScriptedBox box;
  Platform::IMessageBox* previousBox = nullptr;
  TFakeForm form;
  TRecordingHooks hooks;
  std::unique_ptr<TMainWindowHooks> frameworkHooks;  // in place of hooks when set
  std::unique_ptr<TfmSrvMain> window;
};

// The file's bytes; empty when it cannot be read.
[[nodiscard]] std::string ReadText(const std::string& path);

}  // namespace mwtest
