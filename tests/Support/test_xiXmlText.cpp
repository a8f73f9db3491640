// The Latin-1 conversions, the attribute helpers and the parser entry for outside bytes.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>

#include "Support/xiXmlText.h"
#include "tempFolder.h"

namespace {

// An element <e .../> parsed from attributes text.
class AttrTest : public ::testing::Test {
 protected:
  // The returned element points into the tree that the fixture holds, so it lives until the next
  // Parse or the end of the test. Use it before parsing again.
  TXmlElement Parse(const std::string& attributes) {
    document = ParseXmlBytes("<e " + attributes + "/>");
    return XmlRootElement(document.get());
  }
  TXmlDocPtr document;
};

TEST(Latin1Conversion, EveryLatin1ByteRoundTrips) {
  std::string all;
  // The counter is an int because an 8-bit one could not reach 256, and the loop would not end.
  // NUL is left out, which makes 255 bytes.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  const auto utf8 = Latin1ToUtf8(all);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->size(), 127u + 2u * 128u);  // two bytes for each of 0x80 to 0xFF
  EXPECT_EQ(Utf8ToLatin1(*utf8), all);
  EXPECT_EQ(Latin1ToUtf8("Par\xE2metros"), "Par\xC3\xA2metros");
  EXPECT_EQ(Latin1ToUtf8(""), "");
  EXPECT_EQ(Utf8ToLatin1(""), "");
}

// The cases are a character above U+00FF alone and behind a good letter, a sequence cut after its
// lead byte, a byte that UTF-8 does not use, a lone continuation byte and a four-byte character
// behind good text. One bad spot refuses the whole string.
TEST(Latin1Conversion, Utf8WithoutLatin1FormOrBrokenIsRefused) {
  for (const char* utf8 :
       {"\xE2\x82\xAC", "a\xE2\x82\xAC", "a\xC3", "a\xFFz", "\x80", "ok\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(utf8);
    EXPECT_FALSE(Utf8ToLatin1(utf8));
  }
}

// A result of -1 goes with 99, the value set before the call, so a refused attribute must leave
// the output alone. The limits are tried on both sides: 2147483647 passes and 2147483648, one
// more, does not.
TEST_F(AttrTest, GetIntAttrTakesWholeInt32DecimalsOnly) {
  struct Case {
    const char* attributes;
    int result;
    int32_t value;
  } const cases[] = {
      {"v=\"-5\"", 0, -5},
      {"v=\"2147483647\"", 0, 2147483647},
      {"v=\"-2147483648\"", 0, INT32_MIN},
      {"v=\"12x\"", -1, 99},
      {"v=\"\"", -1, 99},
      {"", -1, 99},
      {"v=\" 7\"", -1, 99},
      {"v=\"+7\"", -1, 99},
      {"v=\"99999999999\"", -1, 99},
      {"v=\"2147483648\"", -1, 99},
      {"v=\"0x10\"", -1, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    int32_t value = 99;
    EXPECT_EQ(GetIntAttr(Parse(c.attributes), "v", value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(AttrTest, GetStrAttrConvertsToLatin1OrLeavesTheValue) {
  std::string value = "old";
  // The parser has resolved the entities before GetStrAttr sees the value, so what is left to do
  // is turn the pair C3 A2 into the single byte E2.
  EXPECT_EQ(GetStrAttr(Parse("v=\"Par\xC3\xA2metros &amp; &lt;x&gt;\""), "v", value), 0);
  EXPECT_EQ(value, "Par\xE2metros & <x>");
  EXPECT_EQ(GetStrAttr(Parse("v=\"\""), "v", value), 0);
  EXPECT_EQ(value, "");
  // Both failures below, no Latin-1 form and no such attribute, have to keep this text, so one
  // check after them covers the two.
  value = "old";
  EXPECT_EQ(GetStrAttr(Parse("v=\"\xE2\x82\xAC\""), "v", value), -1);
  EXPECT_EQ(GetStrAttr(Parse(""), "v", value), -1);
  EXPECT_EQ(value, "old");
}

TEST_F(AttrTest, GetBufAttrEmptiesThenCopiesCutToItsCapacity) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  char guard = 'g';
  // Five UTF-8 bytes become three Latin-1 bytes and a NUL, which fit the eight of the buffer.
  EXPECT_EQ(GetBufAttr(Parse("v=\"\xC3\xA9t\xC3\xA9\""), "v", buffer), 0);
  EXPECT_STREQ(buffer, "\xE9t\xE9");
  // Ten digits are cut to seven, and the cut still counts as success.
  EXPECT_EQ(GetBufAttr(Parse("v=\"0123456789\""), "v", buffer), 0);
  EXPECT_STREQ(buffer, "0123456");  // capacity - 1 characters and the NUL
  EXPECT_EQ(GetBufAttr(Parse("v=\"\""), "v", buffer), 0);
  EXPECT_STREQ(buffer, "");
  // The old text tells an emptied buffer from an untouched one: unlike GetStrAttr, a failing
  // GetBufAttr clears its target.
  std::strcpy(buffer, "old");
  EXPECT_EQ(GetBufAttr(Parse("v=\"\xE2\x82\xAC\""), "v", buffer), -1);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "old");
  EXPECT_EQ(GetBufAttr(Parse(""), "v", buffer), -1);
  EXPECT_STREQ(buffer, "");
  // With capacity 0 there is no room even for the NUL, so nothing may be written and the call
  // fails.
  EXPECT_EQ(GetBufAttr(Parse("v=\"a\""), "v", &guard, 0), -1);
  EXPECT_EQ(guard, 'g');
}

TEST(AttrWriters, AddInCallOrderWithEscapesAndUtf8) {
  TXmlDocPtr document = NewXmlDocument("e");
  TXmlElement e = XmlRootElement(document.get());
  SetStrAttr(e, "name", "a\xE9<&\">");
  SetIntAttr(e, "type", -67108863);
  SetBufAttr(e, "buf", "b\xFF");
  SetBufAttr(e, "none", nullptr);
  // The explicit length of 5 keeps the NUL inside the string; the written attribute ends in front
  // of it, as "ab".
  SetStrAttr(e, "cut", std::string("ab\0cd", 5));
  xmlChar* dump = nullptr;
  int length = 0;
  // libxml2 allocates the dump, so it is copied into a string and given back with xmlFree.
  xmlDocDumpMemoryEnc(document.get(), &dump, &length, "UTF-8");
  const std::string text(reinterpret_cast<char*>(dump), static_cast<size_t>(length));
  xmlFree(dump);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<e name=\"a\xC3\xA9&lt;&amp;&quot;&gt;\" type=\"-67108863\" buf=\"b\xC3\xBF\" none=\"\" "
            "cut=\"ab\"/>\n");
}

TEST(AttrWriters, ControlCharactersThatXmlCannotHoldAreLeftOutSoTheDocumentReadsBack) {
  // Some literals are split because a hex escape swallows every hex digit behind it: "\x01b" would
  // be one character, not two. The last row has an explicit size to carry its NUL, and reads back
  // as "xy" because writing stops there.
  struct Case {
    std::string written, readBack;
  } cases[] = {
      {"a\x01"
       "b\x1F"
       "c",
       "abc"},
      {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
      {"\x08\x0B\x0C\x1B", ""},
      {"\x7F\x80\x9F\xA0", "\x7F\x80\x9F\xA0"},
      {std::string("x\x02y\0\x03z", 6), "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readBack);
    TXmlDocPtr written = NewXmlDocument("e");
    SetStrAttr(XmlRootElement(written.get()), "s", c.written);
    SetBufAttr(XmlRootElement(written.get()), "b", c.written.c_str());
    xmlChar* dump = nullptr;
    int length = 0;
    xmlDocDumpMemoryEnc(written.get(), &dump, &length, "UTF-8");
    const std::string text(reinterpret_cast<char*>(dump), static_cast<size_t>(length));
    xmlFree(dump);
    // A parser turns raw tabs and line breaks in an attribute into spaces, so they come back
    // unchanged only if they were written as character references.
    TXmlDocPtr read = ParseXmlBytes(text);
    ASSERT_NE(read, nullptr) << text;
    std::string value;
    EXPECT_EQ(GetStrAttr(XmlRootElement(read.get()), "s", value), 0);
    EXPECT_EQ(value, c.readBack);
    EXPECT_EQ(GetStrAttr(XmlRootElement(read.get()), "b", value), 0);
    EXPECT_EQ(value, c.readBack);
  }
}

TEST(ParseXmlBytes, RefusesWhatIsNotAWholeDocument) {
  // As a C string the last entry ends before its zero byte, so three bytes reach the parser.
  for (const char* bytes : {"", "not xml", "<a>", "<a></b>", "<a/><b/>", "\x1F\x8B\x08\x00"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ParseXmlBytes(bytes), nullptr);
  }
  // Exactly the given size: what lies behind it is never read.
  const std::string bytes = "<a/>trailing garbage";
  // The view covers "<a/>" and has no NUL behind it, so the parser must go by the size it is
  // given.
  EXPECT_NE(ParseXmlBytes(std::string_view(bytes).substr(0, 4)), nullptr);
  EXPECT_EQ(ParseXmlBytes(bytes), nullptr);
}

TEST(ParseXmlBytes, ReadsNoExternalEntityNorDtd) {
  TestSupport::TTempFolder folder;
  const std::string secret = folder / "secret.xml";
  TestSupport::WriteFile(secret, "<TUser name=\"leak\" type=\"1011\" id=\"0\"/>");
  // The file is offered as a general entity, a parameter entity, an external DTD and a general
  // entity with a bare path instead of a URL.
  const std::string documents[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>",
      "<!DOCTYPE a SYSTEM \"file://" + secret + "\"><a/>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\">]><a>&x;</a>",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    TXmlDocPtr document = ParseXmlBytes(text);
    if (document == nullptr) continue;  // refusing the document reads nothing either
    TXmlElement root = XmlRootElement(document.get());
    EXPECT_EQ(XmlFirstElement(root), nullptr);  // the file's element never enters the tree
    xmlChar* dump = nullptr;
    int length = 0;
    xmlDocDumpMemory(document.get(), &dump, &length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dump), static_cast<size_t>(length)).find("leak"),
              std::string::npos);
    xmlFree(dump);
    // The documents whose root is <a/> have no children here, so the loop checks those with &x; in
    // the text.
    for (xmlNodePtr node = root->children; node != nullptr; node = node->next) {
      // An entity reference stays unexpanded, and its entity was never loaded.
      ASSERT_EQ(node->type, XML_ENTITY_REF_NODE);
      // For a reference node, libxml2 points children at the entity's declaration, which makes the
      // cast valid once the type is checked. Loaded content would hang below that declaration.
      EXPECT_EQ(reinterpret_cast<xmlEntityPtr>(node->children)->children, nullptr);
    }
  }
}

}  // namespace
