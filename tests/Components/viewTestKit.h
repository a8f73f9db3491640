// Helpers of the widget tests: English texts, a main window that records what reaches it, the
// folder where screenshots go, and the pixels of a widget.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/pfMessageQueue.h"

class QWidget;

namespace viewtest {

class TMainWindowRecorder {
 public:
  TMainWindowRecorder();
  ~TMainWindowRecorder();
  // The numbers of the messages dispatched so far; the record starts anew.
  std::vector<uint32_t> Take();
  std::function<void(uint32_t msg)> onMessage;

 private:
  Platform::HWND m_window = Platform::NULL_HWND;
  std::vector<uint32_t> m_posted;
};

// A key press and release as a user's, sent to widget (which need not have the focus).
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString());
// Types text into widget one character at a time.
void TypeText(QWidget* widget, const QString& text);
// A left click at point (in widget's coordinates): the focus moves as for a user's click, then the
// press and the release.
void Click(QWidget* widget, QPoint point);

// The build folder's screenshots folder, made when missing.
QString ScreenshotFolder();
// The widget as drawn now (offscreen).
QImage Grab(QWidget& widget);

}  // namespace viewtest
