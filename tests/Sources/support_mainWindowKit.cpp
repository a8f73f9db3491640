/*
 * Runs the main window core without a real desktop: the form, tray icon, listener, hooks and
 * message box are fakes that write down their calls or answer from a script. MainWindowTest puts a
 * fake program file into a temporary tree, from which the data folders follow, and CreateWindow
 * builds the window on these parts. A test then pumps messages and compares the recorded texts,
 * which Take hands over and clears.
 */
#include <fstream>
#include <iterator>

#include "Platform/pfMessageQueue.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfServerConfig.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemRegistry.h"
#include "mainWindowKit.h"

namespace mwtest {

std::unique_ptr<IPlugTrayIcon> TFakeForm::CreateTrayIcon() {
  auto made = std::make_unique<TFakeTray>();
  // The caller owns the icon; the plain pointer is for the test and is valid only as long as the
  // owner keeps the icon.
  tray = made.get();
  return made;
}

// --- TFakeListener

int32_t TFakeListener::StartListening(TServerConfig* item) {
  // Recorded before the check, so a refused second start shows up in the calls too.
  Record("StartListening " + std::to_string(item->Data().effectiveListenPort));
  if (listening) return -1;
  listening = true;
  listenPort = static_cast<uint16_t>(item->Data().effectiveListenPort);
  return 0;
}

int32_t TFakeListener::StopListening() {
  Record("StopListening");
  if (!listening) return -1;
  // With stopsListening off, the stop is accepted but IsListening stays true until the test
  // changes it.
  if (stopsListening) listening = false;
  return 0;
}

bool TFakeListener::IsListening() const {
  if (onIsListening) onIsListening();
  return listening;
}

int32_t TFakeListener::RemoveClient(uint32_t clientId, uint16_t port) {
  Record("RemoveClient " + std::to_string(clientId) + " " + std::to_string(port));
  return 0;
}

int32_t TFakeListener::ResetPortClients(uint16_t port) {
  Record("ResetPortClients " + std::to_string(port));
  return 0;
}

int32_t TFakeListener::SignalServerReady(uint32_t target, int32_t first, int32_t second) {
  Record("SignalServerReady " + std::to_string(target) + " " + std::to_string(first) + " " +
         std::to_string(second));
  return 0;
}

int32_t TFakeListener::SendReportLoadedProject(uint32_t target, int32_t flag) {
  Record("SendReportLoadedProject " + std::to_string(target) + " " + std::to_string(flag));
  return 0;
}

int32_t TFakeListener::SendMonitorDelete(uint32_t target, uint32_t itemId) {
  Record("SendMonitorDelete " + std::to_string(target) + " " + std::to_string(itemId));
  return 0;
}

int32_t TFakeListener::SendMonitorUpdate(uint32_t target, uint32_t itemId, const std::string& text) {
  Record("SendMonitorUpdate " + std::to_string(target) + " " + std::to_string(itemId) + " " + text);
  return 0;
}

int32_t TFakeListener::SendRemoteItemByPath(uint32_t target, uint32_t itemId, int32_t flag) {
  Record("SendRemoteItemByPath " + std::to_string(target) + " " + std::to_string(itemId) + " " +
         std::to_string(flag));
  return 0;
}

std::vector<std::string> TFakeListener::Take() {
  return std::exchange(calls, {});
}

// --- TRecordingHooks

void TRecordingHooks::ShowMainWindow(bool show) {
  Record(show ? "ShowMainWindow 1" : "ShowMainWindow 0");
  TMainWindowHooks::ShowMainWindow(show);
}

void TRecordingHooks::CreateListenThread() {
  Record("CreateListenThread");
  if (makesListener) listener = std::make_unique<TFakeListener>();
}

void TRecordingHooks::DestroyListenThread() {
  Record("DestroyListenThread");
  listener.reset();
}

void TRecordingHooks::HandlePlugMessage(const TWindowMessage& message, bool& handled) {
  // Noted for each message offered, while only those in plugMessages are claimed; for the others,
  // handled is left as it came.
  offered.insert(message.msg);
  if (plugMessages.contains(message.msg)) {
    Record("HandlePlugMessage " + std::to_string(message.msg));
    handled = true;
  }
}

bool TRecordingHooks::HandleTransportMessage(const TWindowMessage& message) {
  // Ids up to and including WMS_SERVER_DISCONNECT_REQUEST are taken as transport messages; higher
  // ones are declined and not recorded.
  if (message.msg > WindowMessages::WMS_SERVER_DISCONNECT_REQUEST) return false;
  Record("HandleTransportMessage " + std::to_string(message.msg));
  return true;
}

void TRecordingHooks::OnListenPortEvent(uint16_t port, int32_t code) {
  Record("OnListenPortEvent " + std::to_string(port) + " " + std::to_string(code));
}

std::vector<std::string> TRecordingHooks::Take() {
  return std::exchange(calls, {});
}

// --- TScriptedBox

int TScriptedBox::Show(const std::string& text, const std::string& /*caption*/, uint32_t style) {
  texts.push_back(text);
  if (whileShown) {
    // Moved out before it runs, so a box opened by the action itself does not run it again. The
    // answers are looked at afterwards, so the action can still supply one.
    auto run = std::exchange(whileShown, {});
    run();
  }
  if (answers.empty()) return Platform::DefaultAnswer(style);
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

// --- MainWindowTest

void MainWindowTest::SetUp() {
  Messages::SetMessageLanguageFallback(true);
  Messages::SetMessageLanguage(1);
  programPath = folder / "root/Quenlar/K3V Plug/1.2/Test/bin/K3VPlug";
  TestSupport::WriteFile(programPath, "program");
  previousBox = Platform::InstallMessageBox(&box);
}

void MainWindowTest::TearDown() {
  DestroyWindow();
  Platform::InstallMessageBox(previousBox);
  Support::SetRegistryDirectory(nullptr);
}

// When frameworkHooks is set it takes the place of the recording hooks, so a derived fixture such
// as PlugTest has to set it before this call.
int32_t MainWindowTest::CreateWindow(std::vector<std::string> arguments) {
  // The window's end frees the directory with the program's other singletons.
  Support::SetRegistryDirectory(
      new Support::TRegistryDirectory(programPath, Support::StringTableTextAlternatives()));
  window = std::make_unique<TfmSrvMain>(form, frameworkHooks != nullptr ? *frameworkHooks : hooks);
  window->SetCommandLine(std::move(arguments));
  return window->FormCreate();
}

void MainWindowTest::Pump() {
  (void)Platform::ProcessMessages();
}

void MainWindowTest::DestroyWindow() {
  // PlugTest::TearDown destroys the window before the base TearDown calls this again, so a missing
  // window must be no error.
  if (window == nullptr) return;
  window->FormDestroy();
  window.reset();
  Pump();  // drops what the window left
}

// Repeats the part of programPath below root under appdata, so the two have to change together;
// UserDataFolder does the same under docs.
std::string MainWindowTest::DataFolder() const {
  return folder / "appdata/Quenlar/K3V Plug/1.2/Test/bin/";
}

std::string MainWindowTest::UserDataFolder() const {
  return folder / "docs/Quenlar/K3V Plug/1.2/Test/bin/";
}

TServerConfig& MainWindowTest::Settings() const {
  TServerConfig* settings = window->SettingsItem();
  EXPECT_NE(settings, nullptr);
  return *settings;
}

// A file that cannot be opened gives an empty text, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace mwtest
