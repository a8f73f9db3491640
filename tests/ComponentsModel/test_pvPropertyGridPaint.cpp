// How the property grid draws its cells: the title row, the band of an empty grid across both
// columns, value colours, the password mask, the colour swatch, the font sample, the expander.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Components/Model/pvPropertyGrid.h"
#include "Support/msMessageService.h"
#include "gridFakes.h"

namespace {

using gridtest::TFakeView;

// The commit hook is overridden to do nothing, so the flag passed by reference keeps the value its
// caller gave it. These tests draw cells and toggle a group but never edit a value.
class TPlainGrid : public TPropertyGrid {
 public:
  void CheckCommit(int32_t, bool&) override {}
};

// Passed to the grid as the height of one text line, so the expected positions don't depend on the
// fonts of the machine.
constexpr int kTextHeight = 15;

// A base class rather than a member: bases are constructed before members, so the language is
// already set when the fixture's grid is built. The captions the tests compare, such as
// "Property", rely on it.
struct English {
  English() { Messages::SetMessageLanguage(1); }
};

struct PaintFixture : ::testing::Test, English {
  PaintFixture() {
    view.Attach(grid, 400, 300);
    grid.SetNameColumnWidth(100);
  }
  // The cell is drawn into the grid's own rectangle for it, so tests can state positions relative
  // to CellRect. Each call returns a new list that reflects the grid's state at that moment.
  std::vector<TPaintOp> Cell(int column, int row) {
    return grid.DrawCell(column, row, grid.CellRect(column, row), kTextHeight);
  }
  // A pointer into ops, which must outlive it.
  static const TPaintOp* Find(const std::vector<TPaintOp>& ops, TPaintOp::Kind kind) {
    // Returns the first operation of that kind, or null if there is none. Passing a temporary list
    // works only while the result is used within the same full expression, as in Find(Cell(1, 3),
    // ...)->color.
    const auto it =
        std::find_if(ops.begin(), ops.end(), [kind](const TPaintOp& op) { return op.kind == kind; });
    return it != ops.end() ? &*it : nullptr;
  }
  TPlainGrid grid;
  TFakeView view;
};

TEST_F(PaintFixture, AnEmptyGridShowsTheTitlesAndOneBandAcrossBothColumns) {
  const std::vector<TPaintOp> title0 = Cell(0, 0);
  ASSERT_EQ(2u, title0.size());
  EXPECT_EQ(TPaintOp::GRADIENT, title0[0].kind);
  EXPECT_EQ(COLOR_WHITE, title0[0].color);
  EXPECT_EQ(0xC0C0C0, title0[0].color2);
  EXPECT_EQ("Property", title0[1].text);
  EXPECT_TRUE(title0[1].centred);
  EXPECT_EQ("Value", Cell(1, 0)[1].text);

  // Column 0 must draw nothing here, because the cell of column 1 paints the band across both
  // columns.
  EXPECT_TRUE(Cell(0, 1).empty());
  const std::vector<TPaintOp> band = Cell(1, 1);
  ASSERT_EQ(2u, band.size());
  EXPECT_EQ(TPaintOp::GRADIENT, band[0].kind);
  EXPECT_EQ(1, band[0].rect.left);  // from column 0's left edge (behind the first grid line)
  EXPECT_EQ(grid.CellRect(1, 1).right, band[0].rect.right);
  EXPECT_EQ(grid.groupTopColor, band[0].color);
  EXPECT_EQ(grid.groupBottomColor, band[0].color2);
  EXPECT_EQ("Item with no user atributes", band[1].text);
  EXPECT_EQ(COLOR_WHITE, band[1].color);

  // The whole paint holds the band once and ends with it.
  const std::vector<TPaintOp> all = grid.Paint(kTextHeight);
  EXPECT_EQ("Item with no user atributes", all.back().text);
}

TEST_F(PaintFixture, ValueCellsByRowType) {
  char secret[9] = "s3cret";
  int32_t color = 0x804020;
  std::string mac = "00-11", font = "F:1,0,0,0,255,20,DejaVu Serif", noFace = "F:1,0,0,0,255,20,";
  grid.AddTextRow(1, 8, secret, PASSWORD, "secret");
  grid.AddColorRow(2, &color, 0, "colour");
  grid.AddStringRow(3, &mac, READ_ONLY, "mac");
  grid.AddStringRow(4, &mac, 0, "plain");
  grid.AddFontRow(5, &font, 0, "font");
  grid.AddFontRow(6, &noFace, 0, "font without face");

  const std::vector<TPaintOp> password = Cell(1, 1);
  const TPaintOp* text = Find(password, TPaintOp::TEXT);
  ASSERT_NE(nullptr, text);
  // Ten marks for the six characters of "s3cret": the mask does not follow the length of the
  // value.
  EXPECT_EQ("##########", text->text);

  const std::vector<TPaintOp> swatch = Cell(1, 2);
  const TGridRect cell = grid.CellRect(1, 2);
  ASSERT_GE(swatch.size(), 4u);
  EXPECT_EQ(TPaintOp::FILL, swatch[1].kind);
  EXPECT_EQ(color, swatch[1].color);
  // The swatch is 20 by 20 pixels, and its text starts at 24, two pixels past the swatch's right
  // edge at 22.
  EXPECT_EQ((TGridRect{cell.left + 2, cell.top + 1, cell.left + 22, cell.top + 21}), swatch[1].rect);
  EXPECT_EQ(TPaintOp::FRAME, swatch[2].kind);
  EXPECT_EQ(COLOR_BLACK, swatch[2].color);
  // Red is the lowest byte: 0x804020 gives 0x20 = 32, 0x40 = 64 and 0x80 = 128.
  EXPECT_EQ("(32,64,128)", swatch[3].text);
  EXPECT_EQ(cell.left + 24, swatch[3].rect.left);

  // Rows 3 and 4 show the same string, so READ_ONLY alone accounts for red here and black below.
  EXPECT_EQ(COLOR_RED, Find(Cell(1, 3), TPaintOp::TEXT)->color);
  const std::vector<TPaintOp> plain = Cell(1, 4);
  EXPECT_EQ(TPaintOp::FILL, plain[0].kind);
  EXPECT_EQ(grid.valueCellColor, plain[0].color);
  EXPECT_EQ(COLOR_BLACK, Find(plain, TPaintOp::TEXT)->color);
  // The rectangle of row 2 serves for row 4 too, since only its left edge is used and that is
  // common to the column.
  EXPECT_EQ(cell.left + 2, Find(plain, TPaintOp::TEXT)->rect.left);
  // One line of text centred in the cell; the text rectangle keeps off the bottom and the right.
  const TGridRect plainCell = grid.CellRect(1, 4);
  EXPECT_EQ(plainCell.top + (plainCell.Height() - kTextHeight) / 2, Find(plain, TPaintOp::TEXT)->rect.top);
  EXPECT_EQ(plainCell.bottom - 3, Find(plain, TPaintOp::TEXT)->rect.bottom);
  EXPECT_EQ(plainCell.right - 2, Find(plain, TPaintOp::TEXT)->rect.right);

  const std::vector<TPaintOp> fontCell = Cell(1, 5);
  const TPaintOp* sample = Find(fontCell, TPaintOp::TEXT);
  EXPECT_EQ("Fonte", sample->text);
  // Stops the test here if there is no font, since the next lines dereference the optional.
  ASSERT_TRUE(sample->font.has_value());
  EXPECT_EQ(12, sample->font->size);  // capped
  EXPECT_EQ("DejaVu Serif", sample->font->name);
  EXPECT_EQ(255, sample->color);
  EXPECT_FALSE(Find(Cell(1, 6), TPaintOp::TEXT)->font.has_value());  // the grid's own font
}

TEST_F(PaintFixture, CaptionsGroupsAndExpanders) {
  int32_t v = 0;
  TStringList yesNo;
  yesNo.Add("No");
  yesNo.Add("Yes");
  grid.AddGroupRow(1, 0, "Group");
  grid.AddListRow(2, &yesNo, &v, MAIN_GROUP, "Opens");
  grid.AddListRow(3, &yesNo, &v, GROUP_ITEM, "Member");

  const std::vector<TPaintOp> group0 = Cell(0, 1);
  ASSERT_EQ(1u, group0.size());  // the gradient; a group row has no caption in column 0
  EXPECT_EQ(grid.groupTopColor, group0[0].color);
  const std::vector<TPaintOp> group1 = Cell(1, 1);
  // The 1 is column 0's left edge, as in the empty grid's band. The cell of column 1 therefore
  // reaches back over column 0's gradient, leaving only its first 22 pixels.
  EXPECT_EQ(22 + 1, group1[0].rect.left);  // 22 pixels into column 0
  EXPECT_EQ("Group", group1[1].text);
  EXPECT_TRUE(group1[1].centred);
  EXPECT_EQ(COLOR_WHITE, group1[1].color);

  const TGridRect cell = grid.CellRect(0, 2);
  // Kept in a variable because box points into it. It also holds the drawing from before the
  // toggle.
  std::vector<TPaintOp> collapsed = Cell(0, 2);
  auto count = [](const std::vector<TPaintOp>& ops, TPaintOp::Kind kind) {
    return std::count_if(ops.begin(), ops.end(), [kind](const TPaintOp& op) { return op.kind == kind; });
  };
  EXPECT_EQ(2, count(collapsed, TPaintOp::LINE));  // a plus
  const TPaintOp* box = Find(collapsed, TPaintOp::FRAME);
  // A box of 13 by 13 pixels; the caption starts at 18, three pixels past its right edge.
  EXPECT_EQ((TGridRect{cell.left + 2, cell.top + 6, cell.left + 15, cell.top + 19}), box->rect);
  EXPECT_EQ(COLOR_BLUE, box->color);
  EXPECT_EQ(cell.left + 18, Find(collapsed, TPaintOp::TEXT)->rect.left);
  // Opens the group of row 2, which turns the plus (two lines) into a minus (one). Its member, row
  // 3, is drawn only after this.
  grid.ToggleGroup(2, true);
  EXPECT_EQ(1, count(Cell(0, 2), TPaintOp::LINE));  // a minus
  const std::vector<TPaintOp> member = Cell(0, 3);
  EXPECT_EQ(3, count(member, TPaintOp::LINE));
  EXPECT_EQ(cell.left + 22, Find(member, TPaintOp::TEXT)->rect.left);
  EXPECT_EQ("Member", Find(member, TPaintOp::TEXT)->text);
}

}  // namespace
