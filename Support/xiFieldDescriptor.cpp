/*
 * Answers two questions about a field: at which address its value lives, read from the pointer
 * variant, and which letter marks its value text, read from the type number.
 */
#include "Support/xiFieldDescriptor.h"

#include <type_traits>

const void* FieldValueAddress(const FieldDescriptorStruct& field) noexcept {
  return std::visit(
      [](auto pointer) -> const void* {
        // The test runs at compile time because std::monostate cannot convert to a pointer.
        if constexpr (std::is_same_v<decltype(pointer), std::monostate>)
          return nullptr;
        else
          return pointer;
      },
      field.value);
}

char ValueTextLetter(int32_t type) noexcept {
  switch (type) {
    case FT_TEXT:
    case FT_PASSWORD:
      return 'C';
    case FT_INTEGER:
    case FT_BOOLEAN:
    case FT_LIST:
    case FT_COLOR:
    case FT_LIST_OBJECT:
    case FT_OBJECT_LIST:
      return 'I';
    case FT_HEX:
      return 'H';
    case FT_REAL:
      return 'R';
    case FT_BUTTON:
      return 'E';
    case FT_ANSI_STRING:
    case FT_STRING:
      return 'A';
    case FT_FONT:
      return 'F';
    default:
      return 0;
  }
}
