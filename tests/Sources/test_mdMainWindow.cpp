// The main window's core on a fake form: its start, its states and project commands, its close and
// ordered stop, and the stage that each window message reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/pfFiles.h"
#include "Platform/pfManualClock.h"
#include "Sources/cfAppComm.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/mdAboutTexts.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"
#include "localClientKit.h"
#include "mainWindowKit.h"

namespace mwtest {
namespace {

using namespace WindowMessages;
namespace fs = std::filesystem;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Whether a comes before b in lines (both present).
bool Before(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
  // Compares the first occurrences. A missing line makes the answer false, so a true result also
  // proves that both are there, and equal arguments give false.
  const auto first = std::find(lines.begin(), lines.end(), a);
  const auto second = std::find(lines.begin(), lines.end(), b);
  return first != lines.end() && second != lines.end() && first < second;
}

class MainWindow : public MainWindowTest {
 protected:
  // A cold start run through its start state.
  void Start(std::vector<std::string> arguments = {}) {
    // A failed assertion leaves this helper but not the test that called it. The creation only
    // queues the start state; Pump is what runs it.
    ASSERT_EQ(CreateWindow(std::move(arguments)), 0);
    Pump();
  }
  [[nodiscard]] TCustomXItem* Project() const {
    // Looked up anew at each call, because every restart loads another project object and a
    // pointer kept from before would dangle.
    return FindItemById(window->baseMan->FindItemIdByType(ITEM_TYPE_PROJECT));
  }
  [[nodiscard]] std::string DefaultProject() const { return UserDataFolder() + "Projects/default.PRJ"; }
  // Ends the window and starts a new one on the same folders.
  void Restart(std::vector<std::string> arguments = {}) {
    DestroyWindow();
    // Drops the calls recorded while the old window ended, so that the list describes the new
    // start alone.
    hooks.calls.clear();
    Start(std::move(arguments));
  }
};

TEST_F(MainWindow, ColdStartWritesDefaultSettingsAndMakesAndOpensTheDefaultProject) {
  Start();
  EXPECT_EQ(window->lastError, 0);
  EXPECT_TRUE(window->baseMan->Loaded());
  EXPECT_EQ(window->baseMan->ProjectPath(), DefaultProject());
  EXPECT_TRUE(Platform::FileExists(DefaultProject()));
  const std::string settings = ReadText(SettingsFile());
  EXPECT_NE(settings.find("<TServerConfig"), std::string::npos);
  EXPECT_NE(settings.find("start_project_name=\"Projects/default.PRJ\""), std::string::npos);

  EXPECT_EQ(form.caption, "Gateway K3V");
  EXPECT_EQ(form.title, "K3V Plug");
  EXPECT_EQ(form.translations, 1);
  // The icon is looked for beside the program file, not in the data or working folder.
  EXPECT_EQ(form.iconFile, fs::path(programPath).parent_path().string() + "/K3VPlug.ico");
  ASSERT_NE(form.tray, nullptr);
  EXPECT_TRUE(form.tray->visible);
  EXPECT_EQ(form.tray->tip, "Gateway K3V");

  const std::vector<std::string> calls = hooks.Take();
  // The order matters to the plug: its view exists before the listen thread is made, and the
  // loaded project is announced last of all.
  EXPECT_TRUE(Before(calls, "CreateProjectView", "CreateListenThread"));
  EXPECT_TRUE(Before(calls, "CreateListenThread", "HandleTransportMessage 54552"));
  EXPECT_EQ(calls.back(), "OnProjectLoaded");

  const std::string log = ReadText(LogFile());
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // log begins with its header.
  EXPECT_EQ(log.rfind("\r\n# Quenlar - [", 0), 0u) << log;
  EXPECT_NE(log.find("[I] Gateway K3V started"), std::string::npos);
  // The missing icon file is reported once the log is open.
  EXPECT_NE(log.find("[W] Picture not loaded"), std::string::npos);
}

TEST_F(MainWindow, StartProjectIsTakenBelowTheUserDataFolderOrAsItIs) {
  Start();
  const std::string relative = UserDataFolder() + "Projects/other.PRJ";
  const std::string absolute = (folder / "elsewhere/abs.PRJ");
  fs::create_directories(folder / "elsewhere");
  // Both files have to exist before the cases run; the third case names one that does not and
  // falls back to the default project.
  ASSERT_EQ(window->NewProjectFile(relative), 0);
  ASSERT_EQ(window->NewProjectFile(absolute), 0);
  struct Case {
    std::string stored;
    std::string opened;
  };
  const Case cases[] = {
      {"Projects/other.PRJ", relative},
      {absolute, absolute},
      {"Projects/missing.PRJ", DefaultProject()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The name is changed in the running window and marked as modified, since the next start reads
    // it from the file that the closing window writes.
    Settings().Data().startProjectName = c.stored;
    Settings().SetModified(true);
    DestroyWindow();  // writes the settings
    Start();
    EXPECT_EQ(window->baseMan->ProjectPath(), c.opened);
  }
  // After an open the settings hold the path relative to the user data folder where it lies there.
  Pump();
  // The last case opened the default project by its full path. With the user data folder taken off
  // the front, "Projects/default.PRJ" remains, which also replaces the stored name of the missing
  // file.
  EXPECT_EQ(Settings().Data().startProjectName, "Projects/default.PRJ");
}

TEST_F(MainWindow, UnreadableSettingsAreReplacedAndUnwritableOnesStopTheSetUp) {
  TestSupport::WriteFile(SettingsFile(), "not an item file");
  Start();
  EXPECT_NE(ReadText(SettingsFile()).find("<TServerConfig"), std::string::npos);
  EXPECT_TRUE(window->baseMan->Loaded());

  DestroyWindow();
  // The file has to go first, because a folder cannot be made under a name that a file still
  // holds.
  fs::remove(SettingsFile());
  fs::create_directories(SettingsFile());  // neither read nor replaced
  hooks.calls.clear();
  // The messages are pumped although the creation failed, to show that no start state was left in
  // the queue.
  EXPECT_NE(CreateWindow(), 0);
  Pump();
  const std::vector<std::string> calls = hooks.Take();
  EXPECT_FALSE(Contains(calls, "CreateProjectView"));
  EXPECT_FALSE(Contains(calls, "CreateListenThread"));  // no start state
  EXPECT_NE(form.tray, nullptr);                        // reachable through the tray
}

TEST_F(MainWindow, LogStaysClosedWhenTheSettingsSwitchItOff) {
  Start();
  Settings().Data().logEnable = 0;
  Settings().SetModified(true);
  DestroyWindow();
  // Clears the log of the first start, so a file found afterwards could come only from the second
  // one.
  fs::remove_all(DataFolder() + "Logs");
  Start();
  EXPECT_FALSE(fs::exists(LogFile()));
  // Switching the log off leaves the mask of kinds untouched; what changes is that no file is
  // opened.
  EXPECT_EQ(window->logger->KindMask(), LogKind::ALL);
}

TEST_F(MainWindow, OrderedStopClosesTheProjectThenTheListenerThenTheWindow) {
  hooks.makesListener = true;
  Start();
  ASSERT_NE(hooks.listener, nullptr);
  hooks.listener->listening = true;
  hooks.calls.clear();
  // Set before the stop, so that finding these numbers in the settings file later proves that the
  // stop stored them.
  form.geometry = TWindowGeometry{120, 130, 800, 600, true};
  // A second request while the stop runs changes nothing.
  hooks.listener->onIsListening = [this] { window->CloseRequest(); };

  // The stop asks the listener whether it still listens, and the callback above then makes a
  // second request from inside the first. One OnApplicationStop and one end show that it was
  // ignored.
  window->CloseRequest();
  Pump();
  const std::vector<std::string> calls = hooks.Take();
  EXPECT_EQ(Count(calls, "OnApplicationStop"), 1u);
  EXPECT_TRUE(Before(calls, "OnApplicationStop", "OnProjectClosed"));
  EXPECT_TRUE(Before(calls, "OnProjectClosed", "DestroyListenThread"));
  EXPECT_FALSE(window->baseMan->Loaded());
  EXPECT_TRUE(window->shutdownDone);
  EXPECT_EQ(form.ends, 1);

  DestroyWindow();
  const std::string settings = ReadText(SettingsFile());
  EXPECT_NE(settings.find("main_left=\"120\" main_top=\"130\" main_width=\"800\" main_height=\"600\" "
                          "appMaximized=\"0\""),
            std::string::npos)
      << settings;
}

TEST_F(MainWindow, FrameworksListenThreadOpensTheSettingsPortAndTheStopClosesIt) {
  frameworkHooks = std::make_unique<TMainWindowHooks>();  // the framework's own listen thread
  Start();
  ASSERT_NE(GetAppComm()->listener, nullptr);
  IPlugListener* listener = window->Listener();
  ASSERT_NE(listener, nullptr);
  Settings().Data().effectiveListenPort = 0;  // the system chooses
  // The first parameter switches on, the second carries the address of the settings. The message
  // is handled later, so the settings must live until then.
  ASSERT_TRUE(Platform::PostMessage(window->Handle(), WMS_SWITCH_LISTENING, 1,
                                    reinterpret_cast<Platform::LPARAM>(&Settings())));
  // The port is opened on another thread, so messages are dispatched until it shows rather than
  // checking once.
  ASSERT_TRUE(lctest::DispatchUntil([listener] { return listener->ListenPort() != 0; }));
  lctest::TLocalClient client(listener->ListenPort());
  ASSERT_TRUE(client.Connected());
  EXPECT_TRUE(client.ReadReady());
  ASSERT_TRUE(lctest::DispatchUntil([listener] { return listener->TotalClientCount() == 1; }));

  window->CloseRequest();
  ASSERT_TRUE(lctest::DispatchUntil([this] { return window->Closed(); }));
  // The stop has destroyed the listener, and the local pointer taken above must not be used from
  // here on. The window and the shared object both answer null.
  EXPECT_EQ(GetAppComm()->listener, nullptr);
  EXPECT_EQ(window->Listener(), nullptr);
  EXPECT_TRUE(client.WaitClosed());
}

TEST_F(MainWindow, ListenerThatKeepsListeningIsDestroyedAfterTheBoundedWait) {
  hooks.makesListener = true;
  Start();
  Platform::TManualClock clock;
  Platform::TScopedClock useClock(clock);
  hooks.listener->listening = true;
  // The listener ignores the order to stop. Each question whether it still listens moves the
  // manual clock by 500 ms, so the whole wait passes without real time and without hanging.
  hooks.listener->stopsListening = false;
  hooks.listener->onIsListening = [&clock] { clock.AdvanceMs(500); };
  const uint64_t start = clock.TickMs();
  window->CloseRequest();
  Pump();
  EXPECT_TRUE(Contains(hooks.Take(), "DestroyListenThread"));
  // The listener is destroyed only after the full wait, not at the first sign that it is still
  // listening.
  EXPECT_GE(clock.TickMs() - start, TfmSrvMain::SHUTDOWN_WAIT_MS);
  EXPECT_EQ(form.ends, 1);
}

TEST_F(MainWindow, StopRefusedByThePlugKeepsTheProgramRunningUntilALaterClose) {
  Start();
  hooks.stopResult = 1;
  window->CloseRequest();
  Pump();
  // The request is withdrawn and the project is still loaded: the plug is asked before anything is
  // taken down, so the later close can run the whole stop from its beginning.
  EXPECT_FALSE(window->closingRequested);
  EXPECT_EQ(form.ends, 0);
  EXPECT_TRUE(window->baseMan->Loaded());
  hooks.stopResult = 0;
  window->Close();
  Pump();
  EXPECT_EQ(form.ends, 1);
}

// An unmodified project closes without a question. Yes saves and ends, No ends without saving,
// Cancel keeps the program running. When the save hook reports an error, its message takes the
// place of the question and the program stays open.
TEST_F(MainWindow, CloseAsksToSaveAModifiedProjectOnlyAndHonoursTheAnswer) {
  struct Case {
    const char* name;
    bool modified;
    int answer;  // 0: no question expected
    int32_t saveHookResult;
    bool ends;
    bool saved;
  };
  const Case cases[] = {
      {"unmodified", false, 0, 0, true, false},     {"yes", true, Platform::IDYES, 0, true, true},
      {"no", true, Platform::IDNO, 0, true, false}, {"cancel", true, Platform::IDCANCEL, 0, false, false},
      {"save fails", true, 0, 40280, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // The form outlives the window, so its count of ends and the shown texts would otherwise carry
    // over from the round before.
    form.ends = 0;
    box.texts.clear();
    hooks.saveHookResult = c.saveHookResult;
    // Renaming marks the project as modified, and the new name is what the file is searched for
    // afterwards.
    if (c.modified) Project()->Rename("Renamed");
    if (c.answer != 0) box.answers = {c.answer};
    window->Close();
    Pump();
    const bool asked = Contains(box.texts, "Current project was modified. Save it ?");
    EXPECT_EQ(asked, c.answer != 0);
    if (c.saveHookResult != 0) {
      EXPECT_EQ(box.texts, std::vector<std::string>{"Invalid project name"});
    }
    EXPECT_EQ(form.ends, c.ends ? 1 : 0);
    EXPECT_EQ(window->closingRequested, c.ends);
    // The file contains the new name only when the project was really written, so this holds for
    // the Yes case alone.
    EXPECT_EQ(ReadText(DefaultProject()).find("Renamed") != std::string::npos, c.saved);
    hooks.saveHookResult = 0;
    DestroyWindow();
    // The next round has to start from a newly made project; a file saved under the new name would
    // spoil its check.
    fs::remove(DefaultProject());
  }
}

TEST_F(MainWindow, CloseWhileTheSaveQuestionIsOpenAsksNothingMore) {
  Start();
  Project()->Rename("Renamed");
  box.answers = {Platform::IDNO};
  // Runs while the question is on screen, as messages do during a modal box. Both closes arrive
  // inside the first one, and a single answer is provided, so a second question would show in the
  // count.
  box.whileShown = [this] {
    (void)window->WndProc(Platform::WM_CLOSE, 0, 0);
    (void)window->WndProc(Platform::WM_CLOSE, 0, 0);
  };
  window->Close();
  Pump();
  EXPECT_EQ(box.texts.size(), 1u);
  EXPECT_EQ(Count(hooks.Take(), "OnApplicationStop"), 1u);
  EXPECT_EQ(form.ends, 1);
}

TEST_F(MainWindow, EndRequestSkipsTheQuestionAndPutsTheShownInterfaceAway) {
  Start();
  Project()->Rename("Renamed");
  // Shows the interface from the tray. From here on a close of the window means something else
  // than the end of the program.
  window->acRestoreAppExecute();
  EXPECT_TRUE(window->InterfaceShown());
  EXPECT_EQ(form.tray->restores, 1);
  EXPECT_TRUE(form.shown);

  // A close of the shown interface only puts it away.
  (void)window->WndProc(Platform::WM_CLOSE, 0, 0);
  EXPECT_FALSE(window->InterfaceShown());
  EXPECT_EQ(form.state, TWindowState::Minimized);
  EXPECT_FALSE(window->closingRequested);

  // The system menu's close minimises and hides it.
  window->acRestoreAppExecute();
  // The message still goes on to the default handling after the window has been minimised and
  // hidden.
  EXPECT_EQ(window->WndProc(WM_SYSCOMMAND, SC_CLOSE, 0), TDispatchStage::Default);
  EXPECT_FALSE(form.shown);
  EXPECT_EQ(form.state, TWindowState::Minimized);

  // The tray's end command and a termination request end the program even with it shown.
  window->acRestoreAppExecute();
  // The project is modified, yet no question comes: CloseRequest ends the program without asking,
  // where Close would ask first.
  window->CloseRequest();
  Pump();
  EXPECT_TRUE(box.texts.empty());
  EXPECT_EQ(form.ends, 1);
}

// The cases build on one another through the settings file. The first stores place and size. The
// second has its last field false, so 5, 6 is dropped and 100, 120 stays, while 640 by 480 is
// taken. Maximised changes just the flag to 1, and minimised sets it back to 0 without storing 10
// by 10.
TEST_F(MainWindow, WindowGeometryIsStoredFromANormalWindowOnly) {
  struct Case {
    TWindowState state;
    TWindowGeometry geometry;
    const char* stored;
  };
  const Case cases[] = {
      {TWindowState::Normal,
       {100, 120, 800, 600, true},
       "main_left=\"100\" main_top=\"120\" main_width=\"800\" main_height=\"600\" appMaximized=\"0\""},
      {TWindowState::Normal,
       {5, 6, 640, 480, false},
       "main_left=\"100\" main_top=\"120\" main_width=\"640\" main_height=\"480\" appMaximized=\"0\""},
      {TWindowState::Maximized,
       {0, 0, 1920, 1080, true},
       "main_left=\"100\" main_top=\"120\" main_width=\"640\" main_height=\"480\" appMaximized=\"1\""},
      {TWindowState::Minimized,
       {0, 0, 10, 10, true},
       "main_left=\"100\" main_top=\"120\" main_width=\"640\" main_height=\"480\" appMaximized=\"0\""},
  };
  for (const Case& c : cases) {
    Start();
    form.state = c.state;
    form.geometry = c.geometry;
    DestroyWindow();
    EXPECT_NE(ReadText(SettingsFile()).find(c.stored), std::string::npos) << c.stored;
  }
  // The next start places the window where it was and maximises it when it was.
  form.state = TWindowState::Normal;
  // The form still has the 10 by 10 of the last case, so a width of 640 can only come from the
  // settings. It starts as a normal window because the flag was last stored as 0.
  Start();
  EXPECT_EQ(form.geometry.width, 640);
  EXPECT_EQ(form.state, TWindowState::Normal);
}

TEST_F(MainWindow, ProductInfoShowsTheVersionBuildAndReleaseOfThisProgram) {
  Start();
  window->acInfoExecute();
  ASSERT_EQ(form.aboutTexts.size(), 1u);
  const TAboutTexts& texts = form.aboutTexts[0];
  EXPECT_EQ(texts.productName, "K3V Plug");
  // The blank after the version and the one before the release date belong to the texts and are
  // compared as they stand.
  EXPECT_EQ(texts.version, "1.2.05 ");
  EXPECT_EQ(texts.build, "1217");
  EXPECT_EQ(texts.release, " 2015-06-24");
  EXPECT_EQ(texts.comments, "K3V server gateway");
  EXPECT_EQ(texts.url, "https://www.quenlar.example/");
  EXPECT_EQ(texts.logoFile, fs::path(programPath).parent_path().string() + "/K3VPlugAbout.bmp");
}

}  // namespace
}  // namespace mwtest
