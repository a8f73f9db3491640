/*
 * Holds two reversible text scramblers. One rotates printable characters by an amount taken from
 * the text's length; the other applies Base64 and then an XOR byte. Neither keeps state, so each
 * inverse needs only the scrambled text and, for the second, the same byte.
 */
#include "Support/suScramble.h"

#include <cassert>

#include "Support/suBase64.h"

namespace {

// 0x7E - 0x20 + 1 = 95 characters.
constexpr uint32_t kRangeSize = SCRAMBLE_LAST_CHAR - SCRAMBLE_FIRST_CHAR + 1;

bool InRange(uint8_t c) noexcept {
  return c >= SCRAMBLE_FIRST_CHAR && c <= SCRAMBLE_LAST_CHAR;
}

// Shifts every character of the range forward by shift (0 to kRangeSize - 1), wrapping inside it.
std::string ShiftInRange(std::string_view text, uint32_t shift) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<uint8_t>(ch);
    if (InRange(c))
      ch = static_cast<char>(SCRAMBLE_FIRST_CHAR + (c - SCRAMBLE_FIRST_CHAR + shift) % kRangeSize);
  }
  return out;
}

uint32_t ShiftOf(size_t length) noexcept {
  // Length 5 gives 22. Scrambling keeps the length, so the receiver computes the same shift.
  return static_cast<uint32_t>((length + SCRAMBLE_OFFSET) % kRangeSize);
}

std::string XorEach(std::string_view text, uint8_t xorByte) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(static_cast<uint8_t>(ch) ^ xorByte);
  return out;
}

}  // namespace

std::string ScrambleText(std::string_view text) {
  return ShiftInRange(text, ShiftOf(text.size()));
}

std::string UnscrambleText(std::string_view scrambled) {
  // Shifts by the rest of the circle: for length 5, 95 - 22 = 73. The outer modulo turns 95 into 0
  // when the shift is 0, as for length 78.
  return ShiftInRange(scrambled, (kRangeSize - ShiftOf(scrambled.size())) % kRangeSize);
}

bool IsUsableXorByte(uint8_t xorByte) noexcept {
  static constexpr std::string_view kBase64Chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  static constexpr std::string_view kXmlSpecial = "<>&\"'";
  // For example, 0x01 is refused because it turns "=" into "<".
  for (const char ch : kBase64Chars) {
    const auto c = static_cast<char>(static_cast<uint8_t>(ch) ^ xorByte);
    if (static_cast<uint8_t>(c) <= 0x20 || static_cast<uint8_t>(c) > 0x7E ||
        kXmlSpecial.find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string XorBase64Text(std::string_view text, bool decode, uint8_t xorByte) {
  assert(IsUsableXorByte(xorByte));
  if (!decode) return XorEach(Base64Encode(text), xorByte);
  // XOR undoes itself, so it is applied first to recover the Base64 text. An empty result can mean
  // either an empty original or a failed decode.
  return Base64Decode(XorEach(text, xorByte)).value_or(std::string());
}
