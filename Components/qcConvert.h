// Conversions between the program's plain values and Qt's: colour values (0x00BBGGRR) and QColor,
// Latin-1 texts and QString, Qt key events and the virtual-key codes and shift states that the
// property grid and the items see.
//
// Pure functions; main thread (Qt's GUI types).
#pragma once

#include <QColor>
#include <QKeyEvent>
#include <QString>
#include <string>

#include "Components/Model/pvGridTypes.h"

[[nodiscard]] QColor ToQColor(TColor color);
[[nodiscard]] TColor ToTColor(const QColor& color);

// Texts inside the program are Latin-1; a character outside Latin-1 becomes '?'.
[[nodiscard]] QString FromLatin1(const std::string& text);
[[nodiscard]] std::string ToLatin1(const QString& text);

// The virtual-key code of a key event, 0 for a key that has none here.
[[nodiscard]] TKeyCode VirtualKeyOf(const QKeyEvent& event);
[[nodiscard]] TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);
