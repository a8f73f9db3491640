/*
 * Turns the number texts of an in-place edit into values and back, and gives a property row typed
 * access to the storage it points at. The parsers return an empty optional for a text they refuse,
 * so a caller can tell a refusal from a zero. The accessors look up the alternative they need in
 * the value variant, which holds pointers, so a write goes straight into the caller's storage.
 * ValueText brings these together by row type, going through ListIndex for list rows and through
 * HexText and RealText for hex and real rows.
 */
#include "Components/Model/pvPropertyEditorField.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- Numbers in texts.

std::optional<int32_t> ParseDecimalText(const std::string& text) {
  std::string_view digits = TrimBlanks(text);
  // std::from_chars accepts a leading minus but not a plus, so the plus is taken off here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  // The end check refuses a half-read text such as "12a", where from_chars stops after the 2; a
  // number beyond int32 is refused through ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> ParseHexText(const std::string& text) {
  std::string_view rest(text);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // The prefix is dropped only when a hex digit follows it. In "0x" alone the 0 counts as the
  // number and reading stops at the x, which gives 0.
  if (rest.size() >= 3 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && HexDigit(rest[2]) >= 0)
    rest.remove_prefix(2);
  uint64_t value = 0;
  size_t digits = 0;
  for (; digits < rest.size() && HexDigit(rest[digits]) >= 0; ++digits) {
    value = value * 16 + static_cast<uint64_t>(HexDigit(rest[digits]));
    // Checked after each digit, so value is at most 32 bits wide before the next multiplication
    // and cannot overflow its 64 bits. Leading zeros do not count towards the limit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  uint32_t bits = static_cast<uint32_t>(value);
  // Negating as unsigned wraps without undefined behaviour: "-A" gives 0xFFFFFFF6, which is -10 as
  // int32.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::optional<double> ParseRealText(const std::string& text) {
  std::string_view digits = TrimBlanks(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars also reads "inf" and "nan" successfully, hence the extra test for a finite value.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string RealText(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  // The C library writes the decimal point of the C locale, which the program keeps.
  return text;
}

std::string HexText(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

// --- Value access.

std::string TPropEditorField::GetText() const {
  // get_if returns a pointer to the stored pointer: it is null for another alternative, while *s
  // is null when no storage was given. Both cases have to be tested.
  if (const auto* s = std::get_if<std::string*>(&value)) return *s != nullptr ? **s : std::string();
  if (const auto* buffer = std::get_if<char*>(&value))
    return *buffer != nullptr ? std::string(*buffer) : std::string();
  return {};
}

void TPropEditorField::SetText(const std::string& text) {
  if (const auto* s = std::get_if<std::string*>(&value)) {
    if (*s != nullptr) **s = text;
    return;
  }
  const auto* buffer = std::get_if<char*>(&value);
  if (buffer == nullptr || *buffer == nullptr || maxLength < 0) return;
  // Clipping leaves room for the terminator: with maxLength 3, "abcde" is stored as "abc" and the
  // zero goes to index 3.
  const size_t length = std::min(text.size(), static_cast<size_t>(maxLength));
  std::memcpy(*buffer, text.data(), length);
  (*buffer)[length] = '\0';
}

int32_t TPropEditorField::GetInt() const {
  const auto* v = std::get_if<int32_t*>(&value);
  return v != nullptr && *v != nullptr ? **v : 0;
}

void TPropEditorField::SetInt(int32_t v) {
  if (const auto* p = std::get_if<int32_t*>(&value); p != nullptr && *p != nullptr) **p = v;
}

double TPropEditorField::GetReal() const {
  const auto* v = std::get_if<double*>(&value);
  return v != nullptr && *v != nullptr ? **v : 0.0;
}

void TPropEditorField::SetReal(double v) {
  if (const auto* p = std::get_if<double*>(&value); p != nullptr && *p != nullptr) **p = v;
}

int TPropEditorField::ListIndex() const {
  if (list == nullptr) return -1;
  const int32_t v = GetInt();
  if (rowType == FT_LIST) return v >= 0 && v < list->Count() ? v : -1;
  if (rowType == FT_OBJECT_LIST) return list->IndexOfObject(v);
  return -1;
}

void TPropEditorField::SetListValue(int index) {
  switch (rowType) {
    case FT_LIST:
    case FT_BOOL32:
      SetInt(index);
      break;
    case FT_OBJECT_LIST:
      SetInt(list != nullptr && index >= 0 && index < list->Count()
                 ? static_cast<int32_t>(list->Objects(index))
                 : 0);
      break;
    default:
      break;
  }
}

std::string TPropEditorField::ValueText() const {
  switch (rowType) {
    case FT_TEXT:
    case FT_BUTTON:
    case FT_STRING:
    case FT_ACTION:
    case FT_FONT:
      return GetText();
    case FT_PASSWORD:
      return PASSWORD_MASK_TEXT;
    case FT_INTEGER:
    case FT_COLOR:
      return std::to_string(GetInt());
    case FT_HEX:
      return HexText(GetInt());
    case FT_REAL:
      return RealText(GetReal());
    case FT_BOOL32:
      return GetInt() != 0 ? trueText : falseText;
    case FT_LIST:
    case FT_OBJECT_LIST: {
      const int index = ListIndex();
      // ListIndex returns -1 without a list, so a non-negative index also proves that list is not
      // null.
      return index >= 0 ? list->Strings(index) : std::string();
    }
    case FT_GROUP:
      return caption;
    default:
      return {};
  }
}

std::string TPropEditorField::CaptionText() const {
  // A group row shows its caption through ValueText instead, so the text does not appear twice.
  return rowType == FT_GROUP ? std::string() : caption;
}
