// The tray icon: its image by index, its tip, its menu on a right click, and the main window it
// hides on minimise and shows on restore. Offscreen there is no notification area, so these tests
// look at the component's state and at the windows.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>

#include "Components/prImageList.h"
#include "Components/prTrayIcon.h"
#include "qtTestApp.h"

namespace {

QIcon Solid(Qt::GlobalColor color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(color);
  return QIcon(pixmap);
}

QRgb CentreOf(const QIcon& icon) {
  return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

class TrayIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::EnsureQtApplication();
    images = std::make_unique<TImageList>();
    images->Add(Solid(Qt::red));
    images->Add(Solid(Qt::green));
    trayIcon = std::make_unique<TTrayIconZT>();
    trayIcon->SetImages(images.get());
  }
  std::unique_ptr<TImageList> images;
  std::unique_ptr<TTrayIconZT> trayIcon;  // made once the application exists
  TTrayIconZT& tray() { return *trayIcon; }
};

TEST_F(TrayIcon, ImageIndexChoosesTheIconAndAnIndexOutsideTheListKeepsIt) {
  tray().SetIconIndex(1);
  EXPECT_EQ(CentreOf(tray().Icon()), QColor(Qt::green).rgb());
  tray().SetIconIndex(7);
  EXPECT_EQ(tray().IconIndex(), 7);
  EXPECT_EQ(CentreOf(tray().Icon()), QColor(Qt::green).rgb());
  // An empty tip and then another index still change the image.
  tray().SetTrayTip("");
  tray().SetIconIndex(0);
  EXPECT_EQ(CentreOf(tray().Icon()), QColor(Qt::red).rgb());
  // Without its image list the icon keeps working with the image it has.
  images.reset();
  EXPECT_EQ(tray().Images(), nullptr);
  tray().SetIconIndex(1);
  EXPECT_EQ(CentreOf(tray().Icon()), QColor(Qt::red).rgb());
}

TEST_F(TrayIcon, TipIsCutTo127Characters) {
  tray().SetTrayTip(QString(200, u'x'));
  EXPECT_EQ(tray().TrayTip().size(), TTrayIconZT::MAX_TIP_LENGTH);
  EXPECT_EQ(tray().SystemIcon()->toolTip(), tray().TrayTip());
  tray().SetTrayTip("Gateway K3V");
  EXPECT_EQ(tray().SystemIcon()->toolTip(), "Gateway K3V");
}

TEST_F(TrayIcon, RightClickOpensTheMenuAndALeftClickDoesNothing) {
  auto menu = std::make_unique<QMenu>();
  menu->addAction("Open Interface");
  tray().SetPopupMenu(menu.get());
  emit tray().SystemIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(menu->isVisible());
  emit tray().SystemIcon()->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  // A destroyed menu is forgotten; the icon goes on without one.
  menu.reset();
  EXPECT_EQ(tray().PopupMenu(), nullptr);
  emit tray().SystemIcon()->activated(QSystemTrayIcon::Context);
}

TEST_F(TrayIcon, MinimisingTheMainWindowHidesItAndRestoreShowsItAgain) {
  QWidget window;
  tray().SetMainWindow(&window);
  tray().SetVisible(true);
  window.show();
  window.showMinimized();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  tray().RestoreApp();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());

  // Unhooked, a minimise is the window's own affair.
  tray().SetVisible(false);
  window.showMinimized();
  EXPECT_TRUE(window.isVisible());

  int minimised = 0;
  tray().OnMinimize = [&minimised] { ++minimised; };
  tray().MinimizeApp();
  EXPECT_EQ(minimised, 1);
}

}  // namespace
