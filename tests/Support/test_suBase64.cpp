#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "Support/suBase64.h"

namespace {

TEST(Base64, EncodesTheRfcVectors) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(Base64Encode(bytes), text);
    if (!bytes.empty()) {
      EXPECT_EQ(Base64Decode(text), bytes) << text;
    }
  }
}

TEST(Base64, DecodesTolerantly) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"YWJj", "abc"},         {"Y\r\nWJ j\r\n", "abc"},  // line breaks and blanks anywhere
      {" YWJj\t", "abc"},      {"YW\xe9Jj\x80", "abc"},   // bytes of 0x80 and above
      {"YWJj=", "abc"},                                   // "=" after the fourth character
      {"=YWJj", "abc"},                                   // "=" as first character of a group: skipped
      {"Y=WJj", "abc"},                                   // as second: skipped
      {"YW=Jj", "abc"},                                   // as third, not followed by "=": skipped
      {"YW", std::nullopt},                               // bits left over without "="
      {"YWJjZ", std::nullopt}, {"", std::nullopt},        // no byte
      {"====", std::nullopt},  {"YQ==", "a"},
      {"YQ=\r\n=", "a"},  // the second "=" of the ending pair after a line break
      {"YWI=", "ab"},          {"YWJjZA==ignored", "abcd"},  // the data ends at the padding
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base64, EveryByteStringRoundTrips) {
  std::mt19937 random(1113);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 64 + 1, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 256);
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    ASSERT_EQ(Base64Decode(text), bytes);
  }
}

}  // namespace
