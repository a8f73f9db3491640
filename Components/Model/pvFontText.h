// The font text of a font field: "F:bold,italic,underline,strikeOut,colour,size,face name", the
// four switches 0 or 1, the colour a signed decimal colour value, the size in points; the face name
// is the whole rest after the sixth comma, blanks and commas included.
//
// Pure functions over a plain font description; any thread.
#pragma once

#include <cstdint>
#include <string>

struct TFontSpec {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int32_t color = 0;  // 0x00BBGGRR
  int32_t size = 0;   // points
  std::string name;   // face name, Latin-1

  friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

[[nodiscard]] std::string FontToText(const TFontSpec& font);

// Reads a font text into font: 0 when all seven parts are there (the name, colour and size are set,
// the style is cleared and each switch that is not 0 sets its style); -1, leaving font unchanged,
// when the text is not a font text or has no face name.
[[nodiscard]] int FontFromText(TFontSpec& font, const std::string& text);
