// The main window's property place as the program sets it up: the settings item and the project
// that the start opens, each on its page of item property views, read and changed with the mouse
// and the keyboard. The window is rendered into <build>/screenshots/main-window-settings.png and
// main-window-project.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <filesystem>

#include "Components/pvInPlaceEditorWidgets.h"
#include "Sources/Forms/fmPictures.h"
#include "Sources/Forms/fmProgram.h"
#include "Sources/Forms/fmPropertyPlace.h"
#include "Sources/Forms/fmSrvMain.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/mdMainWindow.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "qtTestApp.h"
#include "tempFolder.h"

namespace {

using TestSupport::TScopedEnv;

// Plays a user who edits two items and reads each result back from the item itself, not from the
// widgets. ClickValue turns a field id into a grid cell and clicks it, which opens an in-place
// editor on the page; TypeAndEnter then sends it digits and Return, or the list control is given a
// new index. The registry directory and the message queue's notifier are set up before the form,
// the hooks and the window. The hooks' pages are used only between FormCreate and FormDestroy,
// after which the hooks report none.
QString ScreenshotPath(const char* name) {
  const QString folder = QStringLiteral(K3V_BIN_DIR "/../screenshots");
  QDir().mkpath(folder);
  return QDir(folder).filePath(name);
}

// A click as a user's: the focus moves to the first widget from here up that takes it, then the
// press and the release.
void Click(QWidget* widget, QPoint point) {
  // Events passed to sendEvent do not move the focus as a real mouse press does, so it is set by
  // hand. The search ends at the window and does not go on to the window's own parent.
  for (QWidget* w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    // The whole ClickFocus mask is compared, so StrongFocus, which includes it, passes and
    // TabFocus alone does not.
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      w->setFocus(Qt::MouseFocusReason);
      break;
    }
  }
  const QPointF global(widget->mapToGlobal(point));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // The button released is still named, but the set of buttons held is now empty, as Qt reports it
  // for a real release.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Column 1 holds the values. FindRow's result goes through GridRowOf to become a row of the grid
// as shown. The click lands 30 pixels inside the cell at half its height: a cell with left 210,
// top 40 and bottom 60 is clicked at (240, 50). Nothing scrolls here, so the row must already be
// in view.
void ClickValue(TDynamicPViewEditor* page, int32_t fieldId) {
  int index = 0;
  const TGridRect cell =
      page->Grid().CellRect(1, page->Grid().GridRowOf(page->Grid().FindRow(fieldId, index)));
  Click(page->viewport(), QPoint(cell.left + 30, (cell.top + cell.bottom) / 2));
}

void TypeAndEnter(QLineEdit* edit, const QString& text) {
  // With the old value selected, the first digit typed replaces it instead of being added to it.
  edit->selectAll();
  for (const QChar ch : text) {
    // Works for digits only: '2' minus '0' is 2, which gives Qt::Key_2. Other characters would get
    // an unrelated key code.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + (ch.unicode() - '0'), Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &key);
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
}

TEST(PropertyPlace, TheSettingsAndTheProjectAreReadAndChangedInTheMainWindow) {
  TestSupport::EnsureQtApplication();
  Messages::SetMessageLanguage(1);
  TestSupport::TTempFolder folder;
  TScopedEnv appData("K3V_COMMON_APPDATA", folder / "appdata"), docs("K3V_COMMON_DOCUMENTS", folder / "docs"),
      registry("K3V_REGISTRY_ROOT", folder / "registry"), config("XDG_CONFIG_HOME", folder / "config");
  const std::string program = folder / "root/Quenlar/K3V Plug/1.2/Shot/bin/K3VPlug";
  TestSupport::WriteFile(program, "program");
  ASSERT_TRUE(
      WritePictureFiles(QString::fromStdString(std::filesystem::path(program).parent_path().string())));
  Support::SetRegistryDirectory(
      new Support::TRegistryDirectory(program, Support::StringTableTextAlternatives()));
  const std::unique_ptr<QSocketNotifier> queue = WatchMessageQueue();
  {
    TfmSrvMainForm form;
    TPropertyPlaceHooks hooks(form);
    TfmSrvMain window(form, hooks);
    form.SetCore(&window);
    ASSERT_EQ(window.FormCreate(), 0);
    ASSERT_TRUE(Platform::WaitDispatching([&] { return window.baseMan->Loaded(); }, 10000));
    form.show();
    // A widget gets the keyboard focus only in the active window, and the clicks below depend on
    // it.
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();

    QTabWidget* pages = hooks.Pages();
    ASSERT_NE(nullptr, pages);
    TDynamicPViewEditor* settingsPage = hooks.SettingsPage();
    TDynamicPViewEditor* projectPage = hooks.ProjectPage();
    EXPECT_EQ(window.SettingsItem(), settingsPage->Item());
    auto* project = dynamic_cast<TProjectInfo*>(projectPage->Item());
    ASSERT_NE(nullptr, project);
    EXPECT_EQ(projectPage, pages->currentWidget());
    // Only the end of the caption is compared: for a project named Demo it must be " [ Demo ]",
    // whatever stands before it.
    EXPECT_TRUE(pages->tabText(pages->indexOf(projectPage))
                    .endsWith(QStringLiteral(" [ ") + QString::fromStdString(project->Name()) + " ]"));
    EXPECT_EQ(210, projectPage->Grid().ColWidth(0));

    // The project: the gateway port typed, then the plug made a server plug.
    ClickValue(projectPage, FID_K3V_PORT);
    TypeAndEnter(projectPage->EditControl(), QStringLiteral("2526"));
    EXPECT_EQ(2526, project->Record().k3vPort);
    ClickValue(projectPage, FID_PLUG_MODE);
    ASSERT_TRUE(projectPage->ListControl()->isVisible());
    // The new index takes effect at once, without Return, and index 1 is stored as plugMode 1.
    projectPage->ListControl()->setCurrentIndex(1);
    EXPECT_EQ(1, project->Record().plugMode);
    EXPECT_TRUE(project->IsModified());
    (void)Platform::ProcessMessages();
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().toImage().save(ScreenshotPath("main-window-project.png")));

    // The settings: the number of log files.
    pages->setCurrentWidget(settingsPage);
    // Lets the page just switched to be shown and laid out before a cell position is taken from
    // it.
    QApplication::processEvents();
    ClickValue(settingsPage, SCF_MAX_LOG_FILES);
    TypeAndEnter(settingsPage->EditControl(), QStringLiteral("12"));
    EXPECT_EQ(12, window.SettingsItem()->Data().maxLogFiles);
    EXPECT_TRUE(form.grab().toImage().save(ScreenshotPath("main-window-settings.png")));

    window.CloseRequest();
    ASSERT_TRUE(Platform::WaitDispatching([&] { return window.Closed(); }, 10000));
    window.FormDestroy();
    // The page pointers taken above must not be used from here on.
    EXPECT_EQ(nullptr, hooks.Pages());
  }
  (void)Platform::ProcessMessages();
}

}  // namespace
