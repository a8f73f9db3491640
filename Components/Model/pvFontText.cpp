/*
 * Writes a font description as one line of comma-separated text and reads it back, taking six
 * numbers off the front with NextNumber and keeping the rest as the face name.
 */
#include "Components/Model/pvFontText.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

// The signed decimal number before the next comma of text, from pos on; advances pos past the comma.
bool NextNumber(std::string_view text, size_t& pos, int32_t& value) {
  const size_t comma = text.find(',', pos);
  if (comma == std::string_view::npos) return false;
  std::string_view part = text.substr(pos, comma - pos);
  // from_chars accepts a minus sign but no plus, so one plus is removed by hand.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 10);
  // The number must fill the whole part: "12a", a trailing blank and a value beyond 32 bits all
  // fail.
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return false;
  pos = comma + 1;
  return true;
}

}  // namespace

std::string FontToText(const TFontSpec& font) {
  // The longest head takes 34 characters: 2 for "F:", 8 for the switches and 24 for two
  // 11-character numbers with their commas.
  char head[96];
  std::snprintf(head, sizeof head, "F:%d,%d,%d,%d,%d,%d,", font.bold ? 1 : 0, font.italic ? 1 : 0,
                font.underline ? 1 : 0, font.strikeOut ? 1 : 0, static_cast<int>(font.color),
                static_cast<int>(font.size));
  return head + font.name;
}

int FontFromText(TFontSpec& font, const std::string& text) {
  const std::string_view view(text);
  if (view.substr(0, 2) != "F:") return -1;
  size_t pos = 2;
  // Numbers are collected apart and copied only after the last check, which keeps font untouched
  // on failure.
  int32_t parts[6];
  for (int32_t& part : parts)
    if (!NextNumber(view, pos, part)) return -1;
  if (pos >= view.size()) return -1;  // no face name
  font.name = std::string(view.substr(pos));
  // "F:1,0,0,0,255,10,Arial" gives bold red Arial at 10 points.
  font.color = parts[4];
  font.size = parts[5];
  font.bold = parts[0] != 0;
  font.italic = parts[1] != 0;
  font.underline = parts[2] != 0;
  font.strikeOut = parts[3] != 0;
  return 0;
}
