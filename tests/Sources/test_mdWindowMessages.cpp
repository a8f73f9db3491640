// The main window's window messages: which stage handles each number and what it does there, the
// application states, the project commands, the switching of the listening port and the tray image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/pfFiles.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfServerLinks.h"
#include "Sources/cfUsers.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"
#include "mainWindowKit.h"

namespace mwtest {
namespace {

using namespace WindowMessages;

// The copy comes from malloc and has one byte more than the text's length for the closing zero.
// Ownership goes with the message: once the pointer is passed to WndProc, the test must neither
// free nor read it.
char* HeapText(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

// Starts each test with a running window that has a listen thread and a loaded project, and with
// empty recorders. The calls made during start-up are thrown away, so a test that compares whole
// lists of calls sees just its own.
class WindowMessageTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The hooks are set before CreateWindow, because the listener and the loaded project are
    // checked right after it and the first Pump.
    hooks.makesListener = true;
    // These are the numbers that the test's plug claims. Other numbers may be offered to it too,
    // but they go on to the later stages.
    hooks.plugMessages = {WMS_CLI_K3V_PACK,        WMS_CREATE_NEW_PLUG,   WMS_PLUG_ERROR,
                          WMS_PLUG_RESTART_TIMER,  WMS_PLUG_STOP,         WMS_OPEN_LOG_FILE,
                          WMS_PLUG_ACTIVITY_RESET, WMS_PLUG_CHECK_ENABLED};
    ASSERT_EQ(CreateWindow(), 0);
    Pump();
    ASSERT_NE(hooks.listener, nullptr);
    ASSERT_TRUE(window->baseMan->Loaded());
    projectId = window->baseMan->FindItemIdByType(ITEM_TYPE_PROJECT);
    hooks.Take();
    hooks.listener->Take();
  }
  // Joins two recorders, the hooks' lines first and the listener's after them. The order between a
  // hook call and a listener call is therefore lost, while the order within each recorder is kept.
  // Both recorders are emptied, so a second call returns only what came later; without a listener
  // just the hooks' lines are returned.
  [[nodiscard]] std::vector<std::string> Calls() {
    std::vector<std::string> calls = hooks.Take();
    for (const std::string& line :
         hooks.listener != nullptr ? hooks.listener->Take() : std::vector<std::string>{})
      calls.push_back(line);
    return calls;
  }
  uint32_t projectId = 0;
};

// Sends each message straight to WndProc and compares the returned stage and the recorded calls
// with a table. There is no Pump in the loop, so the expected calls are those made inside WndProc
// itself.
TEST_F(WindowMessageTest, EachNumberReachesItsStageAndHandler) {
  struct Case {
    const char* name;
    uint32_t msg;
    Platform::WPARAM wParam;
    Platform::LPARAM lParam;
    TDispatchStage stage;
    std::vector<std::string> calls;
  };
  // The project id is needed in both parameter types: the item notices carry it in lParam, while
  // the create-child message carries the parent's id in wParam.
  const auto project = static_cast<Platform::LPARAM>(projectId);
  const auto projectW = static_cast<Platform::WPARAM>(projectId);
  const std::string id = std::to_string(projectId);
  const Case cases[] = {
      {"show window swallowed", WM_SHOWWINDOW, 1, 0, TDispatchStage::Window, {}},
      {"system close minimises", WM_SYSCOMMAND, SC_CLOSE, 0, TDispatchStage::Default, {"ShowMainWindow 0"}},
      {"system minimise", WM_SYSCOMMAND, SC_MINIMIZE, 0, TDispatchStage::Default, {"ShowMainWindow 0"}},
      {"log pending", WMS_LOG_PENDING, 0, 0, TDispatchStage::Window, {}},
      {"item id changed", WMS_ITEM_ID_CHANGED, 1, 2, TDispatchStage::Window, {}},
      {"remote command without block", WMS_REMOTE_COMMAND, 0, 0, TDispatchStage::Window, {}},
      {"reset clients", WMS_RESET_LISTEN_CLIENTS, 0, 0, TDispatchStage::Window, {"ResetPortClients 2500"}},
      {"monitor client", WMS_ADD_MONITOR_CLIENT, 7, 0, TDispatchStage::Window, {"AddMonitorClient 7"}},
      {"report project",
       WMS_REPORT_LOADED_PROJECT,
       7,
       1,
       TDispatchStage::Window,
       {"SendReportLoadedProject 7 1"}},
      {"refresh remote item", WMS_REFRESH_REMOTE_ITEM, 7, 1, TDispatchStage::Window, {}},
      {"tray update request", WMS_TRAY_UPDATE_REQUEST, 0, 0, TDispatchStage::Window, {"OnTrayUpdateRequest"}},
      {"client closed", WMS_CLIENT_CLOSED, 0, 9, TDispatchStage::Window, {"OnClientDisconnected 9"}},
      {"client removed and tray refreshed",
       WMS_CLIENT_REMOVE,
       0,
       9,
       TDispatchStage::Window,
       {"SelectPlugTrayIcon", "RemoveClient 9 2500"}},
      {"client connected", WMS_CLIENT_CONNECTED, 9, 0, TDispatchStage::Window, {"OnClientConnected 9"}},
      {"listen port state",
       WMS_LISTEN_PORT_STATE,
       2500,
       20067,
       TDispatchStage::Window,
       {"OnListenPortEvent 2500 20067"}},
      {"tray refresh", WMS_TRAY_REFRESH, 0, 0, TDispatchStage::Window, {"SelectPlugTrayIcon"}},
      {"plug pack", WMS_CLI_K3V_PACK, 0, 0, TDispatchStage::Plug, {"HandlePlugMessage 54159"}},
      {"plug error", WMS_PLUG_ERROR, 5, 0, TDispatchStage::Plug, {"HandlePlugMessage 54161"}},
      {"open log file", WMS_OPEN_LOG_FILE, 0, 0, TDispatchStage::Plug, {"HandlePlugMessage 54262"}},
      {"transport load",
       WMS_TRANSPORT_LOAD,
       0,
       0,
       TDispatchStage::Transport,
       {"HandleTransportMessage 54552"}},
      {"server callback",
       WM_COM_SERVER_CALLBACK,
       3,
       0,
       TDispatchStage::Transport,
       {"HandleTransportMessage 54554"}},
      {"reserved transport number", 54600, 0, 0, TDispatchStage::Default, {}},
      {"item renamed", WMS_ITEM_RENAMED, 0, project, TDispatchStage::MessageMap, {"OnItemRenamed"}},
      {"unknown item renamed", WMS_ITEM_RENAMED, 0, 12345, TDispatchStage::MessageMap, {}},
      {"item moved", WMS_ITEM_MOVED, 1, project, TDispatchStage::MessageMap, {"OnItemMoved"}},
      {"field changed",
       WMS_ITEM_FIELD_CHANGED,
       1,
       project,
       TDispatchStage::MessageMap,
       {"OnItemFieldChanged"}},
      {"item selected", WMS_ITEM_SELECTED, 0, project, TDispatchStage::MessageMap, {"OnItemSelected"}},
      {"item created",
       WMS_ITEM_CREATED,
       0,
       project,
       TDispatchStage::MessageMap,
       {"OnItemCreated", "SendRemoteItemByPath 65535 " + id + " 0"}},
      {"item deleted",
       WMS_ITEM_DELETED,
       1000,
       77,
       TDispatchStage::MessageMap,
       {"OnItemDeleted", "SendMonitorDelete 65535 77"}},
      {"item deleting", WMS_ITEM_DELETING, 0, project, TDispatchStage::MessageMap, {"OnItemDeleting"}},
      {"notify a", WMS_ITEM_NOTIFY_A, 0, 0, TDispatchStage::MessageMap, {"OnItemNotifyA"}},
      {"notify b", WMS_ITEM_NOTIFY_B, 0, 0, TDispatchStage::MessageMap, {"OnItemNotifyB"}},
      {"item open", WMS_ITEM_OPEN, 0, project, TDispatchStage::MessageMap, {"OnItemOpen"}},
      {"edit project", WMS_EDIT_ITEM, ITEM_TYPE_PROJECT, 0, TDispatchStage::MessageMap, {"OnEditItem 1000"}},
      {"edit server links",
       WMS_EDIT_ITEM,
       ITEM_TYPE_SERVER_LINKS,
       0,
       TDispatchStage::MessageMap,
       {"EditServerLinksItem", "OnEditItem 40000"}},
      {"state 600", WMS_APP_STATE, APP_STATE_CALL_600, 0, TDispatchStage::MessageMap, {"OnAppState600"}},
      {"ready state",
       WMS_APP_STATE,
       APP_STATE_PROJECT_READY,
       0,
       TDispatchStage::MessageMap,
       {"OnProjectReadyChanged"}},
      {"unknown state", WMS_APP_STATE, 150, 0, TDispatchStage::MessageMap, {}},
      {"field committed", WMS_ITEM_FIELD_COMMITTED, 0, project, TDispatchStage::Default, {}},
      {"tree key", WMS_TREE_COPY, 0, 0, TDispatchStage::Default, {}},
      {"item deselected", WMS_ITEM_DESELECTED, 0, project, TDispatchStage::Default, {}},
      {"socket error", WMS_SOCKET_ERROR, 10054, 0x8000, TDispatchStage::Default, {}},
      {"client destroyed", WMS_CLIENT_DESTROYED, 9, 0, TDispatchStage::Default, {}},
      {"create child", WMS_CREATE_CHILD_ITEM, projectW, 1010, TDispatchStage::Window, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The set of offered numbers grows over calls, so it is emptied to let the last check of the
    // loop speak for this case alone.
    hooks.offered.clear();
    EXPECT_EQ(window->WndProc(c.msg, c.wParam, c.lParam), c.stage);
    std::vector<std::string> calls = Calls();
    // Both lists are sorted because Calls does not keep the order between the two recorders. A row
    // thus states which calls are made and how often, not their sequence.
    std::sort(calls.begin(), calls.end());
    std::vector<std::string> expected = c.calls;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    // The plug is offered every number that the window's own cases leave.
    EXPECT_EQ(hooks.offered.contains(c.msg), c.stage != TDispatchStage::Window);
  }
}

TEST_F(WindowMessageTest, HeapTextsOfTheirMessagesAreFreedAndMonitorUpdatesSent) {
  EXPECT_EQ(window->WndProc(WMS_ITEM_FIELD_VALUE, projectId,
                            reinterpret_cast<Platform::LPARAM>(HeapText("1:0:I:5"))),
            TDispatchStage::Window);
  EXPECT_EQ(
      window->WndProc(WMS_MONITOR_UPDATE, projectId, reinterpret_cast<Platform::LPARAM>(HeapText("text"))),
      TDispatchStage::Window);
  // The list holds one line for two messages, which also shows that the field value message makes
  // no recorded call.
  EXPECT_EQ(Calls(),
            std::vector<std::string>{"SendMonitorUpdate 65535 " + std::to_string(projectId) + " text"});
  // Without a listen thread the text is freed all the same.
  hooks.listener.reset();
  (void)window->WndProc(WMS_MONITOR_UPDATE, projectId, reinterpret_cast<Platform::LPARAM>(HeapText("text")));
}

// The same message is sent twice: first with the project not ready, when nothing may be recorded,
// then after the project has become ready.
TEST_F(WindowMessageTest, ServerReadyIsSignalledOnlyForAReadyProjectWithAListenThread) {
  (void)window->WndProc(WMS_SIGNAL_SERVER_READY, LISTEN_TARGET_FIRST_PORT, 0);
  EXPECT_TRUE(Calls().empty());
  window->baseMan->SetProjectReady(true);
  Pump();
  // Only the hooks' lines are dropped here. A listener call made while the project became ready
  // would still turn up in the comparison below.
  hooks.Take();
  (void)window->WndProc(WMS_SIGNAL_SERVER_READY, LISTEN_TARGET_FIRST_PORT, 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"SignalServerReady 65534 0 1205"});
}

TEST_F(WindowMessageTest, CreateChildMakesTheChildOfAnExistingParent) {
  TCustomXItem* users = FindItemById(window->baseMan->FindItemIdByType(ITEM_TYPE_USERS));
  ASSERT_NE(users, nullptr);
  // The child list may not exist before the first child is made, so a null list counts as 0.
  const int before = users->NamesList() != nullptr ? users->NamesList()->Count() : 0;
  (void)window->WndProc(WMS_CREATE_CHILD_ITEM, users->Id(), ITEM_TYPE_USER);
  ASSERT_NE(users->NamesList(), nullptr);
  EXPECT_EQ(users->NamesList()->Count(), before + 1);
  (void)window->WndProc(WMS_CREATE_CHILD_ITEM, 4242, ITEM_TYPE_USER);  // no such parent: nothing
  EXPECT_EQ(users->NamesList()->Count(), before + 1);
  // Queued messages are run first, so that a creation notice that was posted has reached its
  // handler before the search.
  Pump();
  EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(), "OnItemCreated"), hooks.calls.end());
}

