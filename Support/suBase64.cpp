/*
 * Converts between bytes and Base64 text through 24-bit groups of four 6-bit values. Both
 * directions use kAlphabet, from which the decoder's reverse table is computed at compile time, so
 * they cannot disagree. When decoding stops, the group left unfinished decides between tail bytes
 * and no result.
 */
#include "Support/suBase64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

bool InAlphabet(char c) noexcept {
  return kDecode[static_cast<uint8_t>(c)] != kNotInAlphabet;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to uint8_t comes first: where char is signed, a byte from 0x80 up would otherwise
    // spread ones over the higher bits.
    const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: "M" (77) gives the values 19 and 16, hence "TQ==".
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;  // the 6-bit values of the current group
  int count = 0;       // alphabet characters in the current group
  bool ended = false;  // an "=" ended the data
  for (size_t i = 0; i < text.size() && !ended; ++i) {
    const char c = text[i];
    if (c == '=') {
      if (count == 3) {
        ended = true;
      } else if (count == 2) {
        // Two characters need a pair of "=". In "TQ=" the second is missing, so the data does not
        // end here and the result is nullopt.
        size_t next = i + 1;
        while (next < text.size() && text[next] != '=' && !InAlphabet(text[next])) ++next;
        ended = next < text.size() && text[next] == '=';
      }
      continue;  // first or second of a group, or a lone third: skipped
    }
    if (!InAlphabet(c)) continue;
    group = group << 6 | static_cast<uint32_t>(kDecode[static_cast<uint8_t>(c)]);
    if (++count == 4) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>(group >> 8);
      bytes += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  if (ended) {
    if (count == 2) {
      bytes += static_cast<char>(group >> 4);
    } else {  // count == 3
      // "TWE=" leaves 79236 in group: shifted by 10 it gives 77 ("M"), and by 2, cut to one byte,
      // 97 ("a").
      bytes += static_cast<char>(group >> 10);
      bytes += static_cast<char>(group >> 2);
    }
  } else if (count != 0) {
    return std::nullopt;
  }
  // Base64Encode turns empty input into empty text, which therefore does not decode back.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}
