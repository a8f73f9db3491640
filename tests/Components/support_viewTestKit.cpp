/*
 * Helpers that drive a view as a user would and record what it tells the main window. The recorder
 * registers its own message window for item notifications and keeps the message numbers until they
 * are taken. Keys and clicks are sent synchronously to the given widget, so their direct effects
 * are in place when the helper returns, while posted messages wait for the next dispatch.
 */
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "viewTestKit.h"

namespace viewtest {

TMainWindowRecorder::TMainWindowRecorder() {
  m_window = Platform::CreateMessageWindow([this](uint32_t msg, Platform::WPARAM, Platform::LPARAM lParam) {
    if (msg == WindowMessages::WMS_ITEM_FIELD_VALUE) std::free(reinterpret_cast<char*>(lParam));
    m_posted.push_back(msg);
    if (onMessage) onMessage(msg);
  });
  SetItemNotifyWindow(m_window);
}

// Notifications are turned off first, then the pending messages are dispatched so that the
// callback still frees their texts, and only then does the window go.
TMainWindowRecorder::~TMainWindowRecorder() {
  SetItemNotifyWindow(Platform::NULL_HWND);
  (void)Platform::ProcessMessages();
  Platform::DestroyMessageWindow(m_window);
}

std::vector<uint32_t> TMainWindowRecorder::Take() {
  (void)Platform::ProcessMessages();
  std::vector<uint32_t> posted;
  // The swap leaves the recorder empty, so each call returns only what came since the one before.
  posted.swap(m_posted);
  return posted;
}

void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

void TypeText(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    // 'c' gives Key_A + 2 and '7' gives Key_0 + 7. Other characters, punctuation included, go out
    // as Key_Space, but the event's text still holds the real character. The letter sum fits only
    // A to Z.
    const int key = ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A')
                                  : (ch.isDigit() ? Qt::Key_0 + (ch.unicode() - '0') : Qt::Key_Space);
    SendKey(widget, key, Qt::NoModifier, QString(ch));
  }
}

void Click(QWidget* widget, QPoint point) {
  // The focus moves as it does for a real click: to the first widget from here up that takes it.
  for (QWidget* w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      w->setFocus(Qt::MouseFocusReason);
      break;
    }
    // A widget that already has the focus ends the walk, so a click inside it does not hand the
    // focus to a parent.
    if (w->hasFocus()) break;
  }
  const QPointF local(point);
  const QPointF global(widget->mapToGlobal(point));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

QString ScreenshotFolder() {
  // The folder lies beside the binary folder; mkpath also succeeds when it already exists.
  const QString folder = QStringLiteral(K3V_BIN_DIR "/../screenshots");
  QDir().mkpath(folder);
  return QDir(folder).absolutePath();
}

QImage Grab(QWidget& widget) {
  return widget.grab().toImage();
}

}  // namespace viewtest
