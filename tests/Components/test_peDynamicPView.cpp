// The item property view as a person meets it: the settings and a client and a server project in
// the grid (screenshots go to the build folder), a project switched from client to server through
// its drop-down list, typed values, and an item that the tree destroys while it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <memory>

#include "Components/peDynamicPView.h"
#include "Components/pvInPlaceEditorWidgets.h"
#include "Sources/cfProjectInfo.h"
#include "Sources/cfServerConfig.h"
#include "Support/msMessageService.h"
#include "Support/suWindowMessages.h"
#include "qtTestApp.h"
#include "viewTestKit.h"

namespace {

using viewtest::Click;
using viewtest::Grab;
using viewtest::SendKey;
using viewtest::TypeText;

// The size of the main window's property place.
constexpr int kWidth = 520;
constexpr int kHeight = 420;

struct DynamicViewFixture : ::testing::Test {
  DynamicViewFixture() {
    TestSupport::EnsureQtApplication();
    Messages::SetMessageLanguage(1);
    TServerConfig::SetProjectFolderResolver([](const std::string&) { return std::string("/nonexistent/"); });
  }
  ~DynamicViewFixture() override { TServerConfig::SetProjectFolderResolver(nullptr); }

  // A shown view of the item, as the program prepares it.
  std::unique_ptr<TDynamicPViewEditor> Show(TPropertyXItem& item) {
    auto view = std::make_unique<TDynamicPViewEditor>();
    view->resize(kWidth, kHeight);
    item.UpdateFieldValues();
    item.BuildFieldTable();
    view->SetNameColumnWidth(210);
    view->show();
    QApplication::setActiveWindow(view.get());  // focus changes reach the widgets
    view->BindItem(&item);
    (void)view->SelectField(0);
    QApplication::processEvents();
    return view;
  }
  static int RowOf(TDynamicPViewEditor& view, int32_t fieldId) {
    int index = 0;
    return view.Grid().GridRowOf(view.Grid().FindRow(fieldId, index));
  }
  // The middle of the value cell of the field's row, in viewport coordinates.
  static QPoint ValueCell(TDynamicPViewEditor& view, int32_t fieldId) {
    const TGridRect cell = view.Grid().CellRect(1, RowOf(view, fieldId));
    return QPoint(cell.left + 40, (cell.top + cell.bottom) / 2);
  }
  static void Save(QWidget& widget, const char* name) {
    const QString path = viewtest::ScreenshotFolder() + "/" + name;
    ASSERT_TRUE(Grab(widget).save(path)) << path.toStdString();
  }

