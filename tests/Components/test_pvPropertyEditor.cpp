// The property grid widget offscreen: keys reach the grid exactly once through the real line edit
// and combo box, Esc and refusals bring values back, the scroll bar follows the top row, the
// button runs its chooser, and the drawn pixels match the cell drawing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <memory>
#include <vector>

#include "Components/pvInPlaceEditorWidgets.h"
#include "Components/pvPropertyEditor.h"
#include "Support/msMessageService.h"
#include "qtTestApp.h"
#include "viewTestKit.h"

namespace {

using viewtest::Click;
using viewtest::SendKey;
using viewtest::TypeText;

// Notes what the editor asks of the grid, so that a key or a commit delivered twice shows up as an
// extra entry.
class TRecordingGrid : public TPropertyGrid {
 public:
  // The field id is noted before the answer is given, so refused commits are counted as well as
  // accepted ones.
  void CheckCommit(int32_t fieldId, bool& ok) override {
    checks.push_back(fieldId);
    ok = allow;
  }
  // The key is a reference and is left unchanged, so the grid still acts on it after it has been
  // noted.
  void RowKeyDown(TKeyCode& key, TShiftState) override { keys.push_back(key); }
  std::vector<int32_t> checks;
  std::vector<TKeyCode> keys;
  bool allow = true;
};

// Row 0 is the title, so the row added with field id n is grid row n, and the tests use one number
// for both.
struct EditorFixture : ::testing::Test {
  EditorFixture() {
    // Has to come first, because no widget can be made before the application exists.
    TestSupport::EnsureQtApplication();
    Messages::SetMessageLanguage(1);
    yesNo.Add("No");
    yesNo.Add("Yes");
    auto model = std::make_unique<TRecordingGrid>();
    // The editor takes over the model in the next line. This plain pointer stays usable for as
    // long as the editor lives.
    grid = model.get();
    editor = std::make_unique<TPropertyEditor>(std::move(model));
    editor->resize(400, 300);
    grid->AddIntegerRow(1, 1, 50, &numbers[0], 0, "first");
    grid->AddStringRow(2, &text, READ_ONLY, "read-only");
    grid->AddIntegerRow(3, 1, 50, &numbers[1], 0, "second");
    grid->AddListRow(4, &yesNo, &choice, 0, "choice");
    grid->AddIntegerRow(5, 1, 50, &numbers[2], 0, "third");
    grid->AddColorRow(6, &color, 0, "colour");
    editor->SetNameColumnWidth(150);
    editor->show();
    // Qt gives the keyboard focus only to widgets of the active window, and the tests check
    // hasFocus().
    QApplication::setActiveWindow(editor.get());
    QApplication::processEvents();
  }
  // Column 1 holds the values. The cell is looked up at each call, so the point is still right
  // after the grid has scrolled. It is in viewport coordinates, as are the grabbed pixels.
  QPoint ValueCell(int gridRow) const {
    const TGridRect cell = grid->CellRect(1, gridRow);
    return QPoint(cell.left + 30, (cell.top + cell.bottom) / 2);
  }
  QImage Pixels() { return viewtest::Grab(*editor->viewport()); }

