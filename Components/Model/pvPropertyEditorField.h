// TPropEditorField: one row of the property grid. It points at one value (inside an item's data
// record, or any storage that outlives the row), and knows how to read, write and describe it.
//
// The row types are the field types of Support/xiFieldDescriptor.h: a text field with PASSWORD
// becomes an FT_PASSWORD row, an integer with HEX_VIEW an FT_HEX row, a boolean an FT_BOOL32 row.
// The value pointer's alternative follows the row type: char* for FT_TEXT, FT_PASSWORD and
// FT_BUTTON (a buffer of maxLength + 1 bytes for the first two); int32_t* for FT_INTEGER, FT_HEX,
// FT_COLOR, FT_LIST, FT_OBJECT_LIST and FT_BOOL32; double* for FT_REAL; std::string* for
// FT_STRING, FT_ACTION and FT_FONT. A row whose pointer is missing or of another alternative reads
// as empty or 0 and ignores writes. Texts are Latin-1.
//
// Plain data owned by the grid; main thread only, like the grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Support/suStringList.h"
#include "Support/xiFieldDescriptor.h"

// Row-only states kept in a row's flags besides the descriptor's flags.
inline constexpr int32_t GROUP_EXPANDED = 0x0800;   // a MAIN_GROUP row whose members are shown
inline constexpr int32_t HIDDEN_BY_GROUP = 0x1000;  // a GROUP_ITEM row hidden by its collapsed group

// The integer that a decimal or hex edit cannot take: it stands for a text that does not read.
inline constexpr int32_t INVALID_EDIT_NUMBER = 2147483647;

// What a password row shows in place of its value, in the cell and as its value text.
inline constexpr const char* PASSWORD_MASK_TEXT = "##########";

class TPropEditorField {
 public:
  int32_t flags = 0;
  int32_t fieldId = 0;
  TFieldValuePtr value;
  std::string caption;
  std::string trueText;
  std::string falseText;
  int32_t maxLength = 0;  // FT_TEXT, FT_PASSWORD: characters (bytes)
  int32_t intMaximum = 0;
  int32_t intMinimum = 0;  // equal to intMaximum: no range
  double realMaximum = 0.0;
  double realMinimum = 0.0;  // equal to realMaximum: no range
  int32_t rowType = FT_TEXT;
  const TStringList* list = nullptr;  // FT_LIST, FT_OBJECT_LIST; not owned

  // FT_STRING, FT_ACTION, FT_FONT: the string; FT_TEXT, FT_PASSWORD, FT_BUTTON: the buffer's text.
  [[nodiscard]] std::string GetText() const;
  // As GetText's kinds. A buffer takes at most maxLength bytes and its terminating zero, whatever
  // the text's length.
  void SetText(const std::string& text);
  [[nodiscard]] int32_t GetInt() const;
  void SetInt(int32_t v);
  [[nodiscard]] double GetReal() const;
  void SetReal(double v);
  // FT_LIST: the value when it names a line; FT_OBJECT_LIST: the first line whose object equals the
  // value; otherwise, and without a list, -1.
  [[nodiscard]] int ListIndex() const;
  // FT_LIST, FT_BOOL32: value := index; FT_OBJECT_LIST: the object of line index, 0 for -1 (or a
  // line the list does not have); other types: nothing.
  void SetListValue(int index);
  // The value as the grid shows it: a buffer's or string's text, "%i" of integers and colours, "%X"
  // of hex rows, RealText of reals, the true or false text of booleans (by value != 0), the chosen
  // line of lists (empty without one), the caption of groups, PASSWORD_MASK_TEXT for passwords.
  [[nodiscard]] std::string ValueText() const;
  // The caption; empty for group rows.
  [[nodiscard]] std::string CaptionText() const;

  [[nodiscard]] bool HasIntRange() const noexcept { return intMaximum != intMinimum; }
  [[nodiscard]] bool HasRealRange() const noexcept { return realMaximum != realMinimum; }
  // Neither ROW_HIDDEN nor HIDDEN_BY_GROUP.
  [[nodiscard]] bool IsShown() const noexcept { return (flags & (ROW_HIDDEN | HIDDEN_BY_GROUP)) == 0; }
  // Can hold an in-place editor: not READ_ONLY and not a group row.
  [[nodiscard]] bool IsEditable() const noexcept { return (flags & READ_ONLY) == 0 && rowType != FT_GROUP; }
};

// --- The texts of numbers in the in-place edit.

// A decimal int32, blanks around it allowed, an optional sign; nothing for any other text.
[[nodiscard]] std::optional<int32_t> ParseDecimalText(const std::string& text);
// A hexadecimal number read as the C library's "%x" reads it: leading blanks, an optional sign
// and "0x" prefix, then hex digits up to the first character that is not one ("12zz" is 0x12).
// Nothing when no digit was read or the digits do not fit 32 bits; a number that fits is taken
// as an int32 (so "FFFFFFFF" is -1 and "-1" is -1).
[[nodiscard]] std::optional<int32_t> ParseHexText(const std::string& text);
// A floating-point number, blanks around it allowed, "." as the decimal separator; nothing for any
// other text, or for an infinite or not-a-number value.
[[nodiscard]] std::optional<double> ParseRealText(const std::string& text);
// The general format of a double: up to 15 significant digits, "." as the decimal separator.
[[nodiscard]] std::string RealText(double v);
// "%X" of an int32 (as unsigned).
[[nodiscard]] std::string HexText(int32_t v);
