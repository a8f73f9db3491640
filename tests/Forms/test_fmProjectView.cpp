// The main window's project view as the program sets it up: the settings item and the project
// that the start opens, shown as a tree with the selected item's property page, read and changed
// with the mouse and the keyboard. The window is rendered into <build>/screenshots/
// main-window-project.png, main-window-user.png and main-window-settings.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <filesystem>
#include <memory>

#include "Components/peDynamicPView.h"
#include "Components/pjProjectViewAdapter.h"
#include "Components/pvInPlaceEditorWidgets.h"
#include "Sources/Forms/fmPictures.h"
#include "Sources/Forms/fmProgram.h"
#include "Sources/Forms/fmSrvMain.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Sources/cfUsers.h"
#include "Sources/mdMainWindow.h"
#include "Sources/mdProjectViewHooks.h"
#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "Support/xiItemRegistry.h"
#include "qtTestApp.h"
#include "screenshots.h"
#include "tempFolder.h"

namespace {

using TestSupport::TScopedEnv;

// A click as a user's: the focus moves to the first widget from here up that takes it, then the
// press and the release.
void Click(QWidget* widget, QPoint point, Qt::MouseButton button = Qt::LeftButton) {
  for (QWidget* w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      w->setFocus(Qt::MouseFocusReason);
      break;
    }
  }
  const QPointF global(widget->mapToGlobal(point));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, button, button, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

void ClickValue(TDynamicPViewEditor* page, int32_t fieldId) {
  int index = 0;
  const TGridRect cell =
      page->Grid().CellRect(1, page->Grid().GridRowOf(page->Grid().FindRow(fieldId, index)));
  Click(page->viewport(), QPoint(cell.left + 30, (cell.top + cell.bottom) / 2));
}

void SendKey(QWidget* widget, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

void TypeAndEnter(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  for (const QChar ch : text) {
    const int key =
        ch.isDigit() ? Qt::Key_0 + (ch.unicode() - '0') : Qt::Key_A + (ch.toUpper().unicode() - 'A');
    SendKey(edit, key, QString(ch));
  }
  SendKey(edit, Qt::Key_Return);
}

class MainWindowProjectView : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::EnsureQtApplication();
    Messages::SetMessageLanguage(1);
    TestSupport::WriteFile(program, "program");
    ASSERT_TRUE(
        WritePictureFiles(QString::fromStdString(std::filesystem::path(program).parent_path().string())));
    Support::SetRegistryDirectory(
        new Support::TRegistryDirectory(program, Support::StringTableTextAlternatives()));
    queue = WatchMessageQueue();
    form = std::make_unique<TfmSrvMainForm>();
  }
  void TearDown() override {
    form.reset();
    queue.reset();
    (void)Platform::ProcessMessages();
  }

  // The view's tree, pages and the page shown.
  TProjectInterface& View() { return dynamic_cast<TProjectViewAdapter&>(*hooks.ProjectView().View()).View(); }
  TTreeviewPanel* Tree() { return View().TreePanel(); }
  TDynamicPViewEditor* Page() { return View().PropertyPanel()->ActiveEditor(); }
  QString Caption() {
    const QTabWidget* tabs = View().PropertyPanel()->PageControl();
    return tabs->tabText(tabs->currentIndex());
  }
  QTreeWidgetItem* NodeOf(uint32_t itemId) { return Tree()->FindNodeData(itemId)->node; }
  void ClickNode(uint32_t itemId, Qt::MouseButton button = Qt::LeftButton) {
    Tree()->scrollToItem(NodeOf(itemId));
    QApplication::processEvents();
    Click(Tree()->viewport(), Tree()->visualItemRect(NodeOf(itemId)).center(), button);
    QApplication::processEvents();
  }
  // Waits (bounded) for the deferred rebuild of the tree to have run.
  void WaitForTree(int topLevelNodes) {
    ASSERT_TRUE(
        Platform::WaitDispatching([&] { return Tree()->topLevelItemCount() == topLevelNodes; }, 10000));
    QApplication::processEvents();
  }
  void Shot(const char* name) {
    (void)Platform::ProcessMessages();
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().toImage().save(ScreenshotPath(name)));
  }

  TestSupport::TTempFolder folder;
  TScopedEnv appData{"K3V_COMMON_APPDATA", folder / "appdata"}, docs{"K3V_COMMON_DOCUMENTS", folder / "docs"},
      registry{"K3V_REGISTRY_ROOT", folder / "registry"}, config{"XDG_CONFIG_HOME", folder / "config"};
  const std::string program = folder / "root/Quenlar/K3V Plug/1.2/Shot/bin/K3VPlug";
  std::unique_ptr<QSocketNotifier> queue;
  std::unique_ptr<TfmSrvMainForm> form;
  TProjectViewHooks hooks;
};