  viewtest::TMainWindowRecorder mainWindow;
};

TEST_F(DynamicViewFixture, TheSettingsItem) {
  TServerConfig settings("Settings", SERVER_CONFIG_DEFAULT_GROUP);
  auto view = Show(settings);
  Save(*view, "settings.png");  // the log group collapsed, as it opens
  const int enable = RowOf(*view, SCF_LOG_ENABLE);
  const TGridRect caption = view->Grid().CellRect(0, enable);
  Click(view->viewport(), QPoint(caption.left + 8, caption.top + 12));  // the expander
  EXPECT_EQ(11, view->Grid().RowCount());
  QApplication::processEvents();
  Save(*view, "settings-expanded.png");

  // Choosing "No" for Info with the keyboard of the drop-down list.
  Click(view->viewport(), ValueCell(*view, SCF_LOG_INFO));
  TPropInPlaceCBoxWidget* list = view->ListControl();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(QStringLiteral("Yes"), list->currentText());
  SendKey(list, Qt::Key_Home);
  EXPECT_EQ(0, settings.Data().logKinds[0]);
  SendKey(list, Qt::Key_Down);  // the closed list moves to the next row, its line unchanged
  EXPECT_EQ(0, settings.Data().logKinds[0]);
  EXPECT_EQ(RowOf(*view, SCF_LOG_STATUS), view->Grid().SelectedRow());
  EXPECT_EQ(1, settings.Data().logKinds[1]);

  // The "open log file" button asks the main window.
  Click(view->viewport(), ValueCell(*view, SCF_OPEN_LOG_FILE));
  ASSERT_TRUE(view->ButtonControl()->isVisible());
  (void)mainWindow.Take();
  view->ButtonControl()->click();
  EXPECT_EQ((std::vector<uint32_t>{WindowMessages::WMS_OPEN_LOG_FILE}), mainWindow.Take());
}

TEST_F(DynamicViewFixture, AClientProjectSwitchedToServer) {
  TProjectInfo project("Project", 3);
  project.Record().targetPassword = "secret";
  auto view = Show(project);
  Save(*view, "project-client.png");

  Click(view->viewport(), ValueCell(*view, FID_PLUG_MODE));
  TPropInPlaceCBoxWidget* list = view->ListControl();
  ASSERT_TRUE(list->isVisible());
  (void)mainWindow.Take();
  list->setCurrentIndex(1);  // the user chooses "Server"
  EXPECT_EQ(1, project.Record().plugMode);
  EXPECT_LT(0, RowOf(*view, FID_MAC_ADDRESS));
  int index = 0;
  EXPECT_FALSE(view->Grid().FindRow(FID_TARGET_USER, index)->IsShown());
  const std::vector<uint32_t> posted = mainWindow.Take();
  EXPECT_NE(posted.end(), std::find(posted.begin(), posted.end(), WindowMessages::WMS_PLUG_STOP));
  QApplication::processEvents();
  Save(*view, "project-server.png");

  // The MAC address is read-only: a click on it leaves the list where it was.
  Click(view->viewport(), ValueCell(*view, FID_MAC_ADDRESS));
  EXPECT_EQ(RowOf(*view, FID_PLUG_MODE), view->Grid().SelectedRow());
  EXPECT_TRUE(list->isVisible());
}

TEST_F(DynamicViewFixture, TypedValuesAreBoundedAndStored) {
  TProjectInfo project("Project", 3);
  auto view = Show(project);
  Click(view->viewport(), ValueCell(*view, FID_K3V_PORT));
  QLineEdit* edit = view->EditControl();
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(QStringLiteral("2525"), edit->text());
  edit->selectAll();
  TypeText(edit, "70000");
  SendKey(edit, Qt::Key_Return);
  EXPECT_EQ(2525, project.Record().k3vPort);
  EXPECT_EQ(QStringLiteral("2525"), edit->text());
  edit->selectAll();
  TypeText(edit, "2600");
  SendKey(edit, Qt::Key_Return);  // stored, and on to the next editable row
  EXPECT_EQ(2600, project.Record().k3vPort);
  EXPECT_EQ(RowOf(*view, FID_TARGET_USER), view->Grid().SelectedRow());

  // The password row opens empty and masked.
  Click(view->viewport(), ValueCell(*view, FID_TARGET_PASSWORD));
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_EQ(QLineEdit::Password, edit->echoMode());
  TypeText(edit, "typed");
  Click(view->viewport(), ValueCell(*view, FID_CLIENT_LISTEN_PORT));  // leaving the edit stores it
  EXPECT_EQ("typed", project.Record().targetPassword);
}

TEST_F(DynamicViewFixture, AProjectDestroyedWhileShownLeavesAnEmptyPage) {
  auto project = std::make_unique<TProjectInfo>("Project", 3);
  auto view = Show(*project);
  Click(view->viewport(), ValueCell(*view, FID_K3V_PORT));
  project.reset();
  view->viewport()->repaint();  // would read the gone item's values
  SendKey(view->EditControl(), Qt::Key_Down);
  EXPECT_EQ(nullptr, view->Item());
  EXPECT_FALSE(view->EditControl()->isVisible());
  // The band of an empty grid, from its top colour.
  const QColor top = Grab(*view->viewport()).pixelColor(30, view->Grid().CellRect(1, 1).top);
  EXPECT_NEAR(0xAC, top.red(), 3);
  EXPECT_EQ(top.red(), top.blue());
}

}  // namespace
