// Field descriptors: what a property item publishes to the property editor about one value.
//
// A descriptor says where the value lives (a typed pointer into the data record of the publishing
// item or of its owner item), what kind of value it is, how it is shown, its caption and its
// limits. Descriptors live in the publishing item's table and are valid until its next
// BuildFieldTable. Plain data; the owner's thread rules apply (main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

class TStringList;

// Field types (the editor's row types use the same numbers).
enum TFieldType : int32_t {
  FT_NONE = 0,
  FT_TEXT = 1,          // char buffer of maxLength + 1 bytes; letter C
  FT_INTEGER = 2,       // int32; letter I
  FT_HEX = 3,           // int32; letter H
  FT_REAL = 4,          // double; letter R
  FT_BOOLEAN = 5,       // int32, 0 = false; letter I
  FT_LIST = 6,          // int32 index into list; letter I
  FT_BUTTON = 7,        // char buffer (shown text); letter E
  FT_COLOR = 8,         // int32 colour 0x00BBGGRR; letter I
  FT_LIST_OBJECT = 9,   // int32; letter I
  FT_GROUP = 10,        // no value
  FT_ANSI_STRING = 11,  // std::string; letter A
  FT_STRING = 12,       // std::string; letter A
  FT_PASSWORD = 13,     // char buffer; letter C
  FT_OBJECT_LIST = 14,  // int32 equal to the object of one line of list; letter I
  FT_ACTION = 15,       // std::string (shown text); no value text
  FT_BOOL32 = 16,       // int32; no value text
  FT_FONT = 17,         // std::string holding a font text; letter F
};

// Descriptor flags.
inline constexpr int32_t MAIN_GROUP = 0x0001;     // opens a collapsible group
inline constexpr int32_t GROUP_ITEM = 0x0002;     // belongs to the nearest preceding MAIN_GROUP field
inline constexpr int32_t READ_ONLY = 0x0004;      // shown, not editable
inline constexpr int32_t NO_VALUE_POST = 0x0008;  // PostFieldValue refuses the field
inline constexpr int32_t HIDDEN_FIELD = 0x0010;   // the editor makes no row
inline constexpr int32_t HEX_VIEW = 0x0100;       // an FT_INTEGER shown and edited in hexadecimal
inline constexpr int32_t PASSWORD = 0x0200;       // an FT_TEXT shown as "#" characters; no value text
inline constexpr int32_t ROW_HIDDEN = 0x0400;     // the row exists but is not shown
inline constexpr int32_t KEEP_BLANKS = 0x2000;    // an edited text is stored untrimmed
inline constexpr int32_t FONT_NO_EFFECTS = 0x10000;

// Refresh flags: set by an item in the refreshFlags word of an editor call.
inline constexpr int32_t RF_REBUILD = 1;
inline constexpr int32_t RF_VALUES = 2;
inline constexpr int32_t RF_EXPAND = 4;
inline constexpr int32_t RF_COLLAPSE = 8;

// Where a value lives: the alternative follows the field type (see TFieldType).
using TFieldValuePtr = std::variant<std::monostate, char*, int32_t*, double*, std::string*>;

struct FieldDescriptorStruct {
  int32_t fieldId = 0;   // also the message id of the caption when caption is unset
  uint32_t ownerId = 0;  // item whose data record holds the value; 0 = the publishing item
  TFieldValuePtr value;
  int32_t type = FT_NONE;
  int32_t flags = 0;
  std::optional<std::string> caption;
  // Limits and choices, by type.
  int32_t maxLength = 0;  // FT_TEXT: characters (the buffer holds one more)
  int32_t maximum = 0;    // FT_INTEGER; maximum == minimum: no range
  int32_t minimum = 0;
  double realMaximum = 0.0;  // FT_REAL; equal: no range
  double realMinimum = 0.0;
  const TStringList* list = nullptr;               // FT_LIST, FT_OBJECT_LIST; not owned
  std::optional<std::string> trueText, falseText;  // FT_BOOLEAN; unset: the editor's default
};

// The address of the value (null when none), for offsets inside a data record.
[[nodiscard]] const void* FieldValueAddress(const FieldDescriptorStruct& field) noexcept;

// The value-text letter of a field type, or 0 for a type without value text.
[[nodiscard]] char ValueTextLetter(int32_t type) noexcept;

// Password fields (FT_PASSWORD, or the PASSWORD flag) never produce a value text.
[[nodiscard]] constexpr bool IsPasswordField(const FieldDescriptorStruct& field) noexcept {
  return field.type == FT_PASSWORD || (field.flags & PASSWORD) != 0;
}
