/*
 * Checks the tagged format that Marshall writes into a pack's argument block and Unmarshall reads
 * back. The fixture gives both the same block, each with its own position, so a test can write
 * through one and read through the other, or plant raw bytes and read those. Failures are expected
 * as MarshallException with an exact code and message. The tests also pin what a failed call
 * leaves behind: the position, the block's bytes and the caller's destination.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"

namespace {

// 276 bytes, the size the fill tests below calculate with.
constexpr int32_t kBlockSize = static_cast<int32_t>(PACK_PARAMS_SIZE);
// Differs from the tags and from NUL, so a stray write shows, and reading it as a tag fails.
constexpr uint8_t kUntouched = 0xEE;

// Each test gets a fresh fixture, with both positions at the start and the block filled with the
// marker.
class MarshallTest : public ::testing::Test {
 protected:
  MarshallTest() { block.fill(kUntouched); }

  // count must not exceed the size of the block.
  std::vector<uint8_t> Written(size_t count) const {
    return {block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count)};
  }

  // Expects op to raise code with message, and returns nothing.
  static void ExpectRaise(const std::function<void()>& op, int32_t code, const std::string& message) {
    // Only MarshallException is caught; another exception type leaves the helper and fails the
    // test through the framework. Code and full message are both compared, so rewording a message
    // breaks these tests.
    try {
      op();
      ADD_FAILURE() << "no exception, expected " << code;
    } catch (const MarshallException& e) {
      EXPECT_EQ(e.Code(), code);
      EXPECT_EQ(e.Message(), message);
    }
  }

  // Declared before out and in, whose initializers take its address.
  std::array<uint8_t, PACK_PARAMS_SIZE> block{};
  Marshall out{block.data(), kBlockSize};
  Unmarshall in{block.data(), kBlockSize};
};

TEST_F(MarshallTest, WritesEachTag) {
  out.PutInt(7);
  EXPECT_EQ(out.Position(), 5);
  out.PutInt(-2);
  out.PutString("ab");
  out.PutString("");
  // An int takes 5 bytes: tag 'i' and four little-endian bytes. A string takes 6 plus its length:
  // tag 'S', a four-byte count without the NUL, the text and the NUL. Here that is 5 + 5 + 8 + 6 =
  // 24, so the 25th byte keeps its marker.
  EXPECT_EQ(Written(25),
            (std::vector<uint8_t>{0x69, 7,    0,    0,    0,                         //
                                  0x69, 0xFE, 0xFF, 0xFF, 0xFF,                      //
                                  0x53, 2,    0,    0,    0,    'a', 'b',       0,   //
                                  0x53, 0,    0,    0,    0,    0,   kUntouched}));  // the rest stays
  EXPECT_EQ(out.Position(), 24);
}

// 55 ints take 275 of the 276 bytes. The one byte left would hold a tag but no complete value, so
// the room must be checked before the tag is written; the marker at index 275 proves it.
TEST_F(MarshallTest, FiftyFiveIntsFillTheBlockAndTheNextWritesNothing) {
  for (int i = 0; i < 55; ++i) out.PutInt(i);
  EXPECT_EQ(out.Position(), 275);
  ExpectRaise([&] { out.PutInt(55); }, MARSHALL_ERR_OVERFLOW, "Buffer overrun in int");
  ExpectRaise([&] { out.PutString(""); }, MARSHALL_ERR_OVERFLOW, "Buffer overrun in char*");
  EXPECT_EQ(out.Position(), 275);
  EXPECT_EQ(block[275], kUntouched);
}

TEST_F(MarshallTest, AStringThatDoesNotFitWritesNothing) {
  // 270 characters plus 6 bytes of tag, count and NUL fill the 276 bytes exactly; 271 would need
  // 277.
  const std::string fits(270, 'x');
  out.PutString(fits.c_str());
  EXPECT_EQ(out.Position(), 276);

  Marshall again(block.data(), kBlockSize);
  // Wipes the string written above; otherwise its tag in block[0] would hide whether the refused
  // call wrote anything.
  block.fill(kUntouched);
  const std::string tooLong(271, 'x');
  ExpectRaise([&] { again.PutString(tooLong.c_str()); }, MARSHALL_ERR_OVERFLOW, "Buffer overrun in char*");
  EXPECT_EQ(again.Position(), 0);
  EXPECT_EQ(block[0], kUntouched);
}

TEST_F(MarshallTest, AFullBlockReadsBackInOrder) {
  // Bytes above 0x7F must come back unchanged, with no conversion of the text.
  const std::string latin1 = "Jo\xe3o \xe7\xe9 !";
  out.PutInt(48);
  out.PutString("k3vServerAuth");
  out.PutString(latin1.c_str());
  out.PutInt(INT32_MIN);
  // Sized to end on the last byte. The first four values take 5 + 19 + 15 + 5 = 44 bytes, so the
  // filler gets 276 - 44 - 6 = 226 characters.
  const std::string filler(static_cast<size_t>(kBlockSize - out.Position() - 6), 'f');
  out.PutString(filler.c_str());
  ASSERT_EQ(out.Position(), kBlockSize);

  int32_t number = 0;
  std::string text;
  char buffer[32];
  in.GetInt(number);
  EXPECT_EQ(number, 48);
  in.GetString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "k3vServerAuth");
  in.GetStringDup(text);
  EXPECT_EQ(text, latin1);
  in.GetInt(number);
  EXPECT_EQ(number, INT32_MIN);
  in.GetStringDup(text);
  EXPECT_EQ(text, filler);
  EXPECT_EQ(in.Position(), kBlockSize);
  // With nothing left there is no tag to match, so this is a type error and not an overflow.
  ExpectRaise([&] { in.GetInt(number); }, MARSHALL_ERR_TYPE, "Incompatible layout, expected 'i'");
}

TEST_F(MarshallTest, ReadsAnUnsignedValue) {
  // Planted by hand: tag 'u' (0x75), then four bytes that as a signed int would read -1.
  const uint8_t value[] = {0x75, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(block.data(), value, sizeof value);
  uint32_t number = 0;
  in.GetUnsigned(number);
  EXPECT_EQ(number, 0xFFFFFFFFu);
  EXPECT_EQ(in.Position(), 5);
}

TEST_F(MarshallTest, TheWrongTagLeavesTheValueUnread) {
  out.PutString("abc");
  int32_t number = 0;
  uint32_t unsignedNumber = 0;
  ExpectRaise([&] { in.GetInt(number); }, MARSHALL_ERR_TYPE, "Incompatible layout, expected 'i'");
  ExpectRaise([&] { in.GetUnsigned(unsignedNumber); }, MARSHALL_ERR_TYPE,
              "Incompatible layout, expected 'u'");
  // A mismatched tag does not advance the position, so the same value can still be read with the
  // right call.
  EXPECT_EQ(in.Position(), 0);
  std::string text;
  in.GetStringDup(text);
  EXPECT_EQ(text, "abc");

  // Sets the reader back to the start. After "abc" is read again, the next byte is the marker,
  // which is no 'S' tag.
  in.SetBuffer(block.data(), kBlockSize);
  in.GetStringDup(text);
  ExpectRaise([&] { in.GetStringDup(text); }, MARSHALL_ERR_TYPE, "Incompatible layout, expected 'S'");
}

// A block whose bytes are given; the rest of it holds kUntouched.
struct ReadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t block_size;  // the usable length of the block: below 276 for a truncated one
  char op;             // 'i' GetInt, 'u' GetUnsigned, 'S' GetStringDup, 's' GetString into 8 bytes
  int32_t code;
  // Compared as a whole with the exception's message.
  const char* message;
  const char* text;  // for 'S' and 's': what the destination holds afterwards
};

// Takes only the parameter interface, because MarshallTest already brings the ::testing::Test base
// that TestWithParam would add a second time.
class MarshallReadFailure : public MarshallTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(MarshallReadFailure, RaisesWithoutReadingPastTheBlock) {
  const ReadCase& c = GetParam();
  // The case's bytes end the usable block, so that a read past it shows under AddressSanitizer.
  std::vector<uint8_t> truncated(c.bytes);
  // Gives the vector exactly the usable length, padding shorter cases with the marker. For length
  // 0 data() may be null, so the reader has to check the length before it touches the buffer.
  truncated.resize(static_cast<size_t>(c.block_size), kUntouched);
  in.SetBuffer(truncated.data(), c.block_size);
  int32_t number = 0;
  uint32_t unsignedNumber = 0;
  // Preset texts show whether a failed read touched its destination: a count cut short leaves
  // "unchanged", while later failures hand out the text read so far.
  std::string dup = "unchanged";
  char destination[8] = "unchang";
  ExpectRaise(
      [&] {
        switch (c.op) {
          case 'i':
            in.GetInt(number);
            break;
          case 'u':
            in.GetUnsigned(unsignedNumber);
            break;
          case 'S':
            in.GetStringDup(dup);
            break;
          // Stands for 's'. The 8-byte destination has room for 7 characters and the NUL.
          default:
            in.GetString(destination, sizeof destination);
            break;
        }
      },
      c.code, c.message);
  // The text column is compared for the string reads only; for 'i' and 'u' it is ignored.
  if (c.op == 'S') {
    EXPECT_EQ(dup, c.text);
  } else if (c.op == 's') {
    EXPECT_STREQ(destination, c.text);
  }
}

// Takes count apart from text, so a case can store a count that disagrees with the characters that
// follow.
std::vector<uint8_t> StringValue(int32_t count, const std::string& text, bool withNul) {
  // The zero fill supplies the NUL when one is wanted.
  std::vector<uint8_t> bytes(5 + text.size() + (withNul ? 1 : 0), 0);
  bytes[0] = MARSHALL_TAG_STRING;
  // Copied in the machine's byte order, which matches the block's format on a little-endian host.
  std::memcpy(bytes.data() + 1, &count, sizeof count);
  std::memcpy(bytes.data() + 5, text.data(), text.size());
  return bytes;
}

// The text is delimited by its NUL or the end of the block, and the count is checked against it:
// count 2 before "abc" still yields "abc" together with the length error. A full destination
// raises that error too, even with a correct count: "abcdefghij" into 8 bytes gives "abcdefg". A
// missing NUL is an overflow instead: 5 + 4 bytes fill the 9-byte block.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarshallReadFailure,
    ::testing::Values(
        ReadCase{"EmptyBlock", {}, 0, 'i', MARSHALL_ERR_TYPE, "Incompatible layout, expected 'i'", ""},
        ReadCase{"IntCutShort", {0x69, 1, 2}, 3, 'i', MARSHALL_ERR_OVERFLOW, "Buffer overrun in int", ""},
        ReadCase{"UnsignedCutShort",
                 {0x75, 1, 2, 3},
                 4,
                 'u',
                 MARSHALL_ERR_OVERFLOW,
                 "Buffer overrun in unsigned",
                 ""},
        ReadCase{"StringCountCutShort",
                 {0x53, 3, 0},
                 3,
                 'S',
                 MARSHALL_ERR_OVERFLOW,
                 "Buffer overrun in string",
                 "unchanged"},
        ReadCase{"CountAboveText", StringValue(5, "abc", true), 276, 'S', MARSHALL_ERR_STRING_LENGTH,
                 "Tamanho de string inconsistente.", "abc"},
        ReadCase{"CountBelowText", StringValue(2, "abc", true), 276, 'S', MARSHALL_ERR_STRING_LENGTH,
                 "Tamanho de string inconsistente.", "abc"},
        ReadCase{"NegativeCount", StringValue(-1, "", true), 276, 'S', MARSHALL_ERR_STRING_LENGTH,
                 "Tamanho de string inconsistente.", ""},
        ReadCase{"HugeCount", StringValue(INT32_MAX, "abc", true), 276, 's', MARSHALL_ERR_STRING_LENGTH,
                 "Tamanho de string inconsistente.", "abc"},
        // The text runs to the end of a truncated block without its NUL: what was read is handed out.
        ReadCase{"TextWithoutNulAtTheEnd", StringValue(4, "abcd", false), 9, 'S', MARSHALL_ERR_OVERFLOW,
                 "Buffer overrun in string", "abcd"},
        ReadCase{"TextLongerThanTheDestination", StringValue(10, "abcdefghij", true), 276, 's',
                 MARSHALL_ERR_STRING_LENGTH, "Tamanho de string inconsistente.", "abcdefg"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The limit that must still succeed on both sides: 5 + 3 + 1 = 9 bytes use up the whole source,
// and 3 characters plus the NUL fill the 4-byte destination.
TEST_F(MarshallTest, AStringEndingExactlyAtTheBlockEndIsRead) {
  const std::vector<uint8_t> value = StringValue(3, "xyz", true);
  in.SetBuffer(value.data(), static_cast<int32_t>(value.size()));
  char destination[4];
  in.GetString(destination, sizeof destination);
  EXPECT_STREQ(destination, "xyz");
  EXPECT_EQ(in.Position(), static_cast<int32_t>(value.size()));
}

}  // namespace
