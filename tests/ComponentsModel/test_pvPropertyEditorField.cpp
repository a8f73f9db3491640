// The row object of the property grid: the texts of numbers that the in-place edit reads, how a
// row reads, writes and shows its value by row type, and its list choices.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "Components/Model/pvPropertyEditorField.h"

namespace {

// The tests cover the functions that turn edit texts into numbers and back, and the row object
// that joins a caption, a type and a pointer to the caller's value. The parsers return an empty
// optional for a text they do not read, which keeps a refused text apart from a parsed 0. The row
// type selects how the pointed-to value is read, shown and stored. RowFixture owns the storage and
// rows point into it, so a test can change a variable directly and see the row follow, or store
// through the row and look at the variable.
TEST(EditNumbers, DecimalTexts) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"2525", 2525},
      {"  -17 ", -17},
      {"+4", 4},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  // A decimal text must be read as a whole, blanks at its ends aside, so "12a" fails here while
  // hex takes "12zz". One past the largest value, 2147483648, gives no value rather than a clamped
  // one.
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseDecimalText(c.text)) << '"' << c.text << '"';
}

// Reading skips leading blanks, takes a sign and an 0x prefix, and stops at the first character
// that is no hex digit. "0x" therefore gives 0 from its leading digit, while "zz" and "-" have no
// digit at all. FFFFFFFF fills 32 bits and reads as -1; 1FFFFFFFF needs 33 and is refused.
TEST(EditNumbers, HexTextsReadAsTheCLibraryReadsThem) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"12zz", 0x12},
      {"  0x1F", 0x1F},
      {"ff", 0xFF},
      {"-1", -1},
      {"FFFFFFFF", -1},
      {"7fffffff", 0x7FFFFFFF},
      {"0x", 0},
      {"+a", 10},
      {"1FFFFFFFF", std::nullopt},
      {"zz", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseHexText(c.text)) << '"' << c.text << '"';
}

TEST(EditNumbers, RealTextsAndTheirFormat) {
  EXPECT_EQ(2.5, ParseRealText(" 2.5 "));
  EXPECT_EQ(-1e-3, ParseRealText("-1e-3"));
  EXPECT_EQ(std::nullopt, ParseRealText("2,5"));
  EXPECT_EQ(std::nullopt, ParseRealText("inf"));
  EXPECT_EQ(std::nullopt, ParseRealText(""));
  EXPECT_EQ("0.1", RealText(0.1));
  EXPECT_EQ("123456789012345", RealText(123456789012345.0));
  // The comparison is exact: a real that is shown and read back unedited must not drift.
  EXPECT_EQ(0.1, ParseRealText(RealText(0.1)));
}

struct RowFixture : ::testing::Test {
  // The row comes back without a value pointer; the test attaches the storage that suits the type.
  TPropEditorField Row(int32_t type) {
    TPropEditorField row;
    row.rowType = type;
    row.caption = "Caption";
    return row;
  }
  char buffer[8] = "abc";
  int32_t number = 0;
  double real = 0.0;
  std::string text = "string";
  TStringList lines;
};

// A password shows ten marks for a value of three characters, so the marks do not give away its
// length. A group row returns its caption as value text and leaves its caption text empty, so the
// caption appears once.
TEST_F(RowFixture, ValueTextByRowType) {
  number = 255;
  real = 2.5;
  struct Case {
    int32_t type;
    TFieldValuePtr value;
    const char* expected;
  } cases[] = {
      {FT_TEXT, buffer, "abc"},     {FT_BUTTON, buffer, "abc"},   {FT_PASSWORD, buffer, "##########"},
      {FT_INTEGER, &number, "255"}, {FT_COLOR, &number, "255"},   {FT_HEX, &number, "FF"},
      {FT_REAL, &real, "2.5"},      {FT_STRING, &text, "string"}, {FT_ACTION, &text, "string"},
      {FT_FONT, &text, "string"},   {FT_GROUP, {}, "Caption"},    {FT_NONE, &number, ""},
      {FT_INTEGER, buffer, "0"},  // a pointer of another kind reads as 0
  };
  for (const Case& c : cases) {
    TPropEditorField row = Row(c.type);
    row.value = c.value;
    EXPECT_EQ(c.expected, row.ValueText()) << "type " << c.type;
  }
  EXPECT_EQ("", Row(FT_GROUP).CaptionText());
  EXPECT_EQ("Caption", Row(FT_TEXT).CaptionText());
}

