/*
 * Owns the single communication context of the process and turns a colon-separated text into a
 * checked write to one field of an item. SetItemFieldFromText splits the text, finds the item and
 * the matching descriptor, and hands the value part to WriteFieldValue. That function parses the
 * value by the field's type and stores it through the pointer held in the descriptor. Parsing and
 * bounds checks finish before the store, so a refused value leaves the field as it was.
 */
#include "Sources/cfAppComm.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "Support/suStringList.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiPropertyXItem.h"

namespace {

TAppComm* g_appComm = nullptr;

// The whole of text as a number of the base; false for an empty text or anything left over.
template <typename T>
bool ReadWhole(std::string_view text, T& number, int base = 10) {
  // from_chars stops at the first character it can't use, so "12x" reads 12 with ptr at the "x"
  // and fails the ptr == end test. Leading blanks, a "+" and a number too large for T fail as
  // well.
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number, base);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool ReadReal(std::string_view text, double& number) {
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // from_chars also reads "inf" and "nan". They are refused here because a NaN compares false with
  // both bounds and would pass the caller's range check.
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(number);
}

// Whether an integer value lies within what the field offers.
bool IntegerInBounds(const FieldDescriptorStruct& field, int32_t number) {
  switch (field.type) {
    case FT_INTEGER:
      // Equal bounds mean that the field has no limits, not that just one value is allowed.
      return field.maximum == field.minimum || (number >= field.minimum && number <= field.maximum);
    case FT_LIST:
      // The value is a position: a list of 3 entries takes 0 to 2.
      return field.list == nullptr || (number >= 0 && number < field.list->Count());
    case FT_OBJECT_LIST:
      // Here the value is the object stored with an entry, not the entry's position.
      return field.list == nullptr || field.list->IndexOfObject(number) >= 0;
    default:
      return true;
  }
}

}  // namespace

// --- The context.

// The reader starts empty (no block, size 0), so that a read before it is pointed at a block fails
// with a marshalling error instead of reading through a null pointer.
TAppComm::TAppComm() : reader(std::make_unique<Unmarshall>(nullptr, 0)) {}

bool TAppComm::SetPath(std::string_view path) noexcept {
  // The zero needs a place too: 1023 characters fit, 1024 are refused.
  if (path.size() >= PATH_CAPACITY || path.find('\0') != std::string_view::npos) return false;
  std::memcpy(pathBuffer, path.data(), path.size());
  pathBuffer[path.size()] = '\0';
  return true;
}

TAppComm* GetAppComm() {
  if (g_appComm == nullptr) g_appComm = new TAppComm();
  return g_appComm;
}

void FreeAppComm() {
  delete g_appComm;
  g_appComm = nullptr;
}

// --- Field value texts.

int WriteFieldValue(const FieldDescriptorStruct& field, std::string_view value) {
  if (IsPasswordField(field)) return AC_FIELD_NOT_AVAILABLE;
  switch (field.type) {
    case FT_ANSI_STRING:
    case FT_STRING: {
      // get_if answers null when the variant holds another pointer type, so both that result and
      // the pointer inside it are tested.
      std::string* const* target = std::get_if<std::string*>(&field.value);
      if (target == nullptr || *target == nullptr) return AC_FIELD_NOT_AVAILABLE;
      (*target)->assign(value);
      return 0;
    }
    case FT_TEXT: {
      char* const* target = std::get_if<char*>(&field.value);
      // A negative maxLength has to be refused here, since the cast to size_t below would turn it
      // into a huge limit.
      if (target == nullptr || *target == nullptr || field.maxLength < 0) return AC_FIELD_NOT_AVAILABLE;
      // The buffer holds maxLength characters and the zero.
      if (value.size() > static_cast<size_t>(field.maxLength) || value.find('\0') != std::string_view::npos)
        return AC_INVALID_VALUE;
      std::memcpy(*target, value.data(), value.size());
      (*target)[value.size()] = '\0';
      return 0;
    }
    case FT_INTEGER:
    case FT_BOOLEAN:
    case FT_LIST:
    case FT_COLOR:
    case FT_LIST_OBJECT:
    case FT_OBJECT_LIST:
    case FT_HEX: {
      int32_t* const* target = std::get_if<int32_t*>(&field.value);
      if (target == nullptr || *target == nullptr) return AC_FIELD_NOT_AVAILABLE;
      int32_t number = 0;
      if (field.type == FT_HEX) {
        uint32_t bits = 0;
        // The digits are read unsigned so that all 32 bits can be given: "FFFFFFFF" is stored as
        // -1, where a signed read would overflow. A "0x" prefix is refused, because reading stops
        // at the "x".
        if (!ReadWhole(value, bits, 16)) return AC_INVALID_VALUE;
        number = static_cast<int32_t>(bits);
      } else if (!ReadWhole(value, number)) {
        return AC_INVALID_VALUE;
      }
      if (!IntegerInBounds(field, number)) return AC_INVALID_VALUE;
      **target = number;
      return 0;
    }
    case FT_REAL: {
      double* const* target = std::get_if<double*>(&field.value);
      if (target == nullptr || *target == nullptr) return AC_FIELD_NOT_AVAILABLE;
      double number = 0.0;
      if (!ReadReal(value, number)) return AC_INVALID_VALUE;
      if (field.realMaximum != field.realMinimum &&
          (number < field.realMinimum || number > field.realMaximum))
        return AC_INVALID_VALUE;
      **target = number;
      return 0;
    }
    default:
      return AC_FIELD_NOT_AVAILABLE;
  }
}