// Drives HandleAppState directly with a last error already set. Loading keeps 20067 but clears
// 55230, whereas saving clears 20067 as well, so the result depends on both the state and the
// error number.
TEST_F(WindowMessageTest, LoadedAndSavedStatesKeepOrClearTheLastError) {
  struct Case {
    uint32_t state;
    int32_t before;
    int32_t after;
    const char* hook;
  };
  const Case cases[] = {
      {APP_STATE_PROJECT_LOADED, 20067, 20067, "OnProjectLoaded"},
      {APP_STATE_PROJECT_LOADED, 55230, 0, "OnProjectLoaded"},
      {APP_STATE_PROJECT_SAVED, 20067, 0, "OnProjectSaved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    window->lastError = c.before;
    window->HandleAppState(c.state, 0);
    EXPECT_EQ(window->lastError, c.after);
    const std::vector<std::string> calls = Calls();
    // Calls puts the listener's lines last, so back() is the listener's latest call whenever it
    // recorded one.
    EXPECT_EQ(calls.back(), "SendReportLoadedProject 65535 0");
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.hook), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "UpdateStatusText default"), calls.end());
  }
}

// Each row marks settings, project, both or neither as modified, sends the save message and checks
// four things: whether a question was shown, how many saved states followed, and which of the two
// modified flags remain.
TEST_F(WindowMessageTest, SaveWritesWhatChangedAndReportsOneSavedState) {
  struct Case {
    const char* name;
    bool settingsModified;
    bool projectModified;
    Platform::WPARAM noAsk;
    // An answer of 0 means that no reply is prepared for the message box.
    int answer;
    bool asked;
    bool projectSaved;
    size_t savedStates;
  };
  // Modified settings are written without a question; a modified project is asked about unless
  // wParam is 1. When both are written there is still one saved state, not two. Answering no
  // writes nothing and gives no saved state.
  const Case cases[] = {
      {"settings only", true, false, 0, 0, false, false, 1},
      {"project, yes", false, true, 0, Platform::IDYES, true, true, 1},
      {"both, yes", true, true, 0, Platform::IDYES, true, true, 1},
      {"project, no", false, true, 0, Platform::IDNO, true, false, 0},
      {"project, without asking", false, true, 1, 0, false, true, 1},
      {"nothing", false, false, 0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.texts.clear();
    if (c.settingsModified) Settings().SetModified(true);
    if (c.projectModified) FindItemById(projectId)->SetModified(true);
    if (c.answer != 0) box.answers = {c.answer};
    (void)window->WndProc(WMS_PROJECT_SAVE, c.noAsk, 0);
    // The saved state is counted only after the queue has run, since it may arrive as a posted
    // message.
    Pump();
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(!box.texts.empty(), c.asked);
    EXPECT_EQ(static_cast<size_t>(std::count(calls.begin(), calls.end(), "OnProjectSaved")), c.savedStates);
    // The project stays modified only where it was changed and not written: the "project, no" row
    // expects true, every other row false.
    EXPECT_EQ(window->baseMan->IsProjectModified(), c.projectModified && !c.projectSaved);
    // In rows that did not modify the settings this holds by itself; it tests just the two rows
    // that did.
    EXPECT_FALSE(Settings().IsModified() && c.settingsModified);
    // Answering no leaves the flag set, so it is cleared here to keep one row from changing the
    // next.
    FindItemById(projectId)->SetModified(false);
  }
}

TEST_F(WindowMessageTest, OpeningAMissingProjectMakesItAndOpensIt) {
  const std::string path = UserDataFolder() + "Projects/fresh.PRJ";
  // The buffer has a fixed size, so the length must be strictly smaller to leave room for the
  // closing zero that strcpy writes.
  ASSERT_LT(path.size(), TfmSrvMain::PROJECT_PATH_CAPACITY);
  // The message carries only an address. The window's own buffer is used because it is still there
  // when Pump runs whatever the command has queued.
  std::strcpy(window->projectPathBuffer, path.c_str());
  (void)window->WndProc(WMS_PROJECT_OPEN, 0, reinterpret_cast<Platform::LPARAM>(window->projectPathBuffer));
  Pump();
  EXPECT_TRUE(Platform::FileExists(path));
  EXPECT_EQ(window->baseMan->ProjectPath(), path);
  EXPECT_EQ(window->lastError, 0);
  // The start project is stored relative to the user data folder: the folder part of the path is
  // gone and "Projects/fresh.PRJ" remains.
  EXPECT_EQ(Settings().Data().startProjectName, "Projects/fresh.PRJ");

  // A failing command is kept as the last error and shown in the status.
  (void)window->WndProc(WMS_PROJECT_NEW, 0, reinterpret_cast<Platform::LPARAM>(""));
  Pump();
  // An empty path is the failing input here, and its error number replaces the 0 left by the
  // successful open.
  EXPECT_EQ(window->lastError, 40280);
}

// Makes five switches in a row and checks that repeated ones succeed without acting twice. The
// calls are compared at the end, so the order of the switches matters.
TEST_F(WindowMessageTest, SwitchingTheListeningPortStartsAndStopsItOnce) {
  TServerConfig* settings = &Settings();
  // Switching on needs the settings, so null is refused with an error code and nothing is started.
  EXPECT_EQ(window->SwitchListening(true, nullptr), ERR_NO_SERVER_ITEM);
  EXPECT_EQ(window->SwitchListening(true, settings), 0);
  // The port is already open, so this returns 0 and adds no second StartListening to the list
  // below.
  EXPECT_EQ(window->SwitchListening(true, settings), 0);
  settings->Data().effectiveListenPort = 2600;  // the port opened is the one closed
  EXPECT_EQ(window->SwitchListening(false, settings), 0);
  // Switching off accepts null settings, and with the port already closed it is a success that
  // does nothing more.
  EXPECT_EQ(window->SwitchListening(false, nullptr), 0);
  Pump();  // each switch refreshes the tray
  std::vector<std::string> calls = Calls();
  // Five switches give five refreshes: the refused one and the two that changed nothing count as
  // well.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SelectPlugTrayIcon"), 5);
  // The refreshes are taken out so that the remaining calls can be compared in their exact order.
  // Clients of port 2500 are dropped before listening stops, even though the settings say 2600 by
  // then.
  calls.erase(std::remove(calls.begin(), calls.end(), "SelectPlugTrayIcon"), calls.end());
  EXPECT_EQ(calls,
            (std::vector<std::string>{"StartListening 2500", "DropClientsOfPort 2500", "StopListening"}));
  hooks.listener.reset();
  // With valid settings but no listen thread the result is -1, which is different from the
  // missing-item code above.
  EXPECT_EQ(window->SwitchListening(true, settings), -1);
  Pump();
  const std::string log = ReadText(LogFile());
  EXPECT_NE(log.find("[E] Fail to enable ethernet server interface: No server item present"),
            std::string::npos);
  EXPECT_NE(log.find("[S] Ethernet server interface enabled"), std::string::npos);
  EXPECT_NE(log.find("[S] Ethernet server interface disabled"), std::string::npos);
}

// The expected index is a sum: 1 for listening, 2 for clients and 4 for an error. An open port
// with a client gives 1 + 2 = 3, a failed port 1 + 4 = 5, and a client together with a last error
// 1 + 2 + 4 = 7. Having no port at all counts as an error and gives 4.
TEST_F(WindowMessageTest, TrayImageIsTheSetOfListeningClientsAndError) {
  struct Case {
    const char* name;
    std::vector<TListenPortState> ports;
    bool listening;
    int32_t clients;
    int32_t lastError;
    int32_t index;
  };
  const Case cases[] = {
      {"no port", {}, false, 0, 0, 4},
      {"port open", {{2500, 0, 0}}, true, 0, 0, 1},
      {"a client", {{2500, 0, 1}}, true, 1, 0, 3},
      {"port failed", {{2500, 20067, 0}}, true, 0, 0, 5},
      {"an error", {{2500, 0, 1}}, true, 1, 55230, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.listener->ports = c.ports;
    hooks.listener->listening = c.listening;
    hooks.listener->totalClients = c.clients;
    window->lastError = c.lastError;
    window->UpdateTrayStatus();
    EXPECT_EQ(form.tray->iconIndex, c.index);
  }
  // Without a listen thread the image stays as it is.
  hooks.listener.reset();
  // No case above yields 11, so an update that wrote the image would be noticed.
  form.tray->iconIndex = 11;
  window->UpdateTrayStatus();
  EXPECT_EQ(form.tray->iconIndex, 11);
}

// Uses a plain TMainWindowHooks instead of the recording hooks, to test what the base class does
// with plug messages on its own.
TEST_F(WindowMessageTest, WithoutThePlugTheLogFileMessageOpensTheLogOrShowsWhyNot) {
  TMainWindowHooks framework;
  framework.Attach(window.get());
  // Without the folder the log cannot be opened, which forces the branch that shows a message box.
  std::filesystem::remove_all(DataFolder() + "Logs");
  bool handled = false;
  framework.HandlePlugMessage(TWindowMessage{WMS_OPEN_LOG_FILE, 0, 0}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(box.texts, std::vector<std::string>{"Application data folder not found"});
  // The flag is an in-out argument that still holds true from the first call. It must be false
  // again to show that the stop message leaves it untouched.
  handled = false;
  framework.HandlePlugMessage(TWindowMessage{WMS_PLUG_STOP, 0, 0}, handled);
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace mwtest
