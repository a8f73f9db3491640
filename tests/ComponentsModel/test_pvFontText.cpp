// The font text of font fields: written and read back, face names with commas and blanks, and the
// texts that are not font texts (the font stays as it was).
#include <gtest/gtest.h>

#include "Components/Model/pvFontText.h"

namespace {

TEST(FontText, WritesEveryPartAndReadsItBack) {
  const TFontSpec font{true, false, true, false, -16777201, 9, "DejaVu Sans, Book  Italic"};
  const std::string text = FontToText(font);
  EXPECT_EQ("F:1,0,1,0,-16777201,9,DejaVu Sans, Book  Italic", text);
  TFontSpec read;
  ASSERT_EQ(0, FontFromText(read, text));
  EXPECT_EQ(font, read);
}

TEST(FontText, ASwitchOtherThanZeroSetsItsStyle) {
  TFontSpec font{false, false, false, false, 0, 0, "old"};
  ASSERT_EQ(0, FontFromText(font, "F:7,0,0,-1,255,12,Tahoma"));
  EXPECT_EQ((TFontSpec{true, false, false, true, 255, 12, "Tahoma"}), font);
}

TEST(FontText, TextsThatAreNoFontTextLeaveTheFontUnchanged) {
  const char* const cases[] = {
      "",                      // empty
      "X:0,0,0,0,0,9,Tahoma",  // another prefix
      "F:0,0,0,0,0,9",         // no face name part
      "F:0,0,0,0,0,9,",        // an empty face name
      "F:0,0,0,0,0,Tahoma",    // five numbers
      "F:0,0,zero,0,0,9,Tahoma",
      "F:0,0,0,0,,9,Tahoma",
      "F:0,0,0,0,99999999999,9,Tahoma",  // beyond 32 bits
  };
  for (const char* text : cases) {
    TFontSpec font{true, true, true, true, 5, 7, "kept"};
    const TFontSpec before = font;
    EXPECT_EQ(-1, FontFromText(font, text)) << text;
    EXPECT_EQ(before, font) << text;
  }
}

}  // namespace
