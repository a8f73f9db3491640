/*
 * Checks two reversible text scramblers against fixed pairs and against random texts from fixed
 * seeds, so that a failing round can be repeated. ScrambleText shifts printable characters by an
 * amount taken from the text's length, which UnscrambleText can undo because the length stays the
 * same. XorBase64Text encodes to Base64 and XORs the characters with one byte; its flag selects
 * decoding, and both directions need the same byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "Support/suScramble.h"

namespace {

// Draws from all 256 byte values, so NULs and characters outside the printable range are covered
// too.
std::string RandomBytes(std::mt19937& random, size_t length) {
  std::string text(length, '\0');
  for (char& c : text) c = static_cast<char>(random() % 256);
  return text;
}

TEST(ScrambleText, FixedExamples) {
  EXPECT_EQ(ScrambleText("abc"), "uvw");  // shifted by 3 + 17
  // The shift is 1 + 17 = 18. "~" has offset 94 in the 95 printable characters; 94 + 18 = 112
  // wraps to 17, and 0x20 + 17 is "1".
  EXPECT_EQ(ScrambleText("~"), "1");      // wraps inside the range
  EXPECT_EQ(ScrambleText(""), "");
  EXPECT_EQ(UnscrambleText("uvw"), "abc");
  // Characters outside the range pass through; the others still shift by the whole length.
  EXPECT_EQ(ScrambleText("\x01\xe7"
                         "a"),
            "\x01\xe7u");
}

TEST(ScrambleText, PrintableTextsStayPrintable) {
  std::mt19937 random(4122);
  for (int round = 0; round < 500; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(0x20 + random() % 95);
    const std::string scrambled = ScrambleText(text);
    ASSERT_EQ(scrambled.size(), text.size());
    EXPECT_TRUE(
        std::all_of(scrambled.begin(), scrambled.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }));
    ASSERT_EQ(UnscrambleText(scrambled), text);
  }
}

TEST(ScrambleText, EveryTextRoundTrips) {
  std::mt19937 random(1746);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = RandomBytes(random, random() % 300);  // also longer than the range
    ASSERT_EQ(UnscrambleText(ScrambleText(text)), text);
  }
}

TEST(XorBase64Text, FixedExamples) {
  EXPECT_EQ(XorBase64Text("abc", false), "[UHh");  // "YWJj" with every character XOR 2
  EXPECT_EQ(XorBase64Text("[UHh", true), "abc");
  EXPECT_EQ(XorBase64Text("", false), "");
  EXPECT_EQ(XorBase64Text("", true), "");
  // XOR 2 turns "y" into "{", which is not a Base64 character, and three characters are no whole
  // Base64 group.
  EXPECT_EQ(XorBase64Text("xyz", true), "");  // no such result: it does not decode
}

TEST(XorBase64Text, EveryTextRoundTripsAsXmlSafeCharacters) {
  std::mt19937 random(6097);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = RandomBytes(random, random() % 48);
    const std::string scrambled = XorBase64Text(text, false);
    // Base64 writes four characters for each started group of three bytes: 4 bytes give (4 + 2) /
    // 3 * 4 = 8.
    ASSERT_EQ(scrambled.size(), (text.size() + 2) / 3 * 4);
    for (const char c : scrambled) {
      ASSERT_GT(c, 0x20);
      ASSERT_LE(c, 0x7E);
      ASSERT_EQ(std::string("<>&\"'").find(c), std::string::npos);
    }
    ASSERT_EQ(XorBase64Text(scrambled, true), text);
  }
}

TEST(XorBase64Text, AnotherByteReadsOnlyItsOwnTexts) {
  ASSERT_TRUE(IsUsableXorByte(XOR_BASE64_DEFAULT_BYTE));
  EXPECT_FALSE(IsUsableXorByte(0x41));  // would turn "A" into NUL
  EXPECT_FALSE(IsUsableXorByte(0x40));  // would turn "A" into a control character
  // XOR with 0x00 changes nothing, so this is the plain Base64 text.
  const std::string scrambled = XorBase64Text("user", false, 0x00);
  EXPECT_EQ(scrambled, "dXNlcg==");
  EXPECT_EQ(XorBase64Text(scrambled, true, 0x00), "user");
  EXPECT_NE(XorBase64Text(scrambled, true), "user");
}

}  // namespace
