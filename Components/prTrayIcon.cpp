/*
 * Drives a QSystemTrayIcon and watches the main window, so that minimising hides it and leaving
 * the minimised state brings it back. Making the icon visible also installs this object as the
 * window's event filter, which leads state changes to the minimise and restore methods; callbacks
 * set from outside replace their default work. Window, menu and image list are held by guarded
 * pointers and tested before use.
 */
#include "Components/prTrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "Components/prImageList.h"

TTrayIconZT::TTrayIconZT(QObject* owner)
    : QObject(owner), m_tray(new QSystemTrayIcon(this)), m_icon(QApplication::windowIcon()) {
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) ShowPopupMenu();
  });
  // The icon leaves with the session; the session's end is never refused.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &TTrayIconZT::RemoveIcon);
  UpdateIcon();
}

TTrayIconZT::~TTrayIconZT() {
  RemoveIcon();
  Hook(false);
}

void TTrayIconZT::SetVisible(bool visible) {
  m_visible = visible;
  if (visible) {
    m_tray->show();
  } else {
    m_tray->hide();
  }
  Hook(visible);
}

void TTrayIconZT::UpdateIcon() {
  m_tray->setIcon(m_icon);
}

void TTrayIconZT::ShowPopupMenu() {
  if (m_popupMenu != nullptr) m_popupMenu->popup(QCursor::pos());
}

void TTrayIconZT::SetIconIndex(int32_t index) {
  m_iconIndex = index;
  // An index outside the list is still stored in m_iconIndex, though the picture stays.
  if (m_images != nullptr) (void)m_images->GetIcon(index, m_icon);
  UpdateIcon();
}

void TTrayIconZT::MinimizeApp() {
  if (OnMinimize) {
    OnMinimize();
    return;
  }
  if (m_mainWindow == nullptr) return;
  m_mainWindow->setWindowState(m_mainWindow->windowState() | Qt::WindowMinimized);
  m_mainWindow->hide();
}

void TTrayIconZT::RestoreApp() {
  if (OnRestore) {
    OnRestore();
    return;
  }
  if (m_mainWindow == nullptr) return;
  m_mainWindow->showNormal();
  m_mainWindow->raise();
  m_mainWindow->activateWindow();
}

void TTrayIconZT::SetTrayTip(const QString& text) {
  m_tipText = text.left(MAX_TIP_LENGTH);
  m_tray->setToolTip(m_tipText);
  UpdateIcon();
}

void TTrayIconZT::RemoveIcon() {
  // m_visible and the hook stay as they are, so Visible() can still be true with the icon gone.
  m_tray->hide();
}

void TTrayIconZT::SetImages(TImageList* images) {
  // A new list alone does not change the icon; its images are read at the next SetIconIndex.
  m_images = images;
}

TImageList* TTrayIconZT::Images() const {
  return m_images;
}

void TTrayIconZT::SetPopupMenu(QMenu* menu) {
  m_popupMenu = menu;
}

QMenu* TTrayIconZT::PopupMenu() const {
  return m_popupMenu;
}

QWidget* TTrayIconZT::MainWindow() const {
  return m_mainWindow;
}

void TTrayIconZT::SetMainWindow(QWidget* window) {
  const bool hooked = m_hooked;
  // The filter must leave the old window before m_mainWindow changes, as Hook reaches the window
  // through that pointer.
  Hook(false);
  m_mainWindow = window;
  if (hooked) Hook(true);
}

bool TTrayIconZT::TrayAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIconZT::Hook(bool on) {
  if (on == m_hooked) return;
  // Noted even without a window, so that SetMainWindow can install the filter on one set later.
  m_hooked = on;
  if (m_mainWindow == nullptr) return;
  if (on) {
    m_mainWindow->installEventFilter(this);
  } else {
    m_mainWindow->removeEventFilter(this);
  }
}

bool TTrayIconZT::eventFilter(QObject* watched, QEvent* event) {
  // The main window's own handling always follows: nothing is filtered out.
  if (watched == m_mainWindow && event->type() == QEvent::WindowStateChange && !m_inHook) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMinimized = (change->oldState() & Qt::WindowMinimized) != 0;
    const bool isMinimized = m_mainWindow->isMinimized();
    // RestoreApp can change the window's state again; the flag keeps that nested event from
    // starting another restore.
    m_inHook = true;
    if (isMinimized && !wasMinimized) {
      // After the state change is through: showMinimized() shows the window once more after it.
      QMetaObject::invokeMethod(this, &TTrayIconZT::MinimizeApp, Qt::QueuedConnection);
    } else if (wasMinimized && !isMinimized) {
      RestoreApp();
    }
    m_inHook = false;
  }
  return QObject::eventFilter(watched, event);
}
