// The program's forms under Qt's offscreen platform: the main window as the program sets it up,
// its tray menu in both languages, the about box, and the window messages that Qt's loop
// dispatches, also inside a modal loop. The main window and the about box are rendered into
// <build>/screenshots/main-window.png and about-box.png.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>

#include "Components/prImageList.h"
#include "Platform/pfMessageQueue.h"
#include "Sources/Forms/fmAboutPanel.h"
#include "Sources/Forms/fmPictures.h"
#include "Sources/Forms/fmProgram.h"
#include "Sources/Forms/fmSrvMain.h"
#include "Sources/cfBaseMan.h"
#include "Sources/mdAboutTexts.h"
#include "Sources/mdMainWindow.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "qtTestApp.h"
#include "screenshots.h"
#include "tempFolder.h"

namespace {

using TestSupport::TScopedEnv;

// Runs the forms in one Qt application and compares their captions, sizes and menus with fixed
// expected values. In the modal-loop test a handler re-enters itself through a nested event loop,
// with the notifier from WatchMessageQueue feeding the platform's messages to Qt. The main-window
// test first sets the folders and the registry directory, then builds form, hooks and window, and
// goes through FormCreate, the wait for loading, the checks, CloseRequest, the wait for closing
// and FormDestroy in that order. The message language is state the tests share, so the fixture
// sets it before and after each one.
QStringList MenuTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text();
  return texts;
}

class MainForms : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::EnsureQtApplication();
    // Language 1 gives the English texts and 0 the Portuguese ones; the captions expected below
    // are written for 1.
    Messages::SetMessageLanguage(1);
  }
  // A failed ASSERT can leave a test while it is still in language 0, so the reset is done here as
  // well.
  void TearDown() override { Messages::SetMessageLanguage(1); }
};

TEST_F(MainForms, PostedMessagesAreDispatchedInsideAModalLoop) {
  // The notifier has to live as long as the loops below run, so it is held until the end of the
  // test.
  const std::unique_ptr<QSocketNotifier> queue = WatchMessageQueue();
  QEventLoop modal;
  bool insideModal = false;
  bool secondInside = false;
  bool done = false;
  // The handler posts to its own window, so it captures this variable by reference; the handle is
  // filled in only when CreateMessageWindow returns.
  Platform::HWND window = Platform::NULL_HWND;
  window = Platform::CreateMessageWindow([&](uint32_t msg, Platform::WPARAM, Platform::LPARAM) {
    // A failed ASSERT_TRUE in here leaves only the lambda; done then stays false and the outer
    // loop ends at its 10 s limit.
    if (msg == 1) {
      // A modal box: a nested loop that ends when the second message arrives, or after 5 s.
      ASSERT_TRUE(Platform::PostMessage(window, 2, 0, 0));
      QTimer::singleShot(5000, &modal, &QEventLoop::quit);
      insideModal = true;
      modal.exec();
      insideModal = false;
      done = true;
    } else if (msg == 2) {
      // Takes the flag at the moment of dispatch: if message 2 came only after modal.exec() had
      // returned, insideModal would be false again and the last check would fail.
      secondInside = insideModal;
      modal.quit();
    }
  });
  ASSERT_TRUE(Platform::PostMessage(window, 1, 0, 0));
  QEventLoop outer;
  // This limit is longer than the 5 s of the nested loop, so a missing second message ends the
  // inner loop first and is reported as a failed check instead of a hang.
  QTimer::singleShot(10000, &outer, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &outer, [&] {
    if (done) outer.quit();
  });
  poll.start(5);
  outer.exec();
  Platform::DestroyMessageWindow(window);
  EXPECT_TRUE(done);
  EXPECT_TRUE(secondInside);
}