  // The rows hold pointers to these values. The editor is declared last and so destroyed first,
  // before anything its rows point to.
  TStringList yesNo;
  int32_t numbers[3] = {10, 20, 30};
  int32_t choice = 1;
  int32_t color = 0x2040C0;
  std::string text = "fixed";
  TRecordingGrid* grid = nullptr;
  std::unique_ptr<TPropertyEditor> editor;
};

// The selection goes 1, 3, 4, 5, 4, 3: row 2 is read-only and skipped. Five keys are sent and five
// must be noted, though each passes through a child widget that could also handle it.
TEST_F(EditorFixture, EachKeyMovesOneEditableRowOnce) {
  Click(editor->viewport(), ValueCell(1));
  QLineEdit* edit = editor->EditControl();
  ASSERT_TRUE(edit->hasFocus());
  SendKey(edit, Qt::Key_Down);  // skips the read-only row
  EXPECT_EQ(3, grid->SelectedRow());
  SendKey(edit, Qt::Key_Return);  // unmodified: moves on all the same
  EXPECT_EQ(4, grid->SelectedRow());
  QComboBox* list = editor->ListControl();
  ASSERT_TRUE(list->hasFocus());
  SendKey(list, Qt::Key_Down);  // the closed list moves on, its line unchanged
  EXPECT_EQ(5, grid->SelectedRow());
  EXPECT_EQ(1, choice);
  // Row 5 is edited in the line edit and row 4 in the list, so the two Up keys go to different
  // widgets.
  SendKey(edit, Qt::Key_Up);
  SendKey(list, Qt::Key_Up);
  EXPECT_EQ(3, grid->SelectedRow());
  EXPECT_EQ((std::vector<TKeyCode>{VirtualKey::DOWN, VirtualKey::RETURN, VirtualKey::DOWN, VirtualKey::UP,
                                   VirtualKey::UP}),
            grid->keys);
  // No value was changed, so moving from row to row asked for no check.
  EXPECT_TRUE(grid->checks.empty());
  // The grid's own keys, when it has the focus.
  editor->setFocus();
  SendKey(editor.get(), Qt::Key_Up);
  EXPECT_EQ(1, grid->SelectedRow());
}

// Takes one edit through its three endings: dropped by Esc, refused by the check, and accepted on
// leaving the row.
TEST_F(EditorFixture, TypedValuesAreCheckedStoredOrBroughtBack) {
  Click(editor->viewport(), ValueCell(3));
  QLineEdit* edit = editor->EditControl();
  EXPECT_EQ(QStringLiteral("20"), edit->text());
  edit->selectAll();
  TypeText(edit, "44");
  SendKey(edit, Qt::Key_Escape);
  EXPECT_EQ(QStringLiteral("20"), edit->text());
  EXPECT_EQ(20, numbers[1]);

  edit->selectAll();
  TypeText(edit, "44");
  // Return would normally move on to row 4. A refusal keeps the selection on row 3 and shows the
  // stored 20 again.
  grid->allow = false;
  SendKey(edit, Qt::Key_Return);
  EXPECT_EQ(20, numbers[1]);
  EXPECT_EQ(QStringLiteral("20"), edit->text());
  EXPECT_EQ(3, grid->SelectedRow());

  grid->allow = true;
  // With everything selected the typed digits replace the old text; otherwise they would be added
  // to the 20.
  edit->selectAll();
  TypeText(edit, "44");
  Click(editor->viewport(), ValueCell(5));  // leaving the edit accepts it
  EXPECT_EQ(44, numbers[1]);
  // Two checks for three edits, the refused one and the accepted one: Esc drops the text without
  // asking.
  EXPECT_EQ((std::vector<int32_t>{3, 3}), grid->checks);
  EXPECT_EQ(QStringLiteral("30"), edit->text());
}

// A new line in the list is stored at once, without Return. End then goes to the last line, "Yes",
// which is index 1 and the second commit.
TEST_F(EditorFixture, AChoiceInTheListIsCommittedOnce) {
  Click(editor->viewport(), ValueCell(4));
  QComboBox* list = editor->ListControl();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(QStringLiteral("Yes"), list->currentText());
  list->setCurrentIndex(0);
  EXPECT_EQ(0, choice);
  EXPECT_EQ((std::vector<int32_t>{4}), grid->checks);
  SendKey(list, Qt::Key_End);
  EXPECT_EQ(1, choice);
  EXPECT_EQ(2u, grid->checks.size());
}

TEST_F(EditorFixture, TheScrollBarFollowsTheTopRow) {
  // Low enough that the rows no longer fit, which gives the bar a range.
  editor->resize(400, 100);
  QApplication::processEvents();
  QScrollBar* bar = editor->verticalScrollBar();
  // The bar counts in rows, not pixels: its value is the number of the top row.
  ASSERT_EQ(grid->MaxTopRow(), bar->maximum());
  ASSERT_GT(bar->maximum(), 1);
  bar->setValue(bar->maximum());
  EXPECT_EQ(grid->MaxTopRow(), grid->TopRow());
  const int top = grid->TopRow();
  Click(editor->viewport(), ValueCell(5));
  SendKey(editor->EditControl(), Qt::Key_Up);  // onto the list row
  SendKey(editor->ListControl(), Qt::Key_Up);  // above the top row: the grid scrolls
  EXPECT_EQ(3, grid->SelectedRow());
  EXPECT_EQ(3, grid->TopRow());
  // Shows that the grid really scrolled: the top row was 4 or more before the keys and is 3 now.
  EXPECT_LT(grid->TopRow(), top);
  EXPECT_EQ(grid->TopRow(), bar->value());
}

TEST_F(EditorFixture, TheColourButtonRunsItsChooser) {
  int runs = 0;
  // The chooser gets the colour by reference and returns true to have it taken over. The row's
  // variable must then hold what was written here.
  editor->colorChooser = [&](TColor& c) {
    ++runs;
    c = 0x00FF00;
    return true;
  };
  Click(editor->viewport(), ValueCell(6));
  QToolButton* button = editor->ButtonControl();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(QStringLiteral("..."), button->text());
  // Without a focus policy, a click on the button leaves the keyboard focus where it was.
  EXPECT_EQ(Qt::NoFocus, button->focusPolicy());
  button->click();
  EXPECT_EQ(1, runs);
  EXPECT_EQ(0x00FF00, color);
}

TEST_F(EditorFixture, DrawnPixels) {
  const QImage image = Pixels();
  const int drh = grid->DefaultRowHeight();
  // The title row: white at its top, silver at its bottom.
  EXPECT_LE(250, image.pixelColor(40, 0).red());
  // The last pixel line may miss silver by a little: 0xC0 is 192, so 186 to 198 will do.
  EXPECT_NEAR(0xC0, image.pixelColor(40, drh - 1).red(), 6);
  // A read-only value is drawn in red on the value colour.
  const TGridRect readOnly = grid->CellRect(1, 2);
  // Where the strokes of the letters fall depends on the font, so the start of the cell is
  // searched for one clearly red pixel.
  bool red = false;
  for (int x = readOnly.left; x < readOnly.left + 60 && !red; ++x)
    for (int y = readOnly.top; y < readOnly.bottom && !red; ++y) {
      const QColor c = image.pixelColor(x, y);
      red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
  EXPECT_TRUE(red);
  // Taken near the right edge, away from the short text, to meet only the background.
  EXPECT_EQ(QColor(0xEE, 0xEE, 0xEE), image.pixelColor(readOnly.right - 3, readOnly.top + 1));
  // The colour swatch: a black frame round the colour.
  const TGridRect swatch = grid->CellRect(1, 6);
  EXPECT_EQ(QColor(Qt::black), image.pixelColor(swatch.left + 2, swatch.top + 1));
  // With the corner above this spans x from 2 to 21 and y from 1 to 20, a frame of 20 by 20
  // pixels.
  EXPECT_EQ(QColor(Qt::black), image.pixelColor(swatch.left + 21, swatch.top + 20));
  // The colour is stored with red in its lowest byte: 0x2040C0 is red 0xC0, green 0x40 and blue
  // 0x20.
  EXPECT_EQ(QColor(0xC0, 0x40, 0x20), image.pixelColor(swatch.left + 10, swatch.top + 10));
}

}  // namespace