TEST_F(MainWindowProjectView, TheProjectIsATreeWithThePageOfTheSelectedItem) {
  TfmSrvMain window(*form, hooks);
  form->SetCore(&window);
  ASSERT_EQ(window.FormCreate(), 0);
  ASSERT_TRUE(Platform::WaitDispatching([&] { return window.baseMan->Loaded(); }, 10000));
  WaitForTree(2);
  // One of the two roots is selected first: the settings when the project's refresh came while the
  // first rebuild was pending, else the project; opening the window selects the project.
  const TCustomXItem* first = Page() != nullptr ? Page()->Item() : nullptr;
  EXPECT_TRUE(first == window.SettingsItem() ||
              first == FindItemById(window.baseMan->FindItemIdByType(ITEM_TYPE_PROJECT)));
  form->resize(760, 420);
  form->show();
  QApplication::setActiveWindow(form.get());
  QApplication::processEvents();

  // The settings and the project with its user list; the project's page is shown.
  auto* project =
      dynamic_cast<TProjectInfo*>(FindItemById(window.baseMan->FindItemIdByType(ITEM_TYPE_PROJECT)));
  ASSERT_NE(project, nullptr);
  TCustomXItem* users = FindItemById(window.baseMan->FindItemIdByType(ITEM_TYPE_USERS));
  TCustomXItem* user = FindItemById(window.baseMan->FindItemIdByType(ITEM_TYPE_USER));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0).toStdString(), window.SettingsItem()->Name());
  EXPECT_EQ(Tree()->topLevelItem(1), NodeOf(project->Id()));
  EXPECT_EQ(NodeOf(user->Id())->parent(), NodeOf(users->Id()));
  EXPECT_EQ(Tree()->SelectedItemId(), static_cast<int64_t>(project->Id()));
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->Item(), project);
  EXPECT_EQ(Caption(), QStringLiteral("Project [ ") + QString::fromStdString(project->Name()) + " ]");
  EXPECT_EQ(210, Page()->Grid().ColWidth(0));

  // The project: the gateway port typed, then the plug made a server plug.
  ClickValue(Page(), FID_K3V_PORT);
  TypeAndEnter(Page()->EditControl(), QStringLiteral("2526"));
  EXPECT_EQ(2526, project->Record().k3vPort);
  ClickValue(Page(), FID_PLUG_MODE);
  ASSERT_TRUE(Page()->ListControl()->isVisible());
  Page()->ListControl()->setCurrentIndex(1);
  EXPECT_EQ(1, project->Record().plugMode);
  EXPECT_TRUE(project->IsModified());
  Tree()->expandAll();
  Shot("main-window-project.png");

  // The user list has no page; the user has its own, and its tree label renames it.
  ClickNode(users->Id());
  EXPECT_EQ(Page(), nullptr);
  ClickNode(user->Id());
  EXPECT_EQ(Page()->Item(), user);
  SendKey(Tree(), Qt::Key_F2);
  QApplication::processEvents();
  auto* label = Tree()->findChild<QLineEdit*>();
  ASSERT_NE(label, nullptr);
  label->setText("Operator");
  SendKey(label, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(user->Name(), "Operator");
  EXPECT_EQ(NodeOf(user->Id())->text(0), "Operator");

  // The tree's context menu on the user list adds a user.
  ClickNode(users->Id(), Qt::RightButton);
  const QPoint at = Tree()->visualItemRect(NodeOf(users->Id())).center();
  QContextMenuEvent request(QContextMenuEvent::Mouse, at, Tree()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(Tree()->viewport(), &request);
  auto* menu = form->findChild<QMenu*>("PopupMenu1");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(form->AddItemAction()->isVisible());
  EXPECT_FALSE(form->DeleteItemAction()->isVisible());
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  form->AddItemAction()->trigger();
  ASSERT_EQ(users->ChildCount(), 2);
  ASSERT_TRUE(Platform::WaitDispatching([&] { return NodeOf(users->Id())->childCount() == 2; }, 10000));
  QApplication::processEvents();
  ClickNode(user->Id());
  Shot("main-window-user.png");

  // The settings: the number of log files.
  ClickNode(window.SettingsItem()->Id());
  EXPECT_EQ(Page()->Item(), window.SettingsItem());
  ClickValue(Page(), SCF_MAX_LOG_FILES);
  TypeAndEnter(Page()->EditControl(), QStringLiteral("12"));
  EXPECT_EQ(12, window.SettingsItem()->Data().maxLogFiles);
  Shot("main-window-settings.png");

  // The project is closed while its page is shown: the page goes with it, and the tree shows the
  // settings alone.
  ClickNode(project->Id());
  ASSERT_EQ(Page()->Item(), project);
  project = nullptr;
  (void)window.CloseProjectFile();
  EXPECT_EQ(View().PropertyPanel()->PageCount(), 0);
  WaitForTree(1);
  EXPECT_EQ(Page()->Item(), window.SettingsItem());

  window.CloseRequest();
  ASSERT_TRUE(Platform::WaitDispatching([&] { return window.Closed(); }, 10000));
  window.FormDestroy();
  EXPECT_EQ(hooks.ProjectView().View(), nullptr);
}

}  // namespace
