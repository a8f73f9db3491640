/*
 * Decodes UTF-8 one sequence at a time and appends one Latin-1 byte per character, or '?' for a
 * character above 0xFF and for a byte that does not decode.
 */
#include "Support/msLatin1.h"

#include <cstdint>

namespace Messages {

TUtf8Conversion Utf8ToLatin1(std::string_view utf8, std::string& latin1) {
  TUtf8Conversion result = TUtf8Conversion::Exact;
  latin1.reserve(latin1.size() + utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      latin1.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Sequence length, payload bits of the lead byte, and the smallest code of that length.
    size_t length = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
      minimum = 0x10000;
    }
    bool valid = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and codes past the Unicode range: C0 80 decodes to 0,
    // below the two-byte minimum 0x80.
    valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      latin1.push_back('?');
      result = TUtf8Conversion::Invalid;
      // Skips the lead byte alone, so E9 followed by 'a' gives '?' and then 'a'.
      ++i;
      continue;
    }
    if (code <= 0xFF) {
      latin1.push_back(static_cast<char>(code));
    } else {
      latin1.push_back('?');
      // Invalid outranks Replaced, so a later character outside Latin-1 must not hide an earlier
      // bad byte.
      if (result == TUtf8Conversion::Exact) result = TUtf8Conversion::Replaced;
    }
    i += length;
  }
  return result;
}

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string latin1;
  (void)Utf8ToLatin1(utf8, latin1);
  return latin1;
}

}  // namespace Messages