int SetItemFieldFromText(void* /*context*/, uint32_t itemId, const char* text, int& fieldId) {
  // Set first, so that the early returns leave a defined value.
  fieldId = 0;
  const std::string_view line = text != nullptr ? std::string_view(text) : std::string_view();
  TCustomXItem* const item = FindItemById(itemId);
  if (item == nullptr) return AC_ITEM_NOT_FOUND;

  const size_t first = line.find(':');
  if (first != std::string_view::npos) {
    int32_t id = 0;
    fieldId = ReadWhole(line.substr(0, first), id) ? id : 0;
  }
  if (item->DataRecord(fieldId) == nullptr) return AC_FIELD_NOT_AVAILABLE;
  if (first == std::string_view::npos) return AC_FIELD_NOT_AVAILABLE;

  // Only the first three ":" separate; the value is the rest.
  const size_t second = line.find(':', first + 1);
  if (second == std::string_view::npos) return AC_FIELD_NOT_AVAILABLE;
  int32_t offset = -1;
  if (!ReadWhole(line.substr(first + 1, second - first - 1), offset)) offset = -1;
  // -1 marks an unreadable offset, so a text that really says -1 is refused too.
  if (offset == -1) return AC_FIELD_NOT_AVAILABLE;
  // In "12:8:I:5" first is 2 and second is 4, so the letter is at 5, the third ":" at 6 and the
  // value starts at 7. An empty value passes this test; whether it is accepted depends on the
  // field's type.
  if (line.size() < second + 3 || line[second + 2] != ':') return AC_FIELD_NOT_AVAILABLE;
  const char letter = line[second + 1];
  const std::string_view value = line.substr(second + 3);

  if (letter == 'E') return AC_NOT_IMPLEMENTED;
  if (letter != 'A' && letter != 'C' && letter != 'I' && letter != 'H' && letter != 'R')
    return AC_FIELD_NOT_AVAILABLE;

  auto* const property = dynamic_cast<TPropertyXItem*>(item);
  if (property == nullptr) return AC_FIELD_NOT_AVAILABLE;
  // An item that is not being edited has no table; the look-up builds one and leaves none again,
  // so that no editor ever sees its table replaced.
  int count = 0;
  // Remembers whether the table is built here, so that only such a table is freed below.
  const bool buildTable = property->GetFieldTable(count) == nullptr;
  if (buildTable) property->BuildFieldTable();
  const FieldDescriptorStruct* const field = property->FindValueTextField(fieldId, offset, letter);
  int result = AC_FIELD_NOT_AVAILABLE;
  // The descriptor comes from the item's table, so the write must be done before FreeFieldTable.
  if (field != nullptr && !IsPasswordField(*field)) result = WriteFieldValue(*field, value);
  if (buildTable) property->FreeFieldTable();
  if (result == 0) item->SetModified(true);
  return result;
}
