// Base64 of RFC 4648 with the standard alphabet and "=" padding, without line breaks.
//
// Pure functions, any thread. Bytes travel in std::string (the program's texts are Latin-1 bytes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Every 3 bytes give 4 characters; a last group of 1 byte gives 2 characters and "==", of 2 bytes
// 3 characters and "="; no input gives an empty text.
[[nodiscard]] std::string Base64Encode(std::string_view bytes);

// Decodes tolerantly: characters outside the alphabet (bytes of 0x80 and above, CR, LF, blanks, ...)
// are skipped; "=" as first or second character of a group of four is skipped; "=" as third ends
// the data when the next character of the alphabet or "=" is also "=", else it is skipped; "=" as
// fourth ends the data. The bits an ending "=" leaves over are dropped. No result (nullopt) when
// the data ends without "=" with bits left over, or when no byte was produced.
[[nodiscard]] std::optional<std::string> Base64Decode(std::string_view text);
