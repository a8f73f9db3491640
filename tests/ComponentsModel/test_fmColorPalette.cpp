// The colour selection form without its widgets: the palette, the colour codes and their edits,
// and what the form shows as the choice changes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Components/Model/fmColorPalette.h"

namespace {

// Swatches are stored column by column: swatch n of column c is at c * 16 + n, so 5 * 16 is the
// top of the sixth column and 192 the top of the thirteenth.
TEST(ColorPalette, ThirteenColumnsOfSixteenSwatches) {
  const std::vector<TSwatch>& palette = ColorPalette();
  ASSERT_EQ(208u, palette.size());
  // Colours keep red in the lowest byte and blue in the highest. Lightness 0.15 at full saturation
  // gives 0.3 * 255 = 76.5, rounded to 0x4D.
  EXPECT_EQ(0x00004D, palette[0].color);  // hue 0 at lightness 0.15: a dark red
  EXPECT_EQ((TSwatch{10, 10, 0x00004D}).left, palette[0].left);
  EXPECT_EQ(10 + 19, palette[1].top);
  EXPECT_GT(ColorRed(palette[1].color), ColorRed(palette[0].color));   // lighter below
  EXPECT_EQ(HslToColor(0.9, 1, 0), palette[15].color);                 // the column ends at 0.9
  EXPECT_EQ(HslToColor(0.15, 1, 160.0 / 360), palette[5 * 16].color);  // the sixth hue is 160
  EXPECT_EQ(10 + 20 * 5, palette[5 * 16].left);
  // A step of 20 would put this column at 10 + 20 * 12 = 250; it stands 5 further right, apart
  // from the hues.
  EXPECT_EQ(255, palette[192].left);  // the grey column
  EXPECT_EQ(0x000000, palette[192].color);
  EXPECT_EQ(0xFFFFFF, palette[207].color);
  std::set<TColor> colors;
  for (const TSwatch& s : palette) colors.insert(s.color);
  // The set drops duplicates, so 208 entries mean that a colour belongs to at most one swatch.
  EXPECT_EQ(208u, colors.size());
}

// The arguments are lightness, saturation and hue, the hue as a fraction of a full turn. At
// saturation 0 the hue has no effect.
TEST(ColorPalette, HslOfKnownColours) {
  EXPECT_EQ(0x0000FF, HslToColor(0.5, 1, 0));          // red
  EXPECT_EQ(0x00FF00, HslToColor(0.5, 1, 1.0 / 3));    // green
  EXPECT_EQ(0xFF0000, HslToColor(0.5, 1, 2.0 / 3));    // blue
  EXPECT_EQ(0x808080, HslToColor(128.0 / 255, 0, 0));  // grey
}

TEST(ColorPalette, CodesAndTheirEdits) {
  EXPECT_EQ("(255.128.0)", ColorCodeText(0x0080FF, CODE_RGB));
  EXPECT_EQ("(FF8000)", ColorCodeText(0x0080FF, CODE_HTML));
  EXPECT_EQ("", ColorCodeText(0x0080FF, 2));
  EXPECT_EQ("FF8000", HtmlCodeText(0x0080FF));
  // A number keeps its low byte: 300 - 256 = 44, and -1 becomes 255. Text that is no number counts
  // as 0.
  const std::map<std::string, int> channels = {{"255", 255}, {"300", 44}, {"-1", 255}, {"text", 0}, {"", 0}};
  for (const auto& [text, value] : channels) EXPECT_EQ(value, ChannelFromText(text)) << text;
  // Short codes fill up from the right, so "80" is blue 0x80; of longer ones the last six digits
  // count. One wrong character makes the whole text 0.
  const std::map<std::string, TColor> codes = {
      {"FF8000", 0x0080FF},  {"ff8000", 0x0080FF}, {"80", 0x800000},
      {"1FF8000", 0x0080FF}, {"GG0000", 0},        {"", 0},
      {"FF 80", 0},
  };
  for (const auto& [text, value] : codes) EXPECT_EQ(value, ColorFromHtmlText(text)) << text;
}

// Keeps the last values the form showed. The start values differ from what the form sends: -2 is
// "not told yet", while -1 is the form's "no swatch".
class TRecordingView : public TColorSelectionView {
 public:
  void ShowSelected(TColor color, const std::string& hint) override {
    selected = color;
    selectedHint = hint;
  }
  void ShowOriginal(TColor color, const std::string& hint) override {
    original = color;
    originalHint = hint;
  }
  void HighlightSwatch(int, int index) override { highlighted = index; }
  void SetSwatchHint(int index, const std::string& hint) override { hints[index] = hint; }
  void ShowCodeMode(int32_t value) override { mode = value; }
  void SetCodeEdits(const std::string& r, const std::string& g, const std::string& b) override {
    red = r;
    green = g;
    blue = b;
    ++editFills;
  }
  TColor selected = -1, original = -1;
  std::string selectedHint, originalHint, red, green, blue;
  int highlighted = -2;
  std::map<int, std::string> hints;
  int32_t mode = -1;
  int editFills = 0;
};

TEST(ColorSelection, TheChoiceHighlightsItsSwatchAndFillsTheEdits) {
  TRecordingView view;
  TColorSelectionState form(view);
  form.SetMode(CODE_RGB);
  form.Start(0x123456);  // no swatch has it
  EXPECT_EQ(0x123456, view.selected);
  EXPECT_EQ(0x123456, view.original);
  EXPECT_EQ(-1, view.highlighted);
  // 0x123456 splits into red 0x56 = 86, green 0x34 = 52 and blue 0x12 = 18.
  EXPECT_EQ("86", view.red);
  EXPECT_EQ("52", view.green);
  EXPECT_EQ("18", view.blue);
  form.SwatchPressed(207);
  EXPECT_EQ(0xFFFFFF, form.Selected());
  EXPECT_EQ(207, view.highlighted);
  EXPECT_EQ(0x123456, form.Initial());
}

TEST(ColorSelection, TypedCodesChangeTheChoiceWithoutRewritingTheEdits) {
  TRecordingView view;
  TColorSelectionState form(view);
  form.SetMode(CODE_RGB);
  form.Start(0);
  // Taken after Start, which fills the edits itself. Refilling during typing would overwrite what
  // the user is entering.
  const int fills = view.editFills;
  form.CodeEdited(TColorSelectionState::RED, "255");
  EXPECT_EQ(0x0000FF, form.Selected());
  form.CodeEdited(TColorSelectionState::RED, "300");
  EXPECT_EQ(44, form.Selected());
  form.CodeEdited(TColorSelectionState::BLUE, "1");
  // Each edit replaces its own channel: red stays 44 (0x2C) while blue becomes 1.
  EXPECT_EQ(0x01002C, form.Selected());
  form.CodeEdited(TColorSelectionState::RED, "text");
  EXPECT_EQ(0x010000, form.Selected());
  EXPECT_EQ(fills, view.editFills);

  form.SetMode(CODE_HTML);
  // In HTML mode the first edit holds the whole code and the others are empty. The code puts red
  // first, so 0x010000 reads "000001".
  EXPECT_EQ("000001", view.red);
  EXPECT_EQ("", view.green);
  EXPECT_EQ("(000001)", view.selectedHint);
  EXPECT_EQ("(000000)", view.originalHint);
  EXPECT_EQ("(FFFFFF)", view.hints[207]);
  EXPECT_EQ(208u, view.hints.size());
  form.CodeEdited(TColorSelectionState::RED, "FF8000");
  EXPECT_EQ(0x0080FF, form.Selected());
  form.CodeEdited(TColorSelectionState::RED, "no hex");
  EXPECT_EQ(0, form.Selected());
  EXPECT_EQ(192, view.highlighted);  // black is the grey column's first swatch
}

}  // namespace