// Any stored number other than 0 counts as true, so 7 shows "Yes". Choosing an entry stores plain
// 0 or 1, and the old 7 does not come back.
TEST_F(RowFixture, BooleanRowsShowTheirTextByValueAndStoreTheChosenEntry) {
  TPropEditorField row = Row(FT_BOOL32);
  row.value = &number;
  row.trueText = "Yes";
  row.falseText = "No";
  number = 7;
  EXPECT_EQ("Yes", row.ValueText());
  row.SetListValue(0);
  EXPECT_EQ(0, number);
  EXPECT_EQ("No", row.ValueText());
  row.SetListValue(1);
  EXPECT_EQ(1, number);
}

TEST_F(RowFixture, ListRowsChooseByIndexOrByObject) {
  lines.Add("Client", 40);
  lines.Add("Server", 50);
  TPropEditorField list = Row(FT_LIST);
  list.value = &number;
  list.list = &lines;
  TPropEditorField objects = Row(FT_OBJECT_LIST);
  objects.value = &number;
  objects.list = &lines;

  const struct {
    int32_t value;
    int listIndex;
    int objectIndex;
  } cases[] = {{0, 0, -1}, {1, 1, -1}, {2, -1, -1}, {-1, -1, -1}, {40, -1, 0}, {50, -1, 1}};
  for (const auto& c : cases) {
    number = c.value;
    EXPECT_EQ(c.listIndex, list.ListIndex()) << c.value;
    EXPECT_EQ(c.objectIndex, objects.ListIndex()) << c.value;
  }
  number = 7;
  EXPECT_EQ("", objects.ValueText());  // no line's object matches
  objects.SetListValue(1);
  EXPECT_EQ(50, number);
  // Choosing no line stores 0 in an object list, which here matches neither 40 nor 50.
  objects.SetListValue(-1);
  EXPECT_EQ(0, number);
  list.SetListValue(1);
  EXPECT_EQ(1, number);
  EXPECT_EQ("Server", list.ValueText());
  list.list = nullptr;
  EXPECT_EQ(-1, list.ListIndex());
}

TEST_F(RowFixture, ATextBufferTakesAtMostItsMaximumLengthInBytes) {
  TPropEditorField row = Row(FT_TEXT);
  row.value = buffer;
  row.maxLength = 3;
  // The buffer is filled with a non-zero character so that the terminating zero can only come from
  // SetText. With a limit of 3, "abcdef" writes bytes 0 to 3, and byte 4 keeps its x; a buffer
  // therefore needs one byte more than maxLength.
  std::memset(buffer, 'x', sizeof buffer);
  row.SetText("abcdef");
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ('x', buffer[4]);  // nothing written past the terminating zero
  row.SetText("");
  EXPECT_STREQ("", buffer);

  TPropEditorField str = Row(FT_STRING);
  str.value = &text;
  str.maxLength = 3;  // a string row has no limit
  str.SetText("a longer text");
  EXPECT_EQ("a longer text", text);
}

TEST_F(RowFixture, NumbersAndRanges) {
  TPropEditorField row = Row(FT_INTEGER);
  row.value = &number;
  row.SetInt(-5);
  EXPECT_EQ(-5, row.GetInt());
  // A fresh row has no range; it counts as having one once its bounds are set.
  EXPECT_FALSE(row.HasIntRange());
  row.intMinimum = 1;
  row.intMaximum = 65535;
  EXPECT_TRUE(row.HasIntRange());
  TPropEditorField r = Row(FT_REAL);
  r.value = &real;
  r.SetReal(0.25);
  EXPECT_EQ(0.25, real);
  TPropEditorField none = Row(FT_INTEGER);
  none.SetInt(3);  // no value: ignored
  EXPECT_EQ(0, none.GetInt());
}

}  // namespace
