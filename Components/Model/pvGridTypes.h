// Plain types shared by the property grid's model and its widget: rectangles, colour values and the
// drawing steps of a cell (the virtual-key codes are Support/xiFieldEditor.h's).
//
// Plain values; no thread rules of their own (the grid is main thread only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Components/Model/pvFontText.h"
#include "Support/xiFieldEditor.h"

// A rectangle in grid client pixels; right and bottom are exclusive (the width is right - left).
struct TGridRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  [[nodiscard]] int Width() const noexcept { return right - left; }
  [[nodiscard]] int Height() const noexcept { return bottom - top; }
  [[nodiscard]] bool Contains(int x, int y) const noexcept {
    return x >= left && x < right && y >= top && y < bottom;
  }
  friend bool operator==(const TGridRect&, const TGridRect&) = default;
};

// A colour value 0x00BBGGRR: red in bits 0-7, green 8-15, blue 16-23.
using TColor = int32_t;
[[nodiscard]] constexpr int ColorRed(TColor c) noexcept {
  return c & 0xFF;
}
[[nodiscard]] constexpr int ColorGreen(TColor c) noexcept {
  return (c >> 8) & 0xFF;
}
[[nodiscard]] constexpr int ColorBlue(TColor c) noexcept {
  return (c >> 16) & 0xFF;
}
[[nodiscard]] constexpr TColor MakeColor(int red, int green, int blue) noexcept {
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
inline constexpr TColor COLOR_BLACK = 0x000000;
inline constexpr TColor COLOR_WHITE = 0xFFFFFF;
inline constexpr TColor COLOR_SILVER = 0xC0C0C0;
inline constexpr TColor COLOR_RED = 0x0000FF;
inline constexpr TColor COLOR_BLUE = 0xFF0000;

// One drawing step of the grid, in the order the widget must run them. Coordinates are grid client
// pixels; rectangles exclude their right and bottom edges, lines exclude their end point.
struct TPaintOp {
  enum Kind : uint8_t {
    GRADIENT,  // rect filled from color (top edge) to color2 (bottom edge)
    FILL,      // rect filled with color
    FRAME,     // rect outlined with a 1-pixel pen of color and filled with color2
    LINE,      // from (x1, y1) to (x2, y2), end point excluded, pen color
    TEXT,      // text in rect, color, word-wrapped and clipped to rect; centred or left
  };
  Kind kind = FILL;
  TGridRect rect;
  TColor color = COLOR_BLACK;
  TColor color2 = COLOR_BLACK;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;  // Latin-1
  bool centred = false;
  std::optional<TFontSpec> font;  // TEXT in a font of its own; unset: the grid's font
};
