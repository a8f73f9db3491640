// Conversion of UTF-8 text into the Latin-1 bytes that the program keeps its texts in.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Messages {

enum class TUtf8Conversion {
  Exact,     // every character had a Latin-1 form
  Replaced,  // valid UTF-8, but characters outside Latin-1 became '?'
  Invalid,   // not valid UTF-8; each byte that did not decode became '?'
};

// Appends the Latin-1 form of utf8 to latin1 and says how exact it was.
TUtf8Conversion Utf8ToLatin1(std::string_view utf8, std::string& latin1);

// The Latin-1 form of utf8, '?' for what has none.
[[nodiscard]] std::string Utf8ToLatin1(std::string_view utf8);

}  // namespace Messages
