// Text scramblers. They keep texts from being read at a glance; they are no encryption.
//
// ScrambleText / UnscrambleText: the keyless scrambling of the credentials that one plug sends to
// another ("plug2PlugAuth"). Every character of the printable range " " to "~" is shifted within
// that range by (length of the text + SCRAMBLE_OFFSET) modulo the range's size; characters outside
// the range pass through unchanged. Both plugs of a connection must use the same range and offset.
//
// XorBase64Text: the scrambled form of the user names and passwords of the server links: Base64 of
// the text, every character combined with an XOR byte. With the default byte every character of
// the result is a printable ASCII character that needs no escaping in an XML attribute. Links
// files written with one XOR byte are readable only with the same byte.
//
// Pure functions, any thread. Texts are Latin-1 bytes; every text round-trips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t SCRAMBLE_FIRST_CHAR = 0x20;
inline constexpr uint8_t SCRAMBLE_LAST_CHAR = 0x7E;
inline constexpr uint32_t SCRAMBLE_OFFSET = 17;

// The XOR byte of the server links' scrambled credentials, unless a setting says otherwise.
inline constexpr uint8_t XOR_BASE64_DEFAULT_BYTE = 0x02;

// The scrambled text, as long as text. The result holds a control character or a NUL only where
// text holds one.
[[nodiscard]] std::string ScrambleText(std::string_view text);
[[nodiscard]] std::string UnscrambleText(std::string_view scrambled);

// Whether xorByte may scramble with XorBase64Text: it turns no character of the Base64 alphabet or
// "=" into a NUL, a control character, a blank, a character above 0x7E or one of < > & " '.
[[nodiscard]] bool IsUsableXorByte(uint8_t xorByte) noexcept;

// decode false: Base64 of text, then every character XOR xorByte (4 characters per started group
// of 3 bytes). decode true: the inverse; a text that does not decode gives an empty text.
// Precondition: IsUsableXorByte(xorByte).
[[nodiscard]] std::string XorBase64Text(std::string_view text, bool decode,
                                        uint8_t xorByte = XOR_BASE64_DEFAULT_BYTE);