TEST_F(MainForms, MainWindowAsTheProgramSetsItUp) {
  TestSupport::TTempFolder folder;
  TScopedEnv appData("K3V_COMMON_APPDATA", folder / "appdata"), docs("K3V_COMMON_DOCUMENTS", folder / "docs"),
      registry("K3V_REGISTRY_ROOT", folder / "registry"), config("XDG_CONFIG_HOME", folder / "config");
  const std::string program = folder / "root/Quenlar/K3V Plug/1.2/Shot/bin/K3VPlug";
  TestSupport::WriteFile(program, "program");
  // The program's pictures beside it, as the installation puts them.
  ASSERT_TRUE(
      WritePictureFiles(QString::fromStdString(std::filesystem::path(program).parent_path().string())));
  Support::SetRegistryDirectory(
      new Support::TRegistryDirectory(program, Support::StringTableTextAlternatives()));
  const std::unique_ptr<QSocketNotifier> queue = WatchMessageQueue();
  {
    TfmSrvMainForm form;
    TMainWindowHooks hooks;
    TfmSrvMain window(form, hooks);
    form.SetCore(&window);
    ASSERT_EQ(window.FormCreate(), 0);
    // Loading goes on after FormCreate has returned and needs messages dispatched, so the wait
    // pumps them, bounded by the 10000 limit.
    ASSERT_TRUE(Platform::WaitDispatching([&] { return window.baseMan->Loaded(); }, 10000));

    EXPECT_EQ(form.windowTitle(), "Gateway K3V");
    EXPECT_EQ(form.size(), QSize(750, 550));
    EXPECT_EQ(MenuTexts(form.TrayMenu()),
              (QStringList{"Open Interface", "Product Info", "Close Environment"}));
    EXPECT_EQ(form.TrayImages()->Count(), TRAY_IMAGE_COUNT);
    EXPECT_FALSE(form.windowIcon().isNull());
    form.show();
    QCoreApplication::processEvents();
    const QImage shot = form.grab().toImage();
    EXPECT_TRUE(shot.save(ScreenshotPath("main-window.png")));
    form.hide();

    // The tray menu speaks Portuguese with the Portuguese texts.
    Messages::SetMessageLanguage(0);
    EXPECT_EQ(form.TranslateForm(), 0);
    EXPECT_EQ(MenuTexts(form.TrayMenu()),
              (QStringList{"Abre Interface", QString::fromUtf8("Informações do Produto"), "Fecha Ambiente"}));
    Messages::SetMessageLanguage(1);

    window.CloseRequest();
    // The close request is also completed by dispatched messages; FormDestroy is called only once
    // Closed() holds.
    ASSERT_TRUE(Platform::WaitDispatching([&] { return window.Closed(); }, 10000));
    window.FormDestroy();
  }
  (void)Platform::ProcessMessages();
}

TEST_F(MainForms, AboutBoxShowsThisProgramsVersionWithoutItsCreditsPage) {
  TAboutTexts texts = AboutPanelTexts();
  texts.logoFile = K3V_BIN_DIR "/K3VPlugAbout.bmp";
  TfmAboutPanel box;
  EXPECT_TRUE(box.SetAboutTexts(texts));

  EXPECT_EQ(box.windowTitle(), "Product Info");
  EXPECT_EQ(box.size(), QSize(TfmAboutPanel::CLIENT_WIDTH, TfmAboutPanel::CLIENT_HEIGHT));
  // The blank at the end here, and the one before the release date, belong to the label texts and
  // are compared exactly.
  EXPECT_EQ(box.findChild<QLabel*>("LbVersion")->text(), "1.2.05 ");
  EXPECT_EQ(box.findChild<QLabel*>("LbBuilding")->text(), "1217");
  EXPECT_EQ(box.findChild<QLabel*>("LbRelease")->text(), " 2015-06-24");
  EXPECT_EQ(box.findChild<QLabel*>("Label1")->text(), "Version:");
  QTabWidget* pages = box.Pages();
  EXPECT_EQ(pages->tabText(0), "Environment");
  EXPECT_TRUE(pages->isTabVisible(0));
  EXPECT_FALSE(pages->isTabVisible(1));  // the credits
  // A logo that cannot be loaded is drawn instead.
  EXPECT_FALSE(box.LoadAboutLogo("/nonexistent/K3VPlugAbout.bmp"));
  // The real logo is loaded again after this check, so that the screenshot shows it and not the
  // drawn one.
  EXPECT_FALSE(box.findChild<QLabel*>("AppLogo")->pixmap().isNull());
  (void)box.LoadAboutLogo(texts.logoFile);

  box.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(box.grab().toImage().save(ScreenshotPath("about-box.png")));
  box.hide();
}

}  // namespace
