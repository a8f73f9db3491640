/*
 * Translates colours, texts and keyboard input between Qt's types and the program's plain values.
 * Each function computes its result from its argument alone, so the calls need no order. A key
 * handler uses VirtualKeyOf and ShiftStateOf on the same event, because the key code alone does
 * not say which modifiers were held.
 */
#include "Components/qcConvert.h"

QColor ToQColor(TColor color) {
  return QColor(ColorRed(color), ColorGreen(color), ColorBlue(color));
}

// Only red, green and blue are carried over. Alpha is dropped, so a translucent colour comes back
// opaque through ToQColor.
TColor ToTColor(const QColor& color) {
  return MakeColor(color.red(), color.green(), color.blue());
}

QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToLatin1(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TKeyCode VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<TKeyCode>(key);  // the same numbers
  // Qt numbers F1 to F24 consecutively, so the offset carries over: F5 gives VirtualKey::F1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return static_cast<TKeyCode>(VirtualKey::F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    // Qt reports Shift+Tab as Key_Backtab. Both give TAB, and ShiftStateOf tells them apart.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VirtualKey::TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VirtualKey::RETURN;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Escape:
      return VirtualKey::ESCAPE;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return VirtualKey::PRIOR;
    case Qt::Key_PageDown:
      return VirtualKey::NEXT;
    case Qt::Key_End:
      return VirtualKey::END;
    case Qt::Key_Home:
      return VirtualKey::HOME;
    case Qt::Key_Left:
      return VirtualKey::LEFT;
    case Qt::Key_Up:
      return VirtualKey::UP;
    case Qt::Key_Right:
      return VirtualKey::RIGHT;
    case Qt::Key_Down:
      return VirtualKey::DOWN;
    case Qt::Key_Insert:
      return VirtualKey::INSERT;
    case Qt::Key_Delete:
      return VirtualKey::DELETE_KEY;
    default:
      return VirtualKey::NONE;
  }
}

// Ctrl+Shift gives SS_SHIFT | SS_CTRL; modifiers without a flag here, such as Meta, are dropped.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= SS_SHIFT;
  if (modifiers & Qt::AltModifier) shift |= SS_ALT;
  if (modifiers & Qt::ControlModifier) shift |= SS_CTRL;
  return shift;
}
